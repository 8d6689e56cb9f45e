// SPDX-License-Identifier: MIT
// Painting the message box.
#include "view_impl.h"

#include <algorithm>
#include <string_view>

namespace forms {

using namespace impl;

namespace impl {

void PaintBox(Screen& s, const MessageBoxState& box, const Rect& r) {
  // The box and its shadow.
  if (!Meets(s, Rect{r.x, r.y, r.w + 1, r.h + 1})) return;
  // The shadow dims what lies one cell right of and below the box.
  const Rect right{r.x + r.w, r.y + 1, 1, r.h}, below{r.x + 1, r.y + r.h, r.w, 1};
  if (Meets(s, right)) s.recolour(right, kShadow.fg, kShadow.bg);
  if (Meets(s, below)) s.recolour(below, kShadow.fg, kShadow.bg);
  const Rect on = r.intersect(s.area());
  if (on.empty()) return;
  // Blank in the box's colours within the border: the title, the lines and
  // the button are written over these blanks in the same colours, but for
  // the button's face.
  const Rect inside = Shrink(r);
  s.fill(inside, MakeCell(' ', kBox));
  DrawBox(s, r, kBox, on);
  if (!box.title.empty()) {
    const int len = static_cast<int>(box.title.size());
    s.text(inside.x + (inside.w - len) / 2, r.y + 1, box.title, kBox.fg, kBox.bg, inside);
  }
  // Only the lines on the rows being drawn.
  const int top = r.y + 2;
  const auto first = static_cast<std::size_t>(std::max(on.y - top, 0));
  const auto last = std::min(box.lines.size(), static_cast<std::size_t>(std::max(on.y + on.h - top, 0)));
  for (std::size_t k = first; k < last; ++k)
    s.text(inside.x + kBoxMargin, top + static_cast<int>(k), box.lines[k], kBox.fg, kBox.bg, inside);
  // OK always has the focus while the box is open; pushed, its caption moves
  // one cell right on a darker face.
  const Rect b = BoxButtonIn(r);
  s.text(b.x, b.y, kBoxButton, kBox.fg, kBox.bg, inside);
  const Rect face{b.x + 1, b.y, b.w - 2, 1};
  const Colours fc = box.ok_pressed ? kPushed : kFocus;
  s.fill(face, MakeCell(' ', fc), inside);
  const Point ok = BoxOkOn(b, box.ok_pressed);
  s.text(ok.x, ok.y, "OK", fc.fg, fc.bg, face.intersect(inside));
}

}  // namespace impl

}  // namespace forms
