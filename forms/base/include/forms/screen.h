// SPDX-License-Identifier: MIT
// A screen of character cells: each cell a code page 437 byte with a
// foreground and a background colour of the 16-colour text-mode palette
// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey,
// 8-15 their bright forms). Drawing outside the screen, or outside the
// drawing area when one is set, is clipped.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace forms {

struct Size {
  int cols = 0;
  int rows = 0;
  bool operator==(const Size&) const = default;
};

struct Point {
  int x = 0;  // column
  int y = 0;  // row
  bool operator==(const Point&) const = default;
};

struct Rect {
  int x = 0;  // column of the left edge
  int y = 0;  // row of the top edge
  int w = 0;
  int h = 0;
  bool contains(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
  bool empty() const { return w <= 0 || h <= 0; }
  // The cells in both; empty (at the nearer corner) when they do not meet.
  Rect intersect(const Rect& o) const {
    const int x0 = x > o.x ? x : o.x, y0 = y > o.y ? y : o.y;
    const int ax = x + w, bx = o.x + o.w, ay = y + h, by = o.y + o.h;
    const int x1 = ax < bx ? ax : bx, y1 = ay < by ? ay : by;
    if (x1 <= x0 || y1 <= y0) return Rect{x0, y0, 0, 0};
    return Rect{x0, y0, x1 - x0, y1 - y0};
  }
  // Whether the two share a cell: intersect(o) is not empty.
  bool meets(const Rect& o) const {
    return !empty() && !o.empty() && o.x < x + w && x < o.x + o.w && o.y < y + h && y < o.y + o.h;
  }
  // Every cell of `o` lies in this one; an empty `o` lies anywhere.
  bool covers(const Rect& o) const {
    return o.empty() || (o.x >= x && o.y >= y && o.x + o.w <= x + w && o.y + o.h <= y + h);
  }
  bool operator==(const Rect&) const = default;
};

// Colour numbers of the text-mode palette.
// clang-format off
enum Colour : std::uint8_t {
  kBlack = 0, kBlue = 1, kGreen = 2, kCyan = 3, kRed = 4, kMagenta = 5, kBrown = 6, kLightGrey = 7,
  kDarkGrey = 8, kLightBlue = 9, kLightGreen = 10, kLightCyan = 11, kLightRed = 12,
  kLightMagenta = 13, kYellow = 14, kWhite = 15,
};
// clang-format on

struct Cell {
  std::uint8_t ch = ' ';  // code page 437
  std::uint8_t fg = kLightGrey;
  std::uint8_t bg = kBlack;
  bool operator==(const Cell&) const = default;
};
// Rows of cells are compared and copied as plain bytes.
static_assert(sizeof(Cell) == 3, "a Cell is its three bytes, without padding");
static_assert(std::has_unique_object_representations_v<Cell>);

class Screen {
 public:
  Screen() = default;
  explicit Screen(Size size, Cell fill = Cell{});

  Size size() const { return size_; }
  int cols() const { return size_.cols; }
  int rows() const { return size_.rows; }
  void resize(Size size, Cell fill = Cell{});

  const Cell& at(int x, int y) const { return cells_[index(x, y)]; }
  Cell& at(int x, int y) { return cells_[index(x, y)]; }

  // Limits every write below (put, text, fill, recolour) to `area` within
  // the screen, until the next call; the whole screen at first and after
  // resize().
  void setArea(const Rect& area) { area_ = area.intersect(Rect{0, 0, size_.cols, size_.rows}); }
  const Rect& area() const { return area_; }

  // Clipped writes: to the drawing area, and within `clip` when given.
  void put(int x, int y, Cell c) {
    if (area_.contains(x, y)) at(x, y) = c;
  }
  void put(int x, int y, Cell c, const Rect& clip) {
    if (clip.contains(x, y)) put(x, y, c);
  }
  // Writes the bytes of `text` left to right from (x, y) in one colour pair.
  void text(int x, int y, std::string_view text, std::uint8_t fg, std::uint8_t bg);
  void text(int x, int y, std::string_view text, std::uint8_t fg, std::uint8_t bg, const Rect& clip);
  void fill(const Rect& r, Cell c);
  void fill(const Rect& r, Cell c, const Rect& clip) { fill(r.intersect(clip), c); }
  // Gives the cells of `r` the colours fg on bg, keeping their characters.
  void recolour(const Rect& r, std::uint8_t fg, std::uint8_t bg);

  // The cells of row y, left to right.
  std::span<const Cell> cells(int y) const {
    return {cells_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(size_.cols),
            static_cast<std::size_t>(size_.cols)};
  }

  // Row y as its code page 437 bytes.
  std::string row(int y) const;
  // Equal sizes and cells; the drawing area is not part of what is shown.
  bool operator==(const Screen& o) const;

 private:
  // Computed in std::size_t: rows times columns may exceed an int.
  std::size_t index(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(size_.cols) + static_cast<std::size_t>(x);
  }

  Size size_{};
  Rect area_{};
  std::vector<Cell> cells_;
};

}  // namespace forms
