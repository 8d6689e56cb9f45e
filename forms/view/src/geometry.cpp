// SPDX-License-Identifier: MIT
// Geometry, in screen cells: the title row's gadgets, the message box, the
// icon, the title kept on the screen and the scroll bar arithmetic (the rest
// is the form's layout, layout.cpp; the window's limits are view.h's
// constants). Each is worked out from the state it is given alone.
#include "view_impl.h"

namespace forms {

using namespace impl;

namespace {

// Scroll bar arithmetic. The bar maps the `span` steps from Min to Max onto
// the `cells - 1` steps of its track; both counts are taken positive, and
// `dir` says whether values grow (1) or fall (-1) from Min towards Max.
struct ScrollScale {
  long long span;   // |Max - Min|
  long long steps;  // track cells - 1, i.e. width - 3
  int dir;
};

ScrollScale ScaleOf(const ControlState& bar, int width) {
  long long span = static_cast<long long>(bar.max) - bar.min;
  return ScrollScale{span < 0 ? -span : span, static_cast<long long>(width) - 3, span < 0 ? -1 : 1};
}

// Rounds num / den (both >= 0, den > 0) to nearest, halves up.
long long RoundDiv(long long num, long long den) { return (2 * num + den) / (2 * den); }

// Track position (0-based) of the thumb for `steps_from_min` steps from Min.
long long TrackCellOf(const ScrollScale& s, long long steps_from_min) {
  if (s.span == 0 || s.steps <= 0) return 0;
  steps_from_min = std::clamp(steps_from_min, 0LL, s.span);
  return RoundDiv(steps_from_min * s.steps, s.span);
}

}  // namespace

namespace impl {

TitleLayout TitleOf(const FormState& f) {
  const Rect& r = f.rect;
  TitleLayout t{};
  int left = r.x + 1, right = r.x + r.w - 1;  // the caption's room: [left, right)
  if (f.def != nullptr && f.def->control_box && r.w >= 5) {
    t.box = Rect{left, r.y, 3, 1};
    left += 3;
  }
  if (f.def != nullptr && f.def->max_button && right - left >= 1) t.maximize = Rect{--right, r.y, 1, 1};
  if (f.def != nullptr && f.def->min_button && right - left >= 1) t.minimize = Rect{--right, r.y, 1, 1};
  t.caption = Rect{left, r.y, std::max(right - left, 0), 1};
  return t;
}

Rect BoxLayout(const MessageBoxState& box, Size screen) {
  int text_w = static_cast<int>(box.title.size()) + 2;
  for (const auto& l : box.lines) text_w = std::max(text_w, static_cast<int>(l.size()));
  text_w = std::max(text_w, static_cast<int>(kBoxButton.size()));
  const int w = text_w + 2 * kBoxMargin + 2;
  // Border, title bar, the lines, a blank row, the button row, border.
  const int h = static_cast<int>(box.lines.size()) + 5;
  return Rect{std::max((screen.cols - w) / 2, 0), std::max((screen.rows - h) / 2, 0), w, h};
}

Rect BoxButtonIn(const Rect& box) {
  const int w = static_cast<int>(kBoxButton.size());
  return Rect{box.x + (box.w - w) / 2, box.y + box.h - 2, w, 1};
}

// "[ OK ]": the face is within the brackets, the text a blank further in.
Point BoxOkOn(const Rect& button, bool pressed) { return Point{button.x + 2 + (pressed ? 1 : 0), button.y}; }

}  // namespace impl

Rect MessageBoxRect(const MessageBoxState& box, Size screen) {
  return BoxLayout(box, screen).intersect(Rect{0, 0, screen.cols, screen.rows});
}

Rect MessageBoxButtonRect(const MessageBoxState& box, Size screen) {
  const Rect r = BoxLayout(box, screen);
  return BoxButtonIn(r).intersect(r).intersect(Rect{0, 0, screen.cols, screen.rows});
}

// --- The window. -------------------------------------------------------------

Rect IconRect(const FormState& form, Size screen) {
  constexpr int kIconHeight = 3, kIconMinWidth = 8, kIconMaxWidth = 24;
  const int len = static_cast<int>(CurrentLayout(form).at(0).caption.text.size());
  // The caption with a blank either side, inside the border.
  const int w = std::clamp(len + 4, kIconMinWidth, kIconMaxWidth);
  return Rect{0, std::max(screen.rows - kIconHeight, 0), w, kIconHeight};
}

Rect KeepTitleOnScreen(Rect rect, Size screen) {
  const int keep = std::min(kTitleKeep, rect.w);
  // At least `keep` cells of [x, x + w) within [0, cols).
  rect.x = std::max(std::min(rect.x, screen.cols - keep), keep - rect.w);
  rect.y = std::max(std::min(rect.y, screen.rows - 1), 0);
  return rect;
}

bool TitleOnScreen(const Rect& rect, Size screen) { return KeepTitleOnScreen(rect, screen) == rect; }

// --- Scroll bars. ------------------------------------------------------------

namespace {

// The cell of the thumb of `bar` at `value`.
int ThumbOfValue(const ControlState& bar, int width, std::int16_t value) {
  if (width < 3) return -1;  // no track, no thumb
  const ScrollScale s = ScaleOf(bar, width);
  const long long from_min = (static_cast<long long>(value) - bar.min) * s.dir;
  return 1 + static_cast<int>(TrackCellOf(s, from_min));
}

}  // namespace

int ScrollThumbOffset(const ControlState& bar, int width) { return ThumbOfValue(bar, width, bar.value); }

int impl::ThumbAt(const FormState& f, int i, int width) {
  const ControlState& bar = StateOf(f, i);
  if (f.drag.bar != i) return ScrollThumbOffset(bar, width);
  return ThumbOfValue(bar, width, ScrollValueAt(bar, width, f.drag.cell));
}

std::int16_t ScrollValueAt(const ControlState& bar, int width, int offset) {
  const ScrollScale s = ScaleOf(bar, width);
  const std::int16_t lo = std::min(bar.min, bar.max), hi = std::max(bar.min, bar.max);
  // A bar without room to move the thumb keeps its value.
  if (s.span == 0 || s.steps <= 0) return std::clamp(bar.value, lo, hi);
  const long long cell = static_cast<long long>(offset) - 1;
  if (cell <= 0) return bar.min;
  if (cell >= s.steps) return bar.max;
  // The value in proportion to the cell, rounded: its thumb lands on the
  // cell, or on the nearest cell any value's thumb can occupy when the
  // values are fewer than the cells.
  const long long from_min = RoundDiv(cell * s.span, s.steps);
  return static_cast<std::int16_t>(bar.min + from_min * s.dir);
}

}  // namespace forms
