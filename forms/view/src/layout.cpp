// SPDX-License-Identifier: MIT
// The layout of a form: where its title row's gadgets, its menus and its
// controls lie, worked out from the form as it stands and kept with it, and
// worked out again only as far as what it depends on changed: a caption is
// taken when it changes (parsed again unless it kept its length and has no
// "&"), the controls are placed again when the form moves or a menu's
// caption changes (the drop-downs also when the screen's size does), a
// thumb when its bar changes, is placed again or dragged, the open menu
// when the menu's state, the window or the screen changes, and the focus
// cell when what it stands on does.
// Which controls changed it learns from their stamps, not by comparing them.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "view_impl.h"

namespace forms {

using namespace impl;

class LayoutCache {
 public:
  const FormLayout& refresh(const FormState& f, Size screen);
  // The same for the painter, which draws from it: what changes after this
  // is told against it (FormLayout::Control::changed).
  const FormLayout& refreshToPaint(const FormState& f, Size screen) {
    const FormLayout& l = refresh(f, screen);
    painted_ = seen_;
    return l;
  }
  Size screen() const { return layout_.screen; }

 private:
  void build(const FormState& f, Size screen);
  bool takeCaption(int i, std::string_view caption);
  void noteChange(int i, int first, int last, bool access_moved, bool resized);
  void placeTitleRow(const FormState& f);
  void placeMenus(const FormState& f);
  void placeControls(const FormState& f);
  void placeThumb(const FormState& f, int i);
  void placeInk(const FormState& f, int i);
  void placeLabelInk(int i);
  void follow(const FormState& f, bool menus);

  bool built_ = false;
  // The form as the layout was worked out for it: its window, and the
  // controls' states as they stood at the latest change it saw.
  FormShell window_;
  std::uint64_t states_ = 0;
  std::uint64_t seen_ = 0;
  FormLayout layout_;
  // The states the layout was last worked out for to be painted (refreshToPaint).
  std::uint64_t painted_ = 0;
  // Where the controls each control holds may draw: its inside, within
  // every container around it.
  std::vector<Rect> reach_;
  // For each control, whether its caption has no "&" in it (its text is the
  // caption as given), and the text a caption had before it changed.
  std::vector<char> plain_;
  std::string old_text_;
  std::vector<Menu> dropdowns_;  // each title's drop-down, in the order of FormLayout::titles
  // The drop-down the open menu holds while it is open (lent to it rather
  // than copied), -1 none: its place in dropdowns_ holds the open menu's
  // room meanwhile.
  int lent_ = -1;
  void giveBack() {
    if (lent_ < 0) return;
    std::swap(layout_.open, dropdowns_[static_cast<std::size_t>(lent_)]);
    lent_ = -1;
  }

