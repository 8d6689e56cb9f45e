// SPDX-License-Identifier: MIT
// Drawing primitives of the look: colours, captions with their access key,
// boxes.
#include "look.h"

namespace forms {

using namespace look;

namespace look {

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

Colours ControlColours(const ControlDef& d) { return Colours{ColourOr(d.fore, kBlack), ColourOr(d.back, kLightGrey)}; }

// Writes `text` from (x, y) clipped to `clip`, the access key in its
// highlight colour.
void DrawCaption(Screen& s, int x, int y, const Caption& cap, Colours c, const Rect& clip, bool show_access) {
  DrawCaption(s, x, y, cap.text, cap.access, c, clip, show_access);
}

void DrawCaption(Screen& s, int x, int y, std::string_view text, int access, Colours c, const Rect& clip,
                 bool show_access) {
  s.text(x, y, text, c.fg, c.bg, clip);
  if (show_access && access >= 0)
    s.put(x + access, y, Cell{static_cast<std::uint8_t>(text[static_cast<std::size_t>(access)]), AccessFg(c.bg), c.bg},
          clip);
}

void DrawBox(Screen& s, const Rect& r, Colours c, const Rect& clip, const BoxGlyphs& g) {
  if (r.w < 2 || r.h < 2) return;
  // Nothing to do where the drawing reaches no edge: within the inside.
  const Rect reach = clip.intersect(s.area());
  const Rect inside = Shrink(r);
  if (reach.empty() || reach.intersect(inside) == reach) return;
  const int x1 = r.x + r.w - 1, y1 = r.y + r.h - 1;
  // Each edge with its corners, where the drawing reaches its row or column.
  const auto reaches_row = [&](int y) { return y >= reach.y && y < reach.y + reach.h; };
  const auto reaches_column = [&](int x) { return x >= reach.x && x < reach.x + reach.w; };
  if (reaches_row(r.y)) {
    s.fill(Rect{r.x + 1, r.y, r.w - 2, 1}, MakeCell(g.h, c), reach);
    s.put(r.x, r.y, MakeCell(g.tl, c), reach);
    s.put(x1, r.y, MakeCell(g.tr, c), reach);
  }
  if (reaches_row(y1)) {
    s.fill(Rect{r.x + 1, y1, r.w - 2, 1}, MakeCell(g.h, c), reach);
    s.put(r.x, y1, MakeCell(g.bl, c), reach);
    s.put(x1, y1, MakeCell(g.br, c), reach);
  }
  if (reaches_column(r.x)) s.fill(Rect{r.x, r.y + 1, 1, r.h - 2}, MakeCell(g.v, c), reach);
  if (reaches_column(x1)) s.fill(Rect{x1, r.y + 1, 1, r.h - 2}, MakeCell(g.v, c), reach);
}

}  // namespace look

}  // namespace forms
