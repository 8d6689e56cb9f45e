/*
 * Drawing on a grid of character cells: text and fills go cell by cell through the unclipped put,
 * whose bounds test drops whatever falls outside the grid.
 */
#include "forms/screen.h"

#include <algorithm>

namespace forms {

Rect Rect::intersect(const Rect& o) const {
  int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
  // Rects that only touch count as empty: columns 0-4 and 5-7 give x0 = x1 = 5. Both sizes become
  // 0, never negative.
  if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

Screen::Screen(Size size, Cell fill) { resize(size, fill); }

void Screen::resize(Size size, Cell fill) {
  // Clamped before the product below, where a negative count cast to size_t would become huge.
  size_ = Size{std::max(size.cols, 0), std::max(size.rows, 0)};
  // Overwrites every cell, so nothing drawn earlier survives a resize.
  cells_.assign(static_cast<std::size_t>(size_.cols) * static_cast<std::size_t>(size_.rows), fill);
}

void Screen::put(int x, int y, Cell c) {
  if (inside(x, y)) at(x, y) = c;
}

void Screen::put(int x, int y, Cell c, const Rect& clip) {
  if (clip.contains(x, y)) put(x, y, c);
}

void Screen::text(int x, int y, std::string_view s, std::uint8_t fg, std::uint8_t bg) {
  // x advances past dropped characters too: text starting at x = -2 shows its third character in
  // column 0.
  for (char ch : s) put(x++, y, Cell{static_cast<std::uint8_t>(ch), fg, bg});
}

void Screen::text(int x, int y, std::string_view s, std::uint8_t fg, std::uint8_t bg, const Rect& clip) {
  for (char ch : s) put(x++, y, Cell{static_cast<std::uint8_t>(ch), fg, bg}, clip);
}

void Screen::fill(const Rect& r, Cell c) {
  for (int y = r.y; y < r.y + r.h; ++y)
    for (int x = r.x; x < r.x + r.w; ++x) put(x, y, c);
}

void Screen::fill(const Rect& r, Cell c, const Rect& clip) { fill(r.intersect(clip), c); }

std::string Screen::row(int y) const {
  std::string out;
  if (y < 0 || y >= size_.rows) return out;
  out.reserve(static_cast<std::size_t>(size_.cols));
  for (int x = 0; x < size_.cols; ++x) out.push_back(static_cast<char>(at(x, y).ch));
  return out;
}

}  // namespace forms