  FormLayout::Control& control(int i) { return layout_.controls[static_cast<std::size_t>(i)]; }
};

LayoutSlot::LayoutSlot() noexcept = default;
LayoutSlot::~LayoutSlot() = default;
LayoutSlot::LayoutSlot(const LayoutSlot&) noexcept {}
LayoutSlot::LayoutSlot(LayoutSlot&&) noexcept = default;
LayoutSlot& LayoutSlot::operator=(const LayoutSlot&) noexcept {
  cache_.reset();
  return *this;
}
LayoutSlot& LayoutSlot::operator=(LayoutSlot&&) noexcept = default;

LayoutCache& LayoutSlot::cache() const {
  if (cache_ == nullptr) cache_ = std::make_unique<LayoutCache>();
  return *cache_;
}

namespace {

std::size_t At(int i) { return static_cast<std::size_t>(i); }

// The first place where the `n` bytes of `a` and `b` differ, n when they
// are the same: eight bytes at a time, as a readout changes a character or
// two near its end.
std::size_t FirstDifference(const char* a, const char* b, std::size_t n) {
  std::size_t k = 0;
  for (; k + 8 <= n; k += 8) {
    std::uint64_t x, y;
    std::memcpy(&x, a + k, 8);
    std::memcpy(&y, b + k, 8);
    if (x == y) continue;
    if constexpr (std::endian::native == std::endian::little)
      return k + static_cast<std::size_t>(std::countr_zero(x ^ y)) / 8;
    break;
  }
  while (k < n && a[k] == b[k]) ++k;
  return k;
}

// The first and one past the last place where two one-line texts differ,
// each taken as blanks past its end; first == last when they are the same.
struct Differ {
  int first, last;
};
Differ Difference(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size()), n = std::max(a.size(), b.size());
  const std::string_view longer = a.size() > b.size() ? a : b;
  std::size_t first = 0;
  while (first < common && a[first] == b[first]) ++first;
  if (first == common)
    while (first < n && longer[first] == ' ') ++first;
  if (first == n) return Differ{0, 0};
  std::size_t last = n;
  while (last > common && longer[last - 1] == ' ') --last;
  if (last == common)
    while (last > first && a[last - 1] == b[last - 1]) --last;
  return Differ{static_cast<int>(first), static_cast<int>(last)};
}

bool InRange(const FormLayout& l, int i) { return i > 0 && l.has(i); }

// Control `i` is a menu title that stands on the menu bar.
bool TitleOnBar(const FormState& f, const FormLayout& l, int i) {
  return InRange(l, i) && IsKind(f, i, Kind::MenuTitle) && l.at(i).shown;
}

std::optional<Point> Within(Point p, const Rect& r) {
  if (!r.contains(p.x, p.y)) return std::nullopt;
  return p;
}

// The first cell of a menu entry's or title's caption, as the menus draw it
// within `clip`.
std::optional<Point> EntryCaption(const Rect& entry, const Rect& clip) {
  return Within(Point{entry.x + 1, entry.y}, entry.intersect(clip));
}

std::optional<Point> ControlFocusCell(const FormState& f, const FormLayout& l, int i, const Rect& screen) {
  const ControlDef* d = DefOf(f, i);
  if (d == nullptr || IsMenu(d->kind) || !l.at(i).shown) return std::nullopt;
  const Rect& r = l.at(i).rect;
  const Rect clip = l.at(i).clip.intersect(screen);
  switch (d->kind) {
    case Kind::OptionButton: return Within(Point{r.x + 1, r.y}, clip);  // between "(" and ")"
    case Kind::HScrollBar: return Within(Point{r.x + std::max(l.at(i).thumb, 0), r.y}, clip);
    case Kind::CommandButton: return Within(ButtonCaptionAt(f, l, i), clip);
    default: return Within(Point{r.x, r.y}, clip);
  }
}

std::optional<Point> FormFocusCell(const FormState& f, const FormLayout& l) {
  const Rect screen{0, 0, l.screen.cols, l.screen.rows};
  switch (f.menu.mode) {
    case MenuMode::ControlMenu:
    case MenuMode::Open:
      if (!l.open.rect.empty()) return EntryCaption(l.open.entryRect(l.open.lit), screen);
      break;
    case MenuMode::BarActive:
      if (TitleOnBar(f, l, f.menu.title))
        return EntryCaption(l.at(f.menu.title).rect, MenuBarRect(f).intersect(screen));
      break;
    case MenuMode::Closed: break;
  }
  if (f.window == WindowState::Minimized)
    return Within(Point{l.icon_caption.x, l.icon_caption.y}, Shrink(f.rect).intersect(screen));
  return ControlFocusCell(f, l, f.focus, screen);
}

std::optional<Point> FirstCell(const Rect& r) {
  if (r.empty()) return std::nullopt;
  return Point{r.x, r.y};
}

// The cursor's cell: the focus cell, or the first cell on the screen of what
// has the focus, or of the title row (the icon), in that order.
std::optional<Point> FormCursorCell(const FormState& f, const FormLayout& l) {
  if (l.focus) return l.focus;
  const Rect screen{0, 0, l.screen.cols, l.screen.rows};
  std::optional<Point> p;
  switch (f.menu.mode) {
    case MenuMode::ControlMenu:
    case MenuMode::Open: p = FirstCell(l.open.entryRect(l.open.lit).intersect(screen)); break;
    case MenuMode::BarActive:
      if (TitleOnBar(f, l, f.menu.title))
        p = FirstCell(l.at(f.menu.title).rect.intersect(MenuBarRect(f)).intersect(screen));
      break;
    case MenuMode::Closed:
      if (const ControlDef* d = DefOf(f, f.focus);
          f.window != WindowState::Minimized && d != nullptr && !IsMenu(d->kind) && l.at(f.focus).shown)
        p = FirstCell(l.at(f.focus).clip.intersect(screen));
      break;
  }
  if (p) return p;
  const Rect title = f.window == WindowState::Minimized ? f.rect : Rect{f.rect.x, f.rect.y, f.rect.w, 1};
  return FirstCell(title.intersect(screen));
}

}  // namespace

