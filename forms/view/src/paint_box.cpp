// SPDX-License-Identifier: MIT
// Painting the message box.
#include "look.h"

namespace forms {

using namespace look;

namespace look {

void PaintBox(Screen& s, const MessageBoxState& box) {
  const Size size = s.size();
  const Rect r = BoxLayout(box, size);
  // The box and its shadow.
  if (!Meets(s, Rect{r.x, r.y, r.w + 1, r.h + 1})) return;
  // The shadow dims what lies one cell right of and below the box.
  s.recolour(Rect{r.x + r.w, r.y + 1, 1, r.h}, kShadow.fg, kShadow.bg);
  s.recolour(Rect{r.x + 1, r.y + r.h, r.w, 1}, kShadow.fg, kShadow.bg);
  if (!Meets(s, r)) return;
  s.fill(r, MakeCell(' ', kBox));
  DrawBox(s, r, kBox, s.area());
  const Rect inside = Shrink(r);
  if (!box.title.empty()) {
    const int len = static_cast<int>(box.title.size());
    s.text(inside.x + (inside.w - len) / 2, r.y + 1, box.title, kBox.fg, kBox.bg, inside);
  }
  for (std::size_t k = 0; k < box.lines.size(); ++k)
    s.text(inside.x + kBoxMargin, r.y + 2 + static_cast<int>(k), box.lines[k], kBox.fg, kBox.bg, inside);
  // OK always has the focus while the box is open; pushed, its caption moves
  // one cell right on a darker face.
  const Rect b = BoxButtonLayout(box, size);
  s.text(b.x, b.y, kBoxButton, kBox.fg, kBox.bg, inside);
  const Rect face{b.x + 1, b.y, b.w - 2, 1};
  const Colours fc = box.ok_pressed ? kPushed : kFocus;
  s.fill(face, MakeCell(' ', fc), inside);
  const Point ok = BoxOkAt(box, size);
  s.text(ok.x, ok.y, "OK", fc.fg, fc.bg, face.intersect(inside));
}

}  // namespace look

}  // namespace forms
