// SPDX-License-Identifier: MIT
// The menus that drop down over a form, a title's drop-down and the control
// menu, as one model: where each lies, its entries, and the one rule for
// stepping through it, for its access keys and for the cell under the mouse.
#include <array>

#include "view_impl.h"

namespace forms {

using namespace impl;

namespace {

constexpr std::string_view kCommandCaptions[kWindowCommands] = {"&Restore",  "&Move",     "&Size",
                                                                "Mi&nimize", "Ma&ximize", "&Close"};
constexpr std::string_view kCloseShortcut = "Alt+F4";

// The length of a caption as shown (ParseCaption): without its "&"
// markers, "&&" one "&".
constexpr int ShownLength(std::string_view caption) {
  int n = 0;
  for (std::size_t i = 0; i < caption.size(); ++i, ++n)
    if (caption[i] == '&' && ++i == caption.size()) break;
  return n;
}

constexpr int WidestCommand() {
  int widest = 0;
  for (std::string_view c : kCommandCaptions) widest = std::max(widest, ShownLength(c));
  return widest;
}

// The widest caption, two blanks and the shortcut, a blank either side, the
// border.
constexpr int kControlMenuWidth = WidestCommand() + 2 + static_cast<int>(kCloseShortcut.size()) + 2 + 2;

// The control menu's captions, parsed once.
const Caption& CommandCaption(int i) {
  static const std::array<Caption, kWindowCommands> parsed = [] {
    std::array<Caption, kWindowCommands> out;
    for (int k = 0; k < kWindowCommands; ++k) out[static_cast<std::size_t>(k)] = ParseCaption(kCommandCaptions[k]);
    return out;
  }();
  return parsed[static_cast<std::size_t>(i)];
}

}  // namespace

Rect Menu::entryRect(int k) const {
  if (k < 0 || k >= count()) return Rect{};
  return Rect{rect.x + 1, rect.y + 1 + k, rect.w - 2, 1};
}

int Menu::entryAt(int x, int y) const {
  const int k = y - rect.y - 1;
  return entryRect(k).contains(x, y) ? k : -1;
}

int Menu::step(int from, int dir) const {
  const int k = RingStep(count(), from, dir, [&](int e) { return entry(e).enabled; });
  return k < 0 ? from : k;
}

int Menu::byKey(char key) const {
  for (int k = 0; k < count(); ++k)
    if (key != 0 && entry(k).caption.key() == key) return k;
  return -1;
}

Rect impl::PlaceMenu(int x, int row, int w, int h, Size screen) {
  Rect box{x, row + 1, w, h};
  if (box.y + h > screen.rows && row - h >= 0) box.y = row - h;
  box.x = std::clamp(box.x, 0, std::max(screen.cols - w, 0));
  box.y = std::clamp(box.y, 0, std::max(screen.rows - h, 0));
  return box;
}

Menu impl::ControlMenuIn(const FormState& form, Size screen) {
  Menu m;
  m.control_menu = true;
  const Rect& r = form.rect;
  m.rect = PlaceMenu(form.window == WindowState::Minimized ? r.x : r.x + 1, r.y, kControlMenuWidth, kWindowCommands + 2,
                     screen);
  for (int i = 0; i < kWindowCommands; ++i) {
    const WindowCommand cmd = CommandAt(i);
    m.entries.push_back(MenuEntry{CommandCaption(i), WindowCommandEnabled(form, cmd), i,
                                  cmd == WindowCommand::Close ? kCloseShortcut : std::string_view{}});
  }
  if (form.menu.mode == MenuMode::ControlMenu) m.lit = form.menu.item;
  return m;
}

Menu ControlMenuOf(const FormState& form, Size screen) { return ControlMenuIn(form, screen); }

bool WindowCommandEnabled(const FormState& form, WindowCommand item) {
  const FormDef* d = form.def;
  const WindowState w = form.window;
  switch (item) {
    case WindowCommand::Restore: return w != WindowState::Normal;
    case WindowCommand::Move: return w == WindowState::Normal;
    case WindowCommand::Size: return w == WindowState::Normal && d != nullptr && d->sizable;
    case WindowCommand::Minimize: return w != WindowState::Minimized && d != nullptr && d->min_button;
    case WindowCommand::Maximize: return w != WindowState::Maximized && d != nullptr && d->max_button;
    case WindowCommand::Close: return true;
  }
  return false;
}

}  // namespace forms