const FormLayout& LayoutCache::refresh(const FormState& f, Size screen) {
  const ControlStates& states = f.controls;
  if (!built_ || window_.def != f.def || states_ != states.id() || layout_.controls.size() != states.size()) {
    build(f, screen);
    return layout_;
  }
  const bool touched = states.latest() > seen_;
  if (!touched && screen == layout_.screen && window_ == f) return layout_;
  const bool moved = window_.rect != f.rect;
  // The controls changed since the last look: their captions are taken
  // again, and a menu's places the titles and drop-downs again, with every
  // control. Else only a label's ink and a bar's thumb follow its state;
  // anything else's ink is its clip, placed with it.
  bool menus = false;
  bool focused = false;  // the control with the focus changed
  if (touched) {
    const std::size_t n = states.size();
    const std::uint64_t seen = seen_;
    seen_ = states.latest();
    layout_.changed_after = seen;
    layout_.changed.clear();
    for (std::size_t i = states.changedAfter(seen); i < n; i = states.changedAfter(seen, i + 1)) {
      const int c = static_cast<int>(i);
      layout_.changed.push_back(c);
      const bool ink = takeCaption(c, states[i].caption);
      const ControlDef* d = states[i].def;
      if (d == nullptr) continue;
      if (IsMenu(d->kind)) {
        menus = true;
      } else if (d->kind == Kind::HScrollBar && !moved) {
        // A bar's focus cell is its thumb's.
        const int thumb = ThumbAt(f, c, control(c).rect.w);
        focused = focused || (c == f.focus && thumb != control(c).thumb);
        control(c).thumb = thumb;
        continue;
      } else if (d->kind == Kind::Label && ink && !moved) {
        placeLabelInk(c);
      }
      focused = focused || c == f.focus;
    }
  }
  // The drop-downs are kept on the screen: a new size places them again.
  const bool resized = screen != layout_.screen;
  // The open menu follows the menu's state, the window's (the control
  // menu's entries), the place and size of the form and of the screen.
  const bool menu = moved || menus || resized || !(window_.menu == f.menu) || window_.window != f.window;
  // Each thumb follows its bar's value and range, its place and the drag.
  const bool thumbs = moved || menus;
  const bool dragged = !(window_.drag == f.drag);
  // The focus cell follows the open menu, the focus, the pressed button
  // (whose caption moves), the thumbs and the control with the focus.
  const bool focus = menu || thumbs || dragged || focused || window_.focus != f.focus || window_.pressed != f.pressed;
  const ThumbDrag drag = window_.drag;
  window_ = f;
  layout_.screen = screen;
  if (moved) placeTitleRow(f);
  if (moved || menus) {
    placeMenus(f);
    placeControls(f);
  } else if (resized) {
    placeMenus(f);
  }
  if (thumbs) {
    for (int i = 1; i < Count(f); ++i) placeThumb(f, i);
  } else if (dragged) {
    // The bar the drag leaves and the one it holds.
    if (InRange(layout_, drag.bar)) placeThumb(f, drag.bar);
    if (InRange(layout_, f.drag.bar)) placeThumb(f, f.drag.bar);
  }
  if (focus) follow(f, menu);
  return layout_;
}

void LayoutCache::build(const FormState& f, Size screen) {
  built_ = true;
  painted_ = 0;
  giveBack();
  window_ = f;
  states_ = f.controls.id();
  seen_ = f.controls.latest();
  FormLayout& l = layout_;
  l.screen = screen;
  const std::size_t n = f.controls.size();
  l.controls.assign(n, FormLayout::Control{});
  l.changed.clear();
  l.changed.reserve(n);
  l.changed_after = FormLayout::kNever;
  plain_.assign(n, false);
  // The open menu's room for the control menu's entries or any drop-down's
  // (a title's items are controls of the form), taken once.
  l.open.entries.reserve(std::max<std::size_t>(kWindowCommands, n));
  l.titles.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const int c = static_cast<int>(i);
    ParseCaptionInto(layout_.controls[i].caption, f.controls[i].caption);
    plain_[i] = static_cast<char>(layout_.controls[i].caption.text.size() == f.controls[i].caption.size());
    l.controls[i].changed = FormLayout::Control::CaptionChange{seen_, seen_};
    l.controls[i].shown = Shown(f, c);
    l.controls[i].usable = Usable(f, c);
    if (IsKind(f, c, Kind::MenuTitle) && l.controls[i].shown) l.titles.push_back(c);
  }
  reach_.assign(n, Rect{});
  placeTitleRow(f);
  placeMenus(f);
  placeControls(f);
  for (std::size_t i = 1; i < n; ++i) placeThumb(f, static_cast<int>(i));
  follow(f, true);
}

