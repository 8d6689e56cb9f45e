// SPDX-License-Identifier: MIT
// Drawing primitives: colours, captions with their access key, boxes.
#include "view_impl.h"

namespace forms {

using namespace impl;

namespace impl {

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
  // The cells of each edge within reach, written where they lie: `reach`
  // lies within the screen.
  const int from = std::max(r.x, reach.x), to = std::min(x1 + 1, reach.x + reach.w);
  const int inner = std::max(from, r.x + 1), inner_to = std::min(to, x1);
  const auto edge = [&](int y, std::uint8_t left, std::uint8_t right) {
    if (y < reach.y || y >= reach.y + reach.h) return;
    Cell* const row = &s.at(0, y);
    if (from == r.x) row[r.x] = MakeCell(left, c);
    // A menu's edges are short: written here; a window's, filled.
    const Cell h = MakeCell(g.h, c);
    if (inner_to - inner >= 16) s.fill(Rect{inner, y, inner_to - inner, 1}, h);
    else
      for (int x = inner; x < inner_to; ++x) row[x] = h;
    if (to == x1 + 1) row[x1] = MakeCell(right, c);
  };
  edge(r.y, g.tl, g.tr);
  edge(y1, g.bl, g.br);
  const int top = std::max(r.y + 1, reach.y), bottom = std::min(y1, reach.y + reach.h);
  const Cell side = MakeCell(g.v, c);
  const bool left = r.x >= reach.x && r.x < reach.x + reach.w;
  const bool right = x1 >= reach.x && x1 < reach.x + reach.w;
  for (int y = top; y < bottom; ++y) {
    if (left) s.at(r.x, y) = side;
    if (right) s.at(x1, y) = side;
  }
}

}  // namespace impl

}  // namespace forms
