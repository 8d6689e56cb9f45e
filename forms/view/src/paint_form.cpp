// SPDX-License-Identifier: MIT
// Painting a form: its border and title row, the menu bar, a drop-down
// menu, the control menu and the icon; and Paint, which draws a whole scene.
#include "look.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace forms {

using namespace look;

namespace {

using Layer = PaintMemory::Layer;

// A menu title or item `i` in `r`, highlighted or not, dimmed when
// disabled, its caption one cell in; all within `clip`.
void PaintMenuEntry(Screen& s, const FormState& f, int i, const Rect& r, bool lit, const Rect& clip) {
  Colours c = lit ? kMenuHighlight : kMenu;
  const bool enabled = Usable(f, i);
  if (!enabled) c.fg = kDisabledFg;
  s.fill(r, MakeCell(' ', c), clip);
  DrawCaption(s, r.x + 1, r.y, ParseCaption(StateOf(f, i).caption), c, clip, enabled);
}

void PaintMenuBar(Screen& s, const FormState& f) {
  const Rect bar = MenuBarRect(f).intersect(f.rect);
  s.fill(bar, MakeCell(' ', kMenu));
  for (int i = 1; i < Count(f); ++i) {
    if (!OnMenuBar(f, i)) continue;
    PaintMenuEntry(s, f, i, MenuTitleRect(f, i), f.menu.mode != MenuMode::Closed && f.menu.title == i, bar);
  }
}

// A minimized form: a box with its caption, the caption lit while it has
// the input.
void PaintIcon(Screen& s, const FormState& f, bool active) {
  const Rect& r = f.rect;
  if (r.empty() || !Meets(s, r)) return;
  const Colours c = FormColours(f);
  s.fill(r, MakeCell(' ', c));
  DrawBox(s, r, c, r, f.tracking != Tracking::None ? kDouble : kSingle);
  const Rect inside = Shrink(r);
  // The title plainly: no access key highlighted.
  const std::string title = ParseCaption(StateOf(f, 0).caption).text;
  s.text(inside.x + 1, inside.y, title, active ? kActiveTitle.fg : c.fg, active ? kActiveTitle.bg : c.bg,
         Rect{inside.x + 1, inside.y, std::max(inside.w - 2, 0), 1});
}

}  // namespace