// Takes control `i`'s caption as it is now and notes what changed in it
// (FormLayout::Control::changed). Whether a label's ink may have moved: not
// when its one line kept its length and gained no line break.
bool LayoutCache::takeCaption(int i, std::string_view caption) {
  FormLayout::Control& c = control(i);
  std::string& text = c.caption.text;
  const std::size_t n = caption.size();
  if (plain_[At(i)] && n == text.size()) {
    // Kept from the last refresh: a readout's new value has its length and
    // no "&", and only the characters that differ are taken, without
    // parsing the caption again.
    char* const was = text.data();
    const char* const now = caption.data();
    const std::size_t first = FirstDifference(was, now, n);
    if (first == n) return false;
    std::size_t last = n;
    while (was[last - 1] == now[last - 1]) --last;
    bool breaks = false, marked = false;
    for (std::size_t k = first; k < last; ++k) {
      breaks = breaks || now[k] == '\r' || now[k] == '\n';
      marked = marked || now[k] == '&';
    }
    if (!marked) {
      for (std::size_t k = first; k < last; ++k) was[k] = now[k];
      noteChange(i, static_cast<int>(first), static_cast<int>(last), false, false);
      return breaks || !c.one_line;
    }
  }
  old_text_.assign(text);
  const int access = c.caption.access;
  ParseCaptionInto(c.caption, caption);
  plain_[At(i)] = static_cast<char>(text.size() == n);
  const Differ d = Difference(old_text_, text);
  const bool access_moved = access != c.caption.access, resized = old_text_.size() != text.size();
  if (d.first == d.last && !access_moved && !resized) return false;
  noteChange(i, d.first, d.last, access_moved, resized);
  return true;
}

// Notes a change of control `i`'s caption in the characters [first, last)
// of its text: told against what it was, when the painter has seen that, or
// added to what changed before.
void LayoutCache::noteChange(int i, int first, int last, bool access_moved, bool resized) {
  FormLayout::Control::CaptionChange& c = control(i).changed;
  if (painted_ >= c.held) {
    c = FormLayout::Control::CaptionChange{seen_, c.held, first, last, access_moved, resized};
    return;
  }
  // The painter drew an older caption: the change since then is all the
  // changes since.
  if (first < last) {
    c.first = c.first < c.last ? std::min(c.first, first) : first;
    c.last = std::max(c.last, last);
  }
  c.held = seen_;
  c.access_moved = c.access_moved || access_moved;
  c.resized = c.resized || resized;
}

void LayoutCache::placeTitleRow(const FormState& f) {
  FormLayout& l = layout_;
  const TitleLayout t = TitleOf(f);
  l.box = t.box;
  l.minimize = t.minimize;
  l.maximize = t.maximize;
  l.caption = t.caption;
  const Rect inside = Shrink(f.rect);
  l.icon_caption = Rect{inside.x + 1, inside.y, std::max(inside.w - 2, 0), 1};
  l.bar = l.titles.empty() ? Rect{} : MenuBarRect(f);
  const Rect& r = f.rect;
  const int top = l.titles.empty() ? 1 : 2;
  l.inside = Rect{r.x + 1, r.y + top, std::max(r.w - 2, 0), std::max(r.h - top - 1, 0)};
}

