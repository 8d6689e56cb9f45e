// SPDX-License-Identifier: MIT
// The desktop's note: while the window that has the input does not fit on
// the screen, one line on a row that nothing else uses says how large a
// screen it needs where it stands and which keys bring the rest of it into
// sight.
#include <algorithm>
#include <string>

#include "view_impl.h"

namespace forms {

using namespace impl;

namespace {

// Nothing of the scene on row `y`: no form or icon, no open menu, no
// message box or its shadow.
bool RowClear(const Scene& scene, Size screen, int y) {
  const Rect row{0, y, screen.cols, 1};
  for (const FormState* f : scene.forms) {
    if (f == nullptr || !f->visible) continue;
    if (row.meets(f->rect) || row.meets(OpenMenuOf(*f, screen).rect)) return false;
  }
  if (scene.box != nullptr) {
    if (row.meets(BoxFootprint(BoxLayout(*scene.box, screen)))) return false;
  }
  return true;
}

// The command button that Esc clicks, as the keys find it; 0 none.
int CancelButton(const FormState& f) {
  for (std::size_t c = 1; c < f.controls.size(); ++c) {
    const ControlDef* d = f.controls[c].def;
    if (d != nullptr && d->kind == Kind::CommandButton && d->is_cancel) return static_cast<int>(c);
  }
  return 0;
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
  if (const int cancel = CancelButton(f)) {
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
  int row = 0;
  while (row < screen.rows && !RowClear(scene, screen, row)) ++row;
  if (row == screen.rows) return DesktopNote{};
  DesktopNote note{row, Wording(*top, screen, true)};
  if (static_cast<int>(note.text.size()) > screen.cols) note.text = Wording(*top, screen, false);
  return note;
}

}  // namespace forms
