// SPDX-License-Identifier: MIT
// Painting the message box.
#include "look.h"

#include <algorithm>
#include <string_view>

namespace forms {

using namespace look;

namespace {

// Writes the characters of `text` from (x, y), within `clip` and the drawing
// area, keeping the colours of the cells they land on.
void Letters(Screen& s, int x, int y, std::string_view text, const Rect& clip) {
  const Rect r = clip.intersect(s.area());
  if (y < r.y || y >= r.y + r.h) return;
  // In wide integers: a string may be longer than an int can count.
  const long long from = std::max<long long>(x, r.x);
  const long long to = std::min<long long>(static_cast<long long>(x) + static_cast<long long>(text.size()), r.x + r.w);
  if (from >= to) return;
  Cell* out = &s.at(static_cast<int>(from), y);
  const char* in = text.data() + (from - x);
  for (const char* end = in + (to - from); in != end; ++in, ++out) out->ch = static_cast<std::uint8_t>(*in);
}

}  // namespace

namespace look {

void PaintBox(Screen& s, const MessageBoxState& box) {
  const Rect r = BoxLayout(box, s.size());
  // The box and its shadow.
  if (!Meets(s, Rect{r.x, r.y, r.w + 1, r.h + 1})) return;
  // The shadow dims what lies one cell right of and below the box.
  const Rect right{r.x + r.w, r.y + 1, 1, r.h}, below{r.x + 1, r.y + r.h, r.w, 1};
  if (Meets(s, right)) s.recolour(right, kShadow.fg, kShadow.bg);
  if (Meets(s, below)) s.recolour(below, kShadow.fg, kShadow.bg);
  const Rect on = r.intersect(s.area());
  if (on.empty()) return;
  // Blank in the box's colours between its top and bottom rows: what follows
  // writes only characters, but for the border's rows and the button's face.
  const int x1 = r.x + r.w - 1, y1 = r.y + r.h - 1;
  s.fill(Rect{r.x, r.y + 1, r.w, r.h - 2}, MakeCell(' ', kBox));
  // The border.
  for (const int y : {r.y, y1}) {
    if (y < on.y || y >= on.y + on.h) continue;
    s.fill(Rect{r.x + 1, y, r.w - 2, 1}, MakeCell(glyph::kHLine, kBox));
    s.put(r.x, y, MakeCell(y == r.y ? glyph::kTopLeft : glyph::kBottomLeft, kBox));
    s.put(x1, y, MakeCell(y == r.y ? glyph::kTopRight : glyph::kBottomRight, kBox));
  }
  for (int y = std::max(on.y, r.y + 1); y < std::min(on.y + on.h, y1); ++y) {
    s.put(r.x, y, MakeCell(glyph::kVLine, kBox));
    s.put(x1, y, MakeCell(glyph::kVLine, kBox));
  }
  const Rect inside = Shrink(r);
  if (!box.title.empty()) {
    const int len = static_cast<int>(box.title.size());
    Letters(s, inside.x + (inside.w - len) / 2, r.y + 1, box.title, inside);
  }
  // Only the lines on the rows being drawn.
  const int top = r.y + 2;
  const auto first = static_cast<std::size_t>(std::max(on.y - top, 0));
  const auto last = std::min(box.lines.size(), static_cast<std::size_t>(std::max(on.y + on.h - top, 0)));
  for (std::size_t k = first; k < last; ++k)
    Letters(s, inside.x + kBoxMargin, top + static_cast<int>(k), box.lines[k], inside);
  // OK always has the focus while the box is open; pushed, its caption moves
  // one cell right on a darker face.
  const Rect b = BoxButtonIn(r);
  Letters(s, b.x, b.y, kBoxButton, inside);
  const Rect face{b.x + 1, b.y, b.w - 2, 1};
  const Colours fc = box.ok_pressed ? kPushed : kFocus;
  s.fill(face, MakeCell(' ', fc), inside);
  const Point ok = BoxOkOn(b, box.ok_pressed);
  s.text(ok.x, ok.y, "OK", fc.fg, fc.bg, face.intersect(inside));
}

}  // namespace look

}  // namespace forms