// The titles side by side on the menu bar from two cells in, each its
// caption with a blank either side; each drop-down's items on its rows,
// where the drop-down lies (DropdownIn).
void LayoutCache::placeMenus(const FormState& f) {
  FormLayout& l = layout_;
  const int n = Count(f);
  const Rect bar = MenuBarRect(f);
  for (int i = 1; i < n; ++i)
    if (const ControlDef* d = DefOf(f, i); d != nullptr && IsMenu(d->kind)) control(i).rect = Rect{};
  int x = f.rect.x + 2;
  for (int title : l.titles) {
    const Rect t{x, f.rect.y + 1, static_cast<int>(control(title).caption.text.size()) + 2, 1};
    control(title).rect = t;
    x += t.w;
  }
  Menu& bar_menu = l.bar_menu;
  bar_menu.rect = l.bar;
  std::size_t openable = 0;
  for (int title : l.titles) {
    if (!control(title).usable) continue;
    if (openable == bar_menu.entries.size()) bar_menu.entries.emplace_back();
    MenuEntry& e = bar_menu.entries[openable++];
    e.caption = control(title).caption;
    e.enabled = true;
    e.action = title;
  }
  bar_menu.entries.resize(openable);
  giveBack();
  dropdowns_.resize(l.titles.size());
  for (std::size_t t = 0; t < l.titles.size(); ++t) {
    Menu& dropdown = dropdowns_[t];
    FillDropdown(dropdown, f, l, l.titles[t]);
    const std::vector<MenuEntry>& items = dropdown.entries;
    for (std::size_t k = 0; k < items.size(); ++k)
      control(items[k].action).rect = dropdown.entryRect(static_cast<int>(k));
  }
  for (int i = 1; i < n; ++i) {
    const ControlDef* d = DefOf(f, i);
    if (d == nullptr || !IsMenu(d->kind)) continue;
    control(i).clip = d->kind == Kind::MenuTitle ? control(i).rect.intersect(bar) : control(i).rect;
    control(i).ink = control(i).clip;
  }
}

// Each control in its container's inside, clipped by it and by every
// container further out; containers come before what they hold.
void LayoutCache::placeControls(const FormState& f) {
  FormLayout& l = layout_;
  const int n = Count(f);
  if (n == 0) return;
  control(0).rect = control(0).clip = f.rect;
  reach_[0] = l.inside;
  for (int i = 1; i < n; ++i) {
    const ControlDef* d = DefOf(f, i);
    if (d == nullptr) continue;
    int c = ContainerOf(*d);
    if (c >= i) c = 0;
    if (!IsMenu(d->kind)) {
      const Rect inside = c == 0 ? l.inside : IsKind(f, c, Kind::Frame) ? Shrink(control(c).rect) : control(c).rect;
      control(i).rect = Rect{inside.x + d->left, inside.y + d->top, d->width, d->height};
      control(i).clip = control(i).rect.intersect(reach_[At(c)]);
    }
    const Rect& r = control(i).rect;
    reach_[At(i)] = (d->kind == Kind::Frame ? Shrink(r) : r).intersect(reach_[At(c)]);
  }
  for (int i = 0; i < n; ++i) placeInk(f, i);
  l.painted.clear();
  for (int i = 0; i < n; ++i) control(i).alone = false;
  for (int i = 1; i < n; ++i)
    if (const ControlDef* d = DefOf(f, i);
        d != nullptr && !IsMenu(d->kind) && control(i).shown && !control(i).clip.empty())
      l.painted.push_back(FormLayout::Painted{i, control(i).clip});
  for (std::size_t k = 0; k < l.painted.size(); ++k) {
    const Rect& clip = l.painted[k].clip;
    bool alone = true;
    for (std::size_t j = k + 1; j < l.painted.size() && alone; ++j) alone = !clip.meets(l.painted[j].clip);
    control(l.painted[k].index).alone = alone;
  }
}

// Where a change of control `i` can show (FormLayout::Control::ink).
void LayoutCache::placeInk(const FormState& f, int i) {
  if (IsKind(f, i, Kind::Label)) {
    placeLabelInk(i);
  } else {
    control(i).ink = control(i).clip;
  }
}

// ... of label `i`: the lines of its caption, within its clip.
void LayoutCache::placeLabelInk(int i) {
  const Caption& caption = control(i).caption;
  const Rect& r = control(i).rect;
  const bool one_line = LabelOneLine(caption, r);
  control(i).one_line = one_line;
  const Rect ink = one_line ? Rect{r.x, r.y, static_cast<int>(caption.text.size()), 1} : LabelInk(caption, r);
  control(i).ink = ink.intersect(control(i).clip);
}

// The cell of a scroll bar's thumb within the bar (-1 for anything else).
void LayoutCache::placeThumb(const FormState& f, int i) {
  control(i).thumb = IsKind(f, i, Kind::HScrollBar) ? ThumbAt(f, i, control(i).rect.w) : -1;
}

