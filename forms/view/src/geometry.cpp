// SPDX-License-Identifier: MIT
// Geometry, in screen cells: where the form's parts, its controls, the menu
// bar, the message box and a scroll bar's thumb lie.
// Every function is a pure function of the state it is given.
#include "look.h"

#include <optional>

namespace forms {

using namespace look;

namespace {

// A control's rectangle in its container's inside `origin`.
Rect PlacedIn(const ControlDef& d, const Rect& origin) {
  return Rect{origin.x + d.left, origin.y + d.top, d.width, d.height};
}

// Where the controls of container `c` are placed and clipped.
Rect ContainerInside(const FormState& f, int c) {
  if (c == 0) return InsideRect(f);
  const ControlDef* d = DefOf(f, c);
  Rect r = ControlRect(f, c);
  return d != nullptr && d->kind == Kind::Frame ? Shrink(r) : r;
}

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

namespace look {

bool HasMenuBar(const FormState& f) {
  for (int i = 1; i < Count(f); ++i)
    if (OnMenuBar(f, i)) return true;
  return false;
}

bool IsOpenTitle(const FormState& f, int title) {
  return f.menu.mode == MenuMode::Open && f.menu.title == title && OnMenuBar(f, title);
}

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

// The box's whole rectangle before clipping to the screen: centred, but never
// starting left of or above the screen, so its top-left stays in sight.
Rect BoxLayout(const MessageBoxState& box, Size screen) {
  int text_w = static_cast<int>(box.title.size()) + 2;
  for (const auto& l : box.lines) text_w = std::max(text_w, static_cast<int>(l.size()));
  text_w = std::max(text_w, static_cast<int>(kBoxButton.size()));
  const int w = text_w + 2 * kBoxMargin + 2;
  // Border, title bar, the lines, a blank row, the button row, border.
  const int h = static_cast<int>(box.lines.size()) + 5;
  return Rect{std::max((screen.cols - w) / 2, 0), std::max((screen.rows - h) / 2, 0), w, h};
}

Rect BoxButtonLayout(const MessageBoxState& box, Size screen) {
  const Rect r = BoxLayout(box, screen);
  const int w = static_cast<int>(kBoxButton.size());
  return Rect{r.x + (r.w - w) / 2, r.y + r.h - 2, w, 1};
}

// "[ OK ]": the face is within the brackets, the text a blank further in.
Point BoxOkAt(const MessageBoxState& box, Size screen) {
  const Rect b = BoxButtonLayout(box, screen);
  return Point{b.x + 2 + (box.ok_pressed ? 1 : 0), b.y};
}

Point ButtonCaptionAt(const FormState& f, int i) { return ButtonCaptionAt(f, i, ControlRect(f, i)); }

Point ButtonCaptionAt(const FormState& f, int i, const Rect& r) {
  const int len = static_cast<int>(ParseCaption(StateOf(f, i).caption).text.size());
  return Point{r.x + (r.w - len) / 2 + (f.pressed == i ? 1 : 0), r.y + (r.h - 1) / 2};
}

}  // namespace look

Rect InsideRect(const FormState& form) {
  const Rect& r = form.rect;
  const int top = HasMenuBar(form) ? 2 : 1;
  return Rect{r.x + 1, r.y + top, std::max(r.w - 2, 0), std::max(r.h - top - 1, 0)};
}

Rect ControlRect(const FormState& form, int index) {
  if (index == 0) return form.rect;
  const ControlDef* d = DefOf(form, index);
  if (d == nullptr) return Rect{};
  if (d->kind == Kind::MenuTitle) return MenuTitleRect(form, index);
  if (d->kind == Kind::MenuItem) return MenuItemRect(form, index);
  return PlacedIn(*d, ContainerInside(form, ContainerOf(*d)));
}

Rect ControlClip(const FormState& form, int index) { return ControlPlace(form, index).clip; }

ControlPlaces ControlPlace(const FormState& form, int index) {
  const ControlDef* d = DefOf(form, index);
  if (d == nullptr) return index == 0 ? ControlPlaces{form.rect, form.rect} : ControlPlaces{};
  if (d->kind == Kind::MenuTitle) {
    const Rect t = MenuTitleRect(form, index);
    return {t, t.intersect(MenuBarRect(form))};
  }
  if (d->kind == Kind::MenuItem) {
    const Rect item = MenuItemRect(form, index);
    return {item, item};
  }
  // Placed in its container's inside and clipped by it, then by the inside
  // of every container further out.
  int c = ContainerOf(*d);
  const Rect inside = ContainerInside(form, c);
  const Rect placed = PlacedIn(*d, inside);
  Rect r = placed.intersect(inside);
  while (c != 0) {
    const ControlDef* container = DefOf(form, c);
    if (container == nullptr) break;
    c = ContainerOf(*container);
    r = r.intersect(ContainerInside(form, c));
  }
  return {placed, r};
}

// The same walk as ControlClip's, sharing what a container's contents are
// placed and clipped by among everything it holds.
void ControlClips(const FormState& form, std::vector<Rect>& clips, std::vector<Rect>* rects_out) {
  const auto n = static_cast<std::size_t>(Count(form));
  std::vector<Rect> own;
  std::vector<Rect>& rects = rects_out != nullptr ? *rects_out : own;
  clips.assign(n, Rect{});
  rects.assign(n, Rect{});
  if (n == 0) return;
  const Rect form_inside = InsideRect(form);
  clips[0] = rects[0] = form.rect;
  for (std::size_t i = 1; i < n; ++i) {
    const ControlDef* d = DefOf(form, static_cast<int>(i));
    if (d == nullptr || IsMenu(d->kind)) continue;
    // Where the container places its contents, and where they may draw:
    // within its inside and its own clip, which holds every container's
    // further out.
    const int c = ContainerOf(*d);
    const auto ci = static_cast<std::size_t>(c);
    const ControlDef* container = DefOf(form, c);
    Rect inside = form_inside, reach = form_inside;
    if (c != 0) {
      if (container == nullptr || IsMenu(container->kind)) {
        // Inside a menu: the long way.
        clips[i] = ControlClip(form, static_cast<int>(i));
        rects[i] = ControlRect(form, static_cast<int>(i));
        continue;
      }
      inside = container->kind == Kind::Frame ? Shrink(rects[ci]) : rects[ci];
      reach = inside.intersect(clips[ci]);
    }
    rects[i] = PlacedIn(*d, inside);
    clips[i] = rects[i].intersect(reach);
  }
}

Rect MenuTitleRect(const FormState& form, int title) {
  if (!OnMenuBar(form, title)) return Rect{};
  int x = form.rect.x + 2;
  for (int i = 1; i < Count(form); ++i) {
    if (!OnMenuBar(form, i)) continue;
    const int w = static_cast<int>(ParseCaption(StateOf(form, i).caption).text.size()) + 2;
    if (i == title) return Rect{x, form.rect.y + 1, w, 1};
    x += w;
  }
  return Rect{};
}

Rect MessageBoxRect(const MessageBoxState& box, Size screen) {
  return BoxLayout(box, screen).intersect(Rect{0, 0, screen.cols, screen.rows});
}

Rect MessageBoxButtonRect(const MessageBoxState& box, Size screen) {
  return BoxButtonLayout(box, screen).intersect(MessageBoxRect(box, screen));
}

// --- The window. -------------------------------------------------------------

Rect IconRect(const FormState& form, Size screen) {
  constexpr int kIconHeight = 3, kIconMinWidth = 8, kIconMaxWidth = 24;
  const int len = static_cast<int>(ParseCaption(StateOf(form, 0).caption).text.size());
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

// --- The focus. -------------------------------------------------------------

namespace {

std::optional<Point> Within(Point p, const Rect& r) {
  if (!r.contains(p.x, p.y)) return std::nullopt;
  return p;
}

// The first cell of a menu item's or title's caption, as the menus draw it
// within `clip`.
std::optional<Point> ItemCaption(const Rect& item, const Rect& clip) {
  return Within(Point{item.x + 1, item.y}, item.intersect(clip));
}

std::optional<Point> ControlFocusCell(const FormState& f, int i, const Rect& screen) {
  const ControlDef* d = DefOf(f, i);
  if (d == nullptr || IsMenu(d->kind) || !Shown(f, i)) return std::nullopt;
  const ControlPlaces place = ControlPlace(f, i);
  const Rect& r = place.rect;
  const Rect clip = place.clip.intersect(screen);
  switch (d->kind) {
    case Kind::OptionButton: return Within(Point{r.x + 1, r.y}, clip);  // between "(" and ")"
    case Kind::HScrollBar: {
      return Within(Point{r.x + std::max(ThumbAt(f, i, r.w), 0), r.y}, clip);
    }
    case Kind::CommandButton: return Within(ButtonCaptionAt(f, i), clip);
    default: return Within(Point{r.x, r.y}, clip);
  }
}

}  // namespace

std::optional<Point> FocusCell(const Scene& scene, Size size) {
  const Rect screen{0, 0, size.cols, size.rows};
  if (scene.box != nullptr)
    return Within(BoxOkAt(*scene.box, size), Shrink(BoxLayout(*scene.box, size)).intersect(screen));
  const FormState* top = nullptr;
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible) top = f;
  if (top == nullptr) return std::nullopt;
  const FormState& f = *top;
  switch (f.menu.mode) {
    case MenuMode::ControlMenu:
    case MenuMode::Open:
      if (const Menu m = OpenMenuOf(f, size); !m.rect.empty()) return ItemCaption(m.entryRect(m.lit), screen);
      break;
    case MenuMode::BarActive:
      if (OnMenuBar(f, f.menu.title))
        return ItemCaption(MenuTitleRect(f, f.menu.title), MenuBarRect(f).intersect(screen));
      break;
    case MenuMode::Closed: break;
  }
  if (f.window == WindowState::Minimized) {
    const Rect inside = Shrink(f.rect);
    return Within(Point{inside.x + 1, inside.y}, inside.intersect(screen));
  }
  return ControlFocusCell(f, f.focus, screen);
}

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

int look::ThumbAt(const FormState& f, int i, int width) {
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
