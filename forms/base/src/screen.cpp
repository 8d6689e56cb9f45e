// SPDX-License-Identifier: MIT
#include "forms/screen.h"

#include <algorithm>
#include <cstring>

namespace forms {

Rect Rect::intersect(const Rect& o) const {
  int x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  int x1 = std::min(x + w, o.x + o.w), y1 = std::min(y + h, o.y + o.h);
  if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

Screen::Screen(Size size, Cell fill) { resize(size, fill); }

void Screen::resize(Size size, Cell fill) {
  size_ = Size{std::max(size.cols, 0), std::max(size.rows, 0)};
  area_ = Rect{0, 0, size_.cols, size_.rows};
  cells_.assign(static_cast<std::size_t>(size_.cols) * static_cast<std::size_t>(size_.rows), fill);
}

void Screen::setArea(const Rect& area) { area_ = area.intersect(Rect{0, 0, size_.cols, size_.rows}); }

void Screen::put(int x, int y, Cell c) {
  if (area_.contains(x, y)) at(x, y) = c;
}

void Screen::put(int x, int y, Cell c, const Rect& clip) {
  if (clip.contains(x, y)) put(x, y, c);
}

void Screen::text(int x, int y, std::string_view s, std::uint8_t fg, std::uint8_t bg) {
  text(x, y, s, fg, bg, area_);
}

void Screen::text(int x, int y, std::string_view s, std::uint8_t fg, std::uint8_t bg, const Rect& clip) {
  // The part of the row that lies within both the clip and the area, taken
  // in wide integers: a string may be longer than an int can count.
  const Rect r = clip.intersect(area_);
  if (r.empty() || y < r.y || y >= r.y + r.h) return;
  const long long from = std::max<long long>(x, r.x);
  const long long to = std::min<long long>(static_cast<long long>(x) + static_cast<long long>(s.size()), r.x + r.w);
  Cell* row = &at(0, y);
  for (long long cx = from; cx < to; ++cx)
    row[cx] = Cell{static_cast<std::uint8_t>(s[static_cast<std::size_t>(cx - x)]), fg, bg};
}

void Screen::fill(const Rect& r, Cell c) {
  const Rect in = r.intersect(area_);
  if (in.empty()) return;
  for (int y = in.y; y < in.y + in.h; ++y) std::fill_n(&at(in.x, y), in.w, c);
}

void Screen::fill(const Rect& r, Cell c, const Rect& clip) { fill(r.intersect(clip), c); }

void Screen::recolour(const Rect& r, std::uint8_t fg, std::uint8_t bg) {
  const Rect in = r.intersect(area_);
  if (in.empty()) return;
  for (int y = in.y; y < in.y + in.h; ++y) {
    Cell* row = &at(in.x, y);
    for (int k = 0; k < in.w; ++k) {
      row[k].fg = fg;
      row[k].bg = bg;
    }
  }
}

std::string Screen::row(int y) const {
  std::string out;
  if (y < 0 || y >= size_.rows) return out;
  out.reserve(static_cast<std::size_t>(size_.cols));
  for (int x = 0; x < size_.cols; ++x) out.push_back(static_cast<char>(at(x, y).ch));
  return out;
}

bool Screen::operator==(const Screen& o) const {
  return size_ == o.size_ &&
         (cells_.empty() || std::memcmp(cells_.data(), o.cells_.data(), cells_.size() * sizeof(Cell)) == 0);
}

}  // namespace forms