// What follows any change: the open menu (when `menus`) and the focus cell.
void LayoutCache::follow(const FormState& f, bool menus) {
  FormLayout& l = layout_;
  if (menus) giveBack();
  if (!menus) {
    // The open menu stays as it is.
  } else if (f.menu.mode == MenuMode::ControlMenu) {
    l.open = ControlMenuIn(f, l.screen);
  } else if (f.menu.mode == MenuMode::Open && TitleOnBar(f, l, f.menu.title)) {
    // The title's drop-down as placed with the menus, lent to the open menu
    // until it changes, lit where the menu is.
    const auto t = std::find(l.titles.begin(), l.titles.end(), f.menu.title) - l.titles.begin();
    lent_ = static_cast<int>(t);
    std::swap(l.open, dropdowns_[static_cast<std::size_t>(t)]);
    l.open.lit = f.menu.item;
  } else {
    // None, keeping the room the next one is filled into.
    l.open.control_menu = false;
    l.open.rect = Rect{};
    l.open.entries.clear();
    l.open.lit = -1;
  }
  l.focus = FormFocusCell(f, l);
  l.cursor = FormCursorCell(f, l);
}

const FormLayout& LayoutOf(const FormState& form, Size screen) { return form.layout.cache().refresh(form, screen); }

namespace impl {

const FormLayout& LayoutToPaint(const FormState& f, Size screen) { return f.layout.cache().refreshToPaint(f, screen); }

const FormLayout& CurrentLayout(const FormState& f) {
  LayoutCache& cache = f.layout.cache();
  return cache.refresh(f, cache.screen());
}

Point ButtonCaptionAt(const FormState& f, const FormLayout& l, int i) {
  const Rect& r = l.at(i).rect;
  const int len = static_cast<int>(l.at(i).caption.text.size());
  return Point{r.x + (r.w - len) / 2 + (f.pressed == i ? 1 : 0), r.y + (r.h - 1) / 2};
}

// The title's visible items top to bottom, each row as wide as the widest
// caption with a blank either side, in a box with a border.
void FillDropdown(Menu& m, const FormState& f, const FormLayout& l, int title) {
  m.control_menu = false;
  m.rect = Rect{};
  m.lit = -1;
  std::size_t count = 0;
  if (!TitleOnBar(f, l, title)) {
    m.entries.clear();
    return;
  }
  int widest = 0;
  for (int i = title + 1; i < Count(f); ++i) {
    const ControlDef* d = DefOf(f, i);
    if (d == nullptr || !IsItemOf(*d, title)) continue;
    if (count == m.entries.size()) m.entries.emplace_back();
    MenuEntry& e = m.entries[count++];
    e.caption = l.at(i).caption;
    e.enabled = l.at(i).usable;
    e.action = i;
    e.shortcut = {};
    widest = std::max(widest, static_cast<int>(e.caption.text.size()));
  }
  m.entries.resize(count);
  // One cell left of the title, so the items' text lines up under the
  // title's; kept on the screen as the control menu is.
  const Rect& t = l.at(title).rect;
  m.rect = PlaceMenu(t.x - 1, t.y, widest + 4, static_cast<int>(count) + 2, l.screen);
  if (f.menu.mode == MenuMode::Open && f.menu.title == title) m.lit = f.menu.item;
}

Menu DropdownIn(const FormState& f, const FormLayout& l, int title) {
  Menu m;
  FillDropdown(m, f, l, title);
  return m;
}

}  // namespace impl

// --- The fields one at a time. ----------------------------------------------

Rect InsideRect(const FormState& form) { return CurrentLayout(form).inside; }

Rect ControlRect(const FormState& form, int index) {
  if (index == 0) return form.rect;
  const FormLayout& l = CurrentLayout(form);
  return InRange(l, index) && DefOf(form, index) != nullptr ? l.at(index).rect : Rect{};
}

Rect ControlClip(const FormState& form, int index) {
  if (index == 0) return form.rect;
  const FormLayout& l = CurrentLayout(form);
  return InRange(l, index) && DefOf(form, index) != nullptr ? l.at(index).clip : Rect{};
}

Rect MenuTitleRect(const FormState& form, int title) {
  const FormLayout& l = CurrentLayout(form);
  return TitleOnBar(form, l, title) ? l.at(title).rect : Rect{};
}

Rect MenuItemRect(const FormState& form, int item, Size screen) {
  const FormLayout& l = LayoutOf(form, screen);
  return InRange(l, item) && IsKind(form, item, Kind::MenuItem) ? l.at(item).rect : Rect{};
}

Menu DropdownOf(const FormState& form, int title, Size screen) {
  return DropdownIn(form, LayoutOf(form, screen), title);
}

const Menu& OpenMenuOf(const FormState& form, Size screen) { return LayoutOf(form, screen).open; }

const Menu& MenuBarOf(const FormState& form, Size screen) { return LayoutOf(form, screen).bar_menu; }

}  // namespace forms
