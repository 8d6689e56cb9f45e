// SPDX-License-Identifier: MIT
// The desktop's note: while the window that has the input does not fit on
// the screen, one line on a row that nothing else uses says how large a
// screen it needs where it stands and which keys bring the rest of it into
// sight.
#include <algorithm>
#include <string>
#include <vector>

#include "view_impl.h"

namespace forms {

using namespace impl;

namespace {

// The top-most row that nothing of the scene lies on: no form or icon, no
// open menu, no message box or its shadow; -1 when every row is taken.
int FirstClearRow(const Scene& scene, Size screen) {
  std::vector<Rect> taken;
  for (const FormState* f : scene.forms) {
    if (f == nullptr || !f->visible) continue;
    taken.push_back(f->rect);
    taken.push_back(OpenMenuOf(*f, screen).rect);
  }
  if (scene.box != nullptr) taken.push_back(BoxFootprint(BoxLayout(*scene.box, screen)));
  for (int y = 0; y < screen.rows; ++y) {
    const Rect row{0, y, screen.cols, 1};
    if (std::none_of(taken.begin(), taken.end(), [&](const Rect& r) { return row.meets(r); })) return y;
  }
  return -1;
}

// What the note says of form `f` on a screen of size `screen`: the long
// wording, or the short one for a narrow screen.
std::string Wording(const FormState& f, Size screen, bool wide) {
  const Rect& r = f.rect;
  std::string text = wide ? "Window needs " : "Needs ";
  text += std::to_string(std::max(r.x, 0) + r.w);
  text += 'x';
  text += std::to_string(std::max(r.y, 0) + r.h);
  if (f.def->control_box) {
    text += ": ";
    text += !wide ? "Alt+Space menu" : f.def->max_button ? "Alt+Space to Move/Maximize" : "Alt+Space to Move";
  }
  if (const int cancel = ButtonWith(f, &ControlDef::is_cancel)) {
    text += ", Esc: ";
    text += LayoutOf(f, screen).at(cancel).caption.text;
  }
  return text;
}

}  // namespace

Rect NoteRect(const DesktopNote& note, Size screen) {
  if (note.text.empty()) return Rect{};
  return Rect{0, note.row, static_cast<int>(note.text.size()), 1}.intersect(Rect{0, 0, screen.cols, screen.rows});
}

namespace {

const FormState* TopForm(const Scene& scene) {
  const FormState* top = nullptr;
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible) top = f;
  return top;
}

}  // namespace

bool NoteDue(const Scene& scene, Size screen) {
  const FormState* top = TopForm(scene);
  // A maximized form and an icon are placed by the screen's size; a form
  // fits when all of its rectangle lies on the screen.
  const Rect whole{0, 0, screen.cols, screen.rows};
  return top != nullptr && top->def != nullptr && top->window == WindowState::Normal && !whole.empty() &&
         !whole.covers(top->rect);
}

DesktopNote FitNote(const Scene& scene, Size screen) {
  if (!NoteDue(scene, screen)) return DesktopNote{};
  const FormState* top = TopForm(scene);
  const int row = FirstClearRow(scene, screen);
  if (row < 0) return DesktopNote{};
  DesktopNote note{row, Wording(*top, screen, true)};
  if (static_cast<int>(note.text.size()) > screen.cols) note.text = Wording(*top, screen, false);
  return note;
}

}  // namespace forms
