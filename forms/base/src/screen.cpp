// SPDX-License-Identifier: MIT
#include "forms/screen.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace forms {

Screen::Screen(Size size, Cell fill) { resize(size, fill); }

void Screen::resize(Size size, Cell fill) {
  size_ = Size{std::max(size.cols, 0), std::max(size.rows, 0)};
  area_ = Rect{0, 0, size_.cols, size_.rows};
  cells_.assign(static_cast<std::size_t>(size_.cols) * static_cast<std::size_t>(size_.rows), fill);
}

void Screen::text(int x, int y, std::string_view s, std::uint8_t fg, std::uint8_t bg) { text(x, y, s, fg, bg, area_); }

void Screen::text(int x, int y, std::string_view s, std::uint8_t fg, std::uint8_t bg, const Rect& clip) {
  // The part of the row that lies within both the clip and the area, taken
  // in wide integers: a string may be longer than an int can count.
  const Rect r = clip.intersect(area_);
  if (r.empty() || y < r.y || y >= r.y + r.h) return;
  const long long from = std::max<long long>(x, r.x);
  const long long to = std::min<long long>(static_cast<long long>(x) + static_cast<long long>(s.size()), r.x + r.w);
  if (from >= to) return;
  Cell* out = &at(static_cast<int>(from), y);
  const char* in = s.data() + (from - x);
  const char* const end = in + (to - from);
  if constexpr (std::endian::native == std::endian::little) {
    // Four cells a step while a fifth follows: each cell as a word of four
    // bytes, whose last falls on the next cell and is written over by it.
    const std::uint32_t colours = static_cast<std::uint32_t>(fg) << 8 | static_cast<std::uint32_t>(bg) << 16;
    auto* p = reinterpret_cast<unsigned char*>(out);
    const auto put = [&](int k) {
      const std::uint32_t word = colours | static_cast<unsigned char>(in[k]);
      std::memcpy(p + 3 * k, &word, sizeof word);
    };
    for (; end - in > 4; in += 4, p += 4 * sizeof(Cell)) {
      put(0);
      put(1);
      put(2);
      put(3);
    }
    out = reinterpret_cast<Cell*>(p);
  }
  for (; in != end; ++in, ++out) *out = Cell{static_cast<std::uint8_t>(*in), fg, bg};
}

namespace {

// Eight cells are 24 bytes, three whole words: long runs are filled a word
// at a time.
struct EightCells {
  std::uint64_t word[3];
  explicit EightCells(Cell c) {
    // One cell, copied to make two, four and eight.
    unsigned char bytes[sizeof word];
    std::memcpy(bytes, &c, sizeof c);
    std::memcpy(bytes + 3, bytes, 3);
    std::memcpy(bytes + 6, bytes, 6);
    std::memcpy(bytes + 12, bytes, 12);
    std::memcpy(word, bytes, sizeof word);
  }
  void fill(Cell* to, int n, Cell c) const {
    auto* p = reinterpret_cast<unsigned char*>(to);
    for (; n >= 8; n -= 8, p += sizeof word) std::memcpy(p, word, sizeof word);
    std::fill_n(reinterpret_cast<Cell*>(p), n, c);
  }
};

}  // namespace

void Screen::fill(const Rect& r, Cell c) {
  const Rect in = r.intersect(area_);
  if (in.empty()) return;
  if (in.w < 8) {
    for (int y = in.y; y < in.y + in.h; ++y) std::fill_n(&at(in.x, y), in.w, c);
    return;
  }
  // A long run is filled once, and the rows below are copies of it.
  Cell* first = &at(in.x, in.y);
  EightCells(c).fill(first, in.w, c);
  const std::size_t bytes = static_cast<std::size_t>(in.w) * sizeof(Cell);
  for (int y = in.y + 1; y < in.y + in.h; ++y) std::memcpy(&at(in.x, y), first, bytes);
}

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
