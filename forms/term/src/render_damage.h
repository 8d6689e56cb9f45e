// SPDX-License-Identifier: MIT
// The output writer's view of a frame's damage (render.cpp, which alone
// includes this): the spans of each row that the damage covers, and whether
// a damage of a few rectangles shares no row between them.
#pragma once

#include <algorithm>
#include <climits>
#include <cstddef>
#include <span>
#include <utility>

#include "forms/screen.h"

namespace forms {
namespace {

// A span of the columns of one row, [x0, x1).
struct Span {
  int x0, x1;
};

// The damaged spans of row y, sorted and merged, put in `spans` (which has
// room for one per rectangle); returns how many. A damage holds a few
// rectangles: each span is put in its place as it is found. `until` is set
// to the first row after y where the spans may differ, the nearest top or
// bottom edge below y, or to INT_MAX when there is none.
std::size_t SpansOf(std::span<const Rect> damage, int y, int cols, Span* spans, int& until) {
  std::size_t n = 0;
  until = INT_MAX;
  for (const Rect& r : damage) {
    if (r.empty() || y >= r.y + r.h) continue;
    if (y < r.y) {
      until = std::min(until, r.y);
      continue;
    }
    until = std::min(until, r.y + r.h);
    const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, cols);
    if (x0 >= x1) continue;
    spans[n++] = {x0, x1};
    for (std::size_t k = n - 1; k > 0 && spans[k - 1].x0 > x0; --k) std::swap(spans[k - 1], spans[k]);
  }
  if (n == 0) return 0;
  std::size_t k = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (spans[i].x0 <= spans[k].x1) spans[k].x1 = std::max(spans[k].x1, spans[i].x1);
    else spans[++k] = spans[i];
  }
  return k + 1;
}

// A damage of a few rectangles, each within the screen and not empty, as
// the columns [x0, x1) of the rows [y0, y1). Only the first n are set.
struct Block {
  int x0, x1, y0, y1;
};
struct FewRects {
  static constexpr std::size_t kMost = 16;
  Block rects[kMost];
  std::size_t n = 0;
  const Block* begin() const { return rects; }
  const Block* end() const { return rects + n; }
};

// Whether each of the damage's rectangles lies within the screen, is not
// empty, and starts below the one before it: then they are taken as they
// are, without being cut or put in order (a value key hands over a few
// cells, each on a row of its own, and this is all it asks of them).
inline bool InOrderWithin(std::span<const Rect> damage, int cols, int rows) {
  int below = 0;
  for (const Rect& r : damage) {
    if (r.w <= 0 || r.h <= 0 || r.x < 0 || r.y < below || r.x + r.w > cols || r.y + r.h > rows) return false;
    below = r.y + r.h;
  }
  return true;
}

// Whether no row of the screen lies in two of the damage's rectangles, for
// a damage of a few: then `apart` holds them cut to the screen (those left
// empty dropped), in order of their top rows.
bool RowsApart(std::span<const Rect> damage, int cols, int rows, FewRects& apart) {
  if (damage.size() > FewRects::kMost) return false;
  Block* const first = apart.rects;
  Block* end = first;
  for (const Rect& r : damage) {
    // Cut to the screen: an empty rectangle stays empty.
    const Block b{std::max(r.x, 0), std::min(r.x + r.w, cols), std::max(r.y, 0), std::min(r.y + r.h, rows)};
    if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
    Block* k = end++;
    for (; k != first && k[-1].y0 > b.y0; --k) *k = k[-1];
    *k = b;
  }
  apart.n = static_cast<std::size_t>(end - first);
  for (const Block* k = first + 1; k < end; ++k)
    if (k[-1].y1 > k->y0) return false;
  return true;
}

// Puts the rectangles that RowsApart() left in `apart` in order of their
// left edges (their rows are then no longer in order).
void ByLeftEdge(FewRects& apart) {
  Block* const first = apart.rects;
  for (std::size_t i = 1; i < apart.n; ++i) {
    const Block b = first[i];
    std::size_t k = i;
    for (; k > 0 && first[k - 1].x0 > b.x0; --k) first[k] = first[k - 1];
    first[k] = b;
  }
}

// The damaged spans of row y, merged, from rectangles in order of their
// left edges (ByLeftEdge()), put in `spans` (room for one per rectangle);
// returns how many. The spans come in order as they are found: no row is
// sorted. `until` is set as SpansOf() sets it.
std::size_t SpansOfSorted(const FewRects& blocks, int y, Span* spans, int& until) {
  std::size_t n = 0;
  until = INT_MAX;
  for (const Block& b : blocks) {
    if (y >= b.y1) continue;
    if (y < b.y0) {
      until = std::min(until, b.y0);
      continue;
    }
    until = std::min(until, b.y1);
    if (n > 0 && b.x0 <= spans[n - 1].x1) spans[n - 1].x1 = std::max(spans[n - 1].x1, b.x1);
    else spans[n++] = {b.x0, b.x1};
  }
  return n;
}

}  // namespace
}  // namespace forms