namespace look {

void PaintDropdown(Screen& s, const FormState& f, int title) {
  const Rect r = MenuDropdownRect(f, title);
  if (!Meets(s, r)) return;
  s.fill(r, MakeCell(' ', kMenu));
  DrawBox(s, r, kMenu, s.area());
  for (int item : MenuItems(f, title)) {
    const Rect ir = MenuItemRect(f, item);
    PaintMenuEntry(s, f, item, ir, f.menu.item == item, ir);
  }
}

// The form without its controls: the border, the title row, the menu bar.
void PaintWindow(Screen& s, const FormState& f, bool active) {
  const Rect& r = f.rect;
  if (r.empty() || !Meets(s, r)) return;
  const Colours c = FormColours(f);
  s.fill(r, MakeCell(' ', c));
  // A move or size in progress shows as a double border.
  DrawBox(s, r, c, r, f.tracking != Tracking::None ? kDouble : kSingle);
  // Title row, unless it lies outside the drawing area.
  if (Meets(s, Rect{r.x, r.y, r.w, 1})) {
    const TitleLayout t = TitleOf(f);
    if (!t.box.empty()) {
      s.put(t.box.x, r.y, MakeCell('[', c), r);
      s.put(t.box.x + 1, r.y, MakeCell(glyph::kSquare, c), r);
      s.put(t.box.x + 2, r.y, MakeCell(']', c), r);
    }
    if (!t.minimize.empty()) s.put(t.minimize.x, t.minimize.y, MakeCell(glyph::kTriangleDown, c), r);
    // The maximize button shows what it will do: maximize, or restore.
    if (!t.maximize.empty())
      s.put(t.maximize.x, t.maximize.y,
            MakeCell(f.window == WindowState::Maximized ? glyph::kUpDown : glyph::kTriangleUp, c), r);
    Caption title = ParseCaption(StateOf(f, 0).caption);
    if (!title.text.empty()) {
      title.text = " " + title.text + " ";
      if (title.access >= 0) ++title.access;
      const int len = static_cast<int>(title.text.size());
      const int x = t.caption.x + std::max((t.caption.w - len) / 2, 0);
      DrawCaption(s, x, r.y, title, active ? kActiveTitle : c, t.caption.intersect(r));
    }
  }
  if (HasMenuBar(f) && Meets(s, MenuBarRect(f))) PaintMenuBar(s, f);
}

void PaintControlMenu(Screen& s, const FormState& f) {
  const Rect r = ControlMenuRect(f, s.size());
  if (!Meets(s, r)) return;
  s.fill(r, MakeCell(' ', kMenu));
  DrawBox(s, r, kMenu, s.area());
  for (int i = 0; i < kWindowCommands; ++i) {
    const WindowCommand cmd = CommandAt(i);
    const Rect ir = ControlMenuItemRect(f, s.size(), cmd);
    const bool enabled = WindowCommandEnabled(f, cmd);
    Colours c = f.menu.item == i ? kMenuHighlight : kMenu;
    if (!enabled) c.fg = kDisabledFg;
    s.fill(ir, MakeCell(' ', c));
    DrawCaption(s, ir.x + 1, ir.y, ParseCaption(WindowCommandCaption(cmd)), c, ir, enabled);
    if (cmd == WindowCommand::Close)
      s.text(ir.x + ir.w - 1 - static_cast<int>(kCloseShortcut.size()), ir.y, kCloseShortcut, c.fg, c.bg, ir);
  }
}

void PaintWithin(const Scene& scene, Screen& screen, std::span<const Rect> areas, PaintMemory& memory) {
  const Rect whole{0, 0, screen.cols(), screen.rows()};
  auto meets_any = [&](const Rect& r) {
    for (const Rect& a : areas)
      if (!a.intersect(r).empty()) return true;
    return false;
  };
  // The layers that meet the areas, bottom to top.
  std::vector<Layer>& layers = memory.layers;
  std::vector<std::size_t>& floors = memory.floors;
  layers.clear();
  layers.push_back(Layer{Layer::What::Desktop, nullptr, 0, false, whole, whole, {}});
  // The top-most form is the active one, unless a message box holds the input.
  const FormState* active = nullptr;
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible) active = f;
  if (scene.box != nullptr) active = nullptr;
  std::size_t drawn = 0;  // counts the forms drawn
  for (const FormState* f : scene.forms) {
    if (f == nullptr || !f->visible) continue;
    const std::size_t form = drawn++;
    if (f->rect.empty() || !meets_any(f->rect)) continue;
    layers.push_back(Layer{Layer::What::Window, f, 0, f == active, f->rect, f->rect, {}});
    if (f->window == WindowState::Minimized) continue;
    // Everything a form draws lies within its rectangle; each control within
    // its clip.
    const PaintMemory::Places& places = memory.placesOf(form, *f);
    for (int i = 1; i < Count(*f); ++i) {
      const ControlDef* d = DefOf(*f, i);
      const Rect& clip = places.clips[static_cast<std::size_t>(i)];
      if (d == nullptr || IsMenu(d->kind) || clip.empty() || !meets_any(clip) || !Shown(*f, i)) continue;
      layers.push_back(Layer{Layer::What::Control, f, i, false, clip, clip, places.rects[static_cast<std::size_t>(i)]});
    }
  }
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible && IsOpenTitle(*f, f->menu.title)) {
      const Rect r = MenuDropdownRect(*f, f->menu.title);
      if (meets_any(r)) layers.push_back(Layer{Layer::What::Dropdown, f, f->menu.title, false, r, r, {}});
    }
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible && f->menu.mode == MenuMode::ControlMenu) {
      const Rect r = ControlMenuRect(*f, screen.size());
      if (meets_any(r)) layers.push_back(Layer{Layer::What::ControlMenu, f, 0, false, r, r, {}});
    }
  if (scene.box != nullptr) {
    const Rect r = BoxLayout(*scene.box, screen.size());
    const Rect footprint{r.x, r.y, r.w + 1, r.h + 1};  // with its shadow, which only dims
    if (meets_any(footprint)) layers.push_back(Layer{Layer::What::Box, nullptr, 0, false, footprint, r, {}});
  }
  // Within each area, painting starts from the top-most layer that covers
  // all of it: everything below would be painted over.
  floors.assign(areas.size(), 0);
  for (std::size_t a = 0; a < areas.size(); ++a)
    for (std::size_t k = layers.size(); k-- > 1;)
      if (layers[k].solid.covers(areas[a])) {
        floors[a] = k;
        break;
      }
  for (std::size_t k = 0; k < layers.size(); ++k) {
    const Layer& l = layers[k];
    for (std::size_t a = 0; a < areas.size(); ++a) {
      if (floors[a] > k || areas[a].intersect(l.reach).empty()) continue;
      screen.setArea(areas[a]);
      switch (l.what) {
        case Layer::What::Desktop: screen.fill(areas[a], MakeCell(glyph::kLightShade, kDesktop)); break;
        case Layer::What::Window:
          if (l.form->window == WindowState::Minimized) {
            PaintIcon(screen, *l.form, l.active);
          } else {
            PaintWindow(screen, *l.form, l.active);
          }
          break;
        case Layer::What::Control: PaintControl(screen, *l.form, l.index, l.rect, l.solid); break;
        case Layer::What::Dropdown: PaintDropdown(screen, *l.form, l.index); break;
        case Layer::What::ControlMenu: PaintControlMenu(screen, *l.form); break;
        case Layer::What::Box: PaintBox(screen, *scene.box); break;
      }
    }
  }
}

}  // namespace look

const PaintMemory::Places& PaintMemory::placesOf(std::size_t k, const FormState& f) {
  if (places.size() <= k) places.resize(k + 1);
  Places& p = places[k];
  if (p.def != f.def || p.rect != f.rect || p.clips.size() != f.controls.size()) {
    ControlClips(f, p.clips, &p.rects);
    p.def = f.def;
    p.rect = f.rect;
  }
  return p;
}

void Paint(const Scene& scene, Screen& screen) {
  const Rect area = screen.area();
  PaintMemory memory;
  PaintWithin(scene, screen, std::span<const Rect>(&area, 1), memory);
  screen.setArea(area);
}

}  // namespace forms
