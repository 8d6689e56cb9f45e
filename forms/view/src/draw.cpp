// SPDX-License-Identifier: MIT
// Drawing primitives: colours, captions with their access key, boxes.
#include "view_impl.h"

namespace forms {

using namespace impl;

namespace impl {

// The colour of a highlighted access key on background `bg`.
std::uint8_t AccessFg(std::uint8_t bg) {
  if (bg == kBlack || bg == kDarkGrey) return kYellow;
  if (bg == kRed) return kWhite;
  return kRed;
}

Colours FormColours(const FormState& f) {
  if (f.def == nullptr) return Colours{kBlack, kLightGrey};
  return Colours{ColourOr(f.def->fore, kBlack), ColourOr(f.def->back, kLightGrey)};
}

void DrawBox(Screen& s, const Rect& r, Colours c, const Rect& clip, const BoxGlyphs& g) {
  if (r.w < 2 || r.h < 2) return;
  // Nothing to do where the drawing reaches no edge: within the inside.
  const Rect reach = clip.intersect(s.area());
  if (reach.empty() || Shrink(r).covers(reach)) return;
  const int x1 = r.x + r.w - 1, y1 = r.y + r.h - 1;
  // Each edge with its corners, where the drawing reaches its row or column;
  // `reach` lies within the drawing area, so a corner within it is written
  // as it is.
  const auto corner = [&](int x, int y, std::uint8_t ch) {
    if (reach.contains(x, y)) s.at(x, y) = MakeCell(ch, c);
  };
  const auto reaches_row = [&](int y) { return y >= reach.y && y < reach.y + reach.h; };
  const auto reaches_column = [&](int x) { return x >= reach.x && x < reach.x + reach.w; };
  if (reaches_row(r.y)) {
    s.fill(Rect{r.x + 1, r.y, r.w - 2, 1}, MakeCell(g.h, c), reach);
    corner(r.x, r.y, g.tl);
    corner(x1, r.y, g.tr);
  }
  if (reaches_row(y1)) {
    s.fill(Rect{r.x + 1, y1, r.w - 2, 1}, MakeCell(g.h, c), reach);
    corner(r.x, y1, g.bl);
    corner(x1, y1, g.br);
  }
  if (reaches_column(r.x)) s.fill(Rect{r.x, r.y + 1, 1, r.h - 2}, MakeCell(g.v, c), reach);
  if (reaches_column(x1)) s.fill(Rect{x1, r.y + 1, 1, r.h - 2}, MakeCell(g.v, c), reach);
}

}  // namespace impl

}  // namespace forms
