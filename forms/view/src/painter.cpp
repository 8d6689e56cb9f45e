// SPDX-License-Identifier: MIT
// Painting a scene: the walk over its layers, bottom to top, within the
// areas painted; Paint, which draws a whole scene; and the incremental
// painter, which paints scene after scene, each time only within the
// rectangles where the picture may differ from the one it painted last.
#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "view_impl.h"

namespace forms {

using namespace impl;

namespace {

bool Drawn(const FormState* f) { return f != nullptr && f->visible; }

// Where a form shows its caption: the title row, or the whole icon.
Rect TitleArea(const FormState& f) {
  const Rect& r = f.rect;
  return f.window == WindowState::Minimized ? r : Rect{r.x, r.y, r.w, 1};
}

// Where it shows whether it has the input: its caption's cells, lit or not.
Rect ActiveArea(const FormState& f, const FormLayout& l) {
  if (f.window == WindowState::Minimized) return l.icon_caption.intersect(f.rect);
  if (l.at(0).caption.text.empty()) return Rect{};
  return TitleCaptionAt(f, l).intersect(l.caption).intersect(f.rect);
}

// What tells the painter which cells of a control a change redraws, from
// its layout `c` into `d`. How its caption changes the layout tells
// (FormLayout::Control::changed).
template <typename Drawn>
void Remember(const FormLayout::Control& c, Drawn& d) {
  d.ink = c.ink;
  d.thumb = c.thumb;
  d.one_line = c.one_line;
}

// ... of every control of `layout`.
template <typename Drawn>
void RememberAll(const FormLayout& layout, std::vector<Drawn>& drawn) {
  drawn.resize(layout.controls.size());
  for (std::size_t i = 0; i < drawn.size(); ++i) Remember(layout.controls[i], drawn[i]);
}

// A message box's texts kept in one string, each after its length.
void AppendText(std::string& kept, std::string_view text) {
  const std::size_t n = text.size();
  kept.append(reinterpret_cast<const char*>(&n), sizeof n);
  kept.append(text);
}

// Whether `box` has the title and lines kept in `kept`.
bool SameText(const MessageBoxState& box, std::string_view kept) {
  const auto take = [&](std::string_view text) {
    std::size_t n = 0;
    if (kept.size() < sizeof n) return false;
    std::memcpy(&n, kept.data(), sizeof n);
    kept.remove_prefix(sizeof n);
    if (n != text.size() || kept.substr(0, n) != text) return false;
    kept.remove_prefix(n);
    return true;
  };
  if (!take(box.title)) return false;
  for (const std::string& line : box.lines)
    if (!take(line)) return false;
  return kept.empty();
}

// The rectangle from (x0, y0) to one before (x1, y1) and `d` neither meet
// nor touch: a row or column lies between them.
bool Apart(int x0, int y0, int x1, int y1, const Rect& d) {
  return x0 > d.x + d.w || d.x > x1 || y0 > d.y + d.h || d.y > y1;
}

// The forms drawn in `scene` are those last painted, in the same order.
template <typename Snapshot>
bool SameForms(const Scene& scene, const std::vector<Snapshot>& painted) {
  std::size_t k = 0;
  for (const FormState* f : scene.forms) {
    if (!Drawn(f)) continue;
    if (k == painted.size() || painted[k].window.def != f->def || painted[k].controls != f->controls.size())
      return false;
    ++k;
  }
  return k == painted.size();
}

}  // namespace

// Damage on the screen; a rectangle that overlaps one already there so much
// that their union costs no more than both is merged into it. Every
// rectangle in the damage is non-empty. `r` comes by value, as merge's does,
// so that the callers that make it keep none in memory (nor a stack guard).
void Painter::add(Rect r, int owner) {
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.w, size_.cols), y1 = std::min(r.y + r.h, size_.rows);
  if (x1 <= x0 || y1 <= y0) return;
  // Rectangles apart, with a row or column between them, never merge: their
  // union holds that gap besides both. Most damage lies apart from the rest
  // (a thumb, a readout, another control): the first that does not is
  // looked for before any merging.
  const Rect* const damage = damage_.data();
  const std::size_t n = damage_.size();
  std::size_t i = 0;
  while (i < n && Apart(x0, y0, x1, y1, damage[i])) ++i;
  if (i == n) {
    damage_.push_back(Rect{x0, y0, x1 - x0, y1 - y0});
    owners_.push_back(owner);
    return;
  }
  merge(i, Rect{x0, y0, x1 - x0, y1 - y0}, owner);
}

// Adds `on` to the damage, merging it with rectangle `i` and any others
// from there on that it meets or touches. `on` comes by value, so that add,
// which makes it, keeps nothing of its own in memory for it.
void Painter::merge(std::size_t i, Rect on, int owner) {
  constexpr std::size_t kNone = ~std::size_t{0};
  int x0 = on.x, y0 = on.y, x1 = on.x + on.w, y1 = on.y + on.h;
  // Where `on` lies in the damage once merged into a rectangle of it.
  std::size_t at = kNone;
  Rect* const damage = damage_.data();
  int* const owners = owners_.data();
  std::size_t n = damage_.size();
  for (; i < n; ++i) {
    if (i == at) continue;
    const Rect& d = damage[i];
    if (Apart(x0, y0, x1, y1, d)) continue;
    const int dx1 = d.x + d.w, dy1 = d.y + d.h;
    const int ux0 = std::min(d.x, x0), uy0 = std::min(d.y, y0), ux1 = std::max(dx1, x1), uy1 = std::max(dy1, y1);
    const long long cells = static_cast<long long>(ux1 - ux0) * (uy1 - uy0);
    const long long was = static_cast<long long>(d.w) * d.h;
    if (cells > was + static_cast<long long>(x1 - x0) * (y1 - y0)) continue;
    const Rect u{ux0, uy0, ux1 - ux0, uy1 - uy0};
    const int merged = owners[i] == owner ? owner : -1;
    if (at == kNone) {
      // Within a rectangle already there (a marker in its option's row):
      // nothing else can merge now that did not before.
      damage[i] = u;
      owners[i] = merged;
      if (cells == was) return;
      at = i;
    } else {
      damage[at] = u;
      owners[at] = merged;
      damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(i));
      owners_.erase(owners_.begin() + static_cast<std::ptrdiff_t>(i));
      --n;
      if (i < at) --at;
    }
    x0 = ux0;
    y0 = uy0;
    x1 = ux1;
    y1 = uy1;
    owner = merged;
    i = ~std::size_t{0};  // from the first again, after ++i
  }
  if (at == kNone) {
    damage_.push_back(Rect{x0, y0, x1 - x0, y1 - y0});
    owners_.push_back(owner);
  }
}

// Where the menus of form `f` draw with its window as `w`: the menu bar
// while a title is highlighted, and `menu`, its open drop-down or control
// menu.
void Painter::addMenus(const FormState& f, const FormShell& w, const Rect& menu) {
  if (w.menu.mode == MenuMode::Closed) return;
  if (OnMenuBar(f, w.menu.title)) add(MenuBarRect(w).intersect(w.rect));
  add(menu);
}

// A control draws within its clip alone, whatever its state.
void Painter::addControl(const FormState& f, const FormLayout& layout, int i) {
  if (const ControlDef* d = DefOf(f, i); d != nullptr && !IsMenu(d->kind)) add(layout.at(i).clip);
}

// Adds where form `k` may look different from when it was last painted, and
// remembers it as it is now.
void Painter::compareForm(std::size_t k, const FormState& now, bool active_changed) {
  Snapshot& was = forms_[k];
  const FormShell& then = was.window;
  const FormLayout& layout = *layouts_[k];
  const bool moved = now.rect != then.rect || now.window != then.window || now.tracking != then.tracking;
  if (moved) {
    // Everything the form draws lies within its rectangle and its menus.
    add(then.rect);
    addMenus(now, then, was.menu);
    add(now.rect);
    addMenus(now, now, layout.open.rect);
    RememberAll(layout, was.drawn);
  } else {
    if (active_changed) add(ActiveArea(now, layout));
    if (now.focus != then.focus) {
      addFocus(k, now, layout, then.focus);
      addFocus(k, now, layout, now.focus);
    }
    if (now.pressed != then.pressed) {
      addControl(now, layout, then.pressed);
      addControl(now, layout, now.pressed);
    }
    if (now.drag != then.drag) {
      // A dragged thumb is drawn where the drag holds it.
      addThumb(k, layout, then.drag.bar, was);
      addThumb(k, layout, now.drag.bar, was);
    }
    if (!(now.menu == then.menu)) {
      // The titles whose highlight changed, and the old and new menus.
      const auto lit = [](const MenuState& m, int title) { return m.mode != MenuMode::Closed && m.title == title; };
      for (const int t : {then.menu.title, now.menu.title})
        if (lit(then.menu, t) != lit(now.menu, t) && IsKind(now, t, Kind::MenuTitle) && layout.at(t).shown)
          add(layout.at(t).rect.intersect(MenuBarRect(now)).intersect(now.rect));
      if (!was.menu.empty()) add(was.menu);
      if (!layout.open.rect.empty()) add(layout.open.rect);
    }
    // The controls changed since: all of them, when these are not the states
    // last painted.
    const ControlStates& states = now.controls;
    const std::uint64_t seen = was.states == states.id() ? was.seen : 0;
    if (states.latest() > seen) {
      const auto changed = [&](std::size_t i) {
        const ControlDef* d = states[i].def;
        if (d == nullptr) {
          // The form's caption.
          add(TitleArea(now));
        } else if (IsMenu(d->kind)) {
          // A menu's captions place its titles and size its drop-downs: the
          // old drop-down as it lay, and the new one.
          if (!layout.bar.empty()) add(layout.bar.intersect(now.rect));
          addMenus(now, then, was.menu);
          addMenus(now, now, layout.open.rect);
        } else {
          addChange(k, now, layout, static_cast<int>(i), seen, was.drawn[i]);
        }
      };
      if (seen == layout.changed_after) {
        // The layout, worked out for these states since, found them.
        for (const int i : layout.changed) changed(static_cast<std::size_t>(i));
      } else {
        const std::size_t n = states.size();
        for (std::size_t i = states.changedAfter(seen); i < n; i = states.changedAfter(seen, i + 1)) changed(i);
      }
    }
  }
  was.window = now;
  was.states = now.controls.id();
  was.seen = now.controls.latest();
  was.menu = layout.open.rect;
}

// Where the focus shows on control `i` of form `k`, as it comes or goes: a
// scroll bar's arrows and thumb, an option button's caption (its marker
// when it has none), a command button's caption; all of anything else.
// The bar's and the option's are taken as the row they lie on, as far as
// they reach: a few cells more to paint and compare cost less than a
// rectangle more.
void Painter::addFocus(std::size_t k, const FormState& f, const FormLayout& layout, int i) {
  const ControlDef* d = DefOf(f, i);
  if (d == nullptr || IsMenu(d->kind)) return;
  const FormLayout::Control& c = layout.at(i);
  const Rect& r = c.rect;
  const int owner = ownerOf(k, i);
  const auto put = [&](const Rect& a) { add(a.intersect(c.clip), owner); };
  switch (d->kind) {
    case Kind::HScrollBar: put(Rect{r.x, r.y, r.w, 1}); break;
    case Kind::OptionButton:
      put(Rect{r.x, r.y, c.caption.text.empty() ? 3 : 4 + static_cast<int>(c.caption.text.size()), 1});
      break;
    case Kind::CommandButton: {
      const Point at = ButtonCaptionAt(f, layout, i);
      put(Rect{at.x, at.y, static_cast<int>(c.caption.text.size()), 1});
      break;
    }
    default: put(c.clip); break;
  }
}

// Where scroll bar `i` of form `k` drew its thumb and draws it now, from
// how the form was last painted, `was`, which it brings up to date.
void Painter::addThumb(std::size_t k, const FormLayout& layout, int i, Snapshot& was) {
  if (i <= 0 || !layout.has(i)) return;
  const FormLayout::Control& c = layout.at(i);
  DrawnControl& d = was.drawn[static_cast<std::size_t>(i)];
  if (c.thumb == d.thumb) return;
  const int owner = ownerOf(k, i);
  for (const int t : {d.thumb, c.thumb})
    if (t > 0) add(Rect{c.rect.x + t, c.rect.y, 1, 1}.intersect(c.clip), owner);
  d.thumb = c.thumb;
}

// Where a change of control `i`'s state shows, from `was`, how it was last
// painted when its states' latest change was `seen` (0 when these are not
// the states last painted), which it then brings up to date. A control's
// colours and whether it is enabled never change: its value, range and
// caption do.
void Painter::addChange(std::size_t k, const FormState& f, const FormLayout& layout, int i, std::uint64_t seen,
                        DrawnControl& was) {
  const FormLayout::Control& c = layout.at(i);
  const Rect& r = c.rect;
  // What it adds shows this control's change alone: on the top-most form,
  // it is painted from the control.
  const int owner = ownerOf(k, i);
  const auto put = [&](const Rect& a) { add(a, owner); };
  const auto cell = [&](int x) { put(Rect{x, r.y, 1, 1}.intersect(c.clip)); };
  // The caption as painted: the same as now, or told apart from it by the
  // layout (in some characters, the access key or the length), or not
  // known.
  const FormLayout::Control::CaptionChange& change = c.changed;
  const bool same = seen != 0 && change.held <= seen;
  const bool told = seen != 0 && change.since <= seen;
  const auto same_caption = [&] {
    return same || (told && change.first == change.last && !change.access_moved && !change.resized);
  };
  switch (StateOf(f, i).def->kind) {
    case Kind::HScrollBar:
      // Only the thumb follows the value and the range: its old and new
      // cells, one rectangle when side by side (a step of the value).
      if (c.thumb != was.thumb) {
        if (was.thumb > 0 && c.thumb > 0 && (c.thumb == was.thumb + 1 || c.thumb + 1 == was.thumb)) {
          put(Rect{r.x + std::min(c.thumb, was.thumb), r.y, 2, 1}.intersect(c.clip));
          break;
        }
        if (was.thumb > 0) cell(r.x + was.thumb);
        if (c.thumb > 0) cell(r.x + c.thumb);
      }
      break;
    case Kind::OptionButton:
      // The marker between "(" and ")" shows the value.
      if (same_caption()) cell(r.x + 1);
      else put(c.ink);
      break;
    case Kind::Label:
      // A line that fits is written as it stands from the label's left, with
      // blanks after it: only the characters that differ change.
      if (c.one_line && was.one_line && (same || (told && !change.access_moved))) {
        if (!same && change.first < change.last)
          put(Rect{r.x + change.first, r.y, change.last - change.first, 1}.intersect(c.clip));
      } else {
        put(was.ink);
        if (c.ink != was.ink) put(c.ink);
      }
      break;
    default:
      if (!same_caption()) put(c.ink);
      break;
  }
  Remember(c, was);
}

bool Painter::paint(const Scene& scene, Screen& screen) {
  const Rect whole{0, 0, screen.cols(), screen.rows()};
  damage_.clear();
  owners_.clear();
  layouts_.clear();
  for (const FormState* f : scene.forms)
    if (Drawn(f)) layouts_.push_back(&LayoutToPaint(*f, screen.size()));
  // The message box's OK has the focus while it is open; else the top-most
  // form's focus.
  // The message box is laid out once for the whole paint.
  const Rect box_at = scene.box != nullptr ? BoxLayout(*scene.box, screen.size()) : Rect{};
  if (scene.box != nullptr) {
    const Rect& r = box_at;
    const Point ok = BoxOkOn(BoxButtonIn(r), scene.box->ok_pressed);
    const Rect on = Shrink(r).intersect(whole);
    focus_ = on.contains(ok.x, ok.y) ? std::optional<Point>(ok) : std::nullopt;
    cursor_ = focus_;
    if (const Rect seen = r.intersect(whole); !cursor_ && !seen.empty()) cursor_ = Point{seen.x, seen.y};
  } else {
    focus_ = layouts_.empty() ? std::nullopt : layouts_.back()->focus;
    cursor_ = layouts_.empty() ? std::nullopt : layouts_.back()->cursor;
  }
  // Nothing that has the input is on the screen: its top-left cell.
  if (!cursor_ && !whole.empty()) cursor_ = Point{0, 0};
  // The top-most form has the input unless a message box holds it.
  const FormState* top = nullptr;
  for (const FormState* f : scene.forms)
    if (Drawn(f)) top = f;
  owner_form_ = -1;
  bool opened = false;  // the message box opened
  full_ = !painted_ || size_ != screen.size() || !SameForms(scene, forms_);
  if (full_) {
    record(scene, screen.size());
    box_at_ = box_at;
    if (!whole.empty()) add(whole);
  } else {
    const MessageBoxState* box = scene.box;
    const bool box_toggled = (box != nullptr) != box_shown_;
    // A control's own change on the top-most form is painted from the
    // control while nothing lies over it: no message box (and no open
    // menu, which paintOwnChanges looks at).
    owner_form_ = box == nullptr && !box_toggled ? static_cast<int>(layouts_.size()) - 1 : -1;
    std::size_t k = 0;
    for (const FormState* f : scene.forms)
      if (Drawn(f)) {
        compareForm(k, *f, box_toggled && f == top);
        ++k;
      }
    if (!(scene.note == note_)) {
      add(NoteRect(note_, size_));
      add(NoteRect(scene.note, size_));
      note_ = scene.note;
    }
    const bool same_text = box != nullptr && box_shown_ && SameText(*box, box_text_);
    if (box_toggled || (box != nullptr && (!same_text || box->ok_pressed != box_pressed_))) {
      if (same_text) {
        add(BoxButtonIn(box_at));
        box_pressed_ = box->ok_pressed;
      } else {
        if (box_shown_) add(BoxFootprint(box_at_));
        // A box that opens over the forms: its shadow only dims what lies
        // under it, which the screen shows already where nothing else
        // changed (see below).
        if (box != nullptr) add(box_shown_ ? BoxFootprint(box_at) : box_at);
        opened = box != nullptr && !box_shown_;
        recordBox(box);
        box_at_ = box_at;
      }
    }
  }
  // The opened box's shadow dims what the screen shows under it: where that
  // changes since the last paint (which had no box), it is damage painted
  // again below with the box's shadow over it, dimmed once more to the same
  // colours. Each strip is damage once dimmed: the column right of the
  // box's rows and the row below it with the corner (the one cell each
  // adds, that the shadow leaves as it was, is unchanged), so that the box
  // and its shadow are one rectangle again.
  const Rect& r = box_at;
  if (opened) {
    for (const Rect& strip : {Rect{r.x + r.w, r.y + 1, 1, r.h}, Rect{r.x + 1, r.y + r.h, r.w, 1}}) {
      screen.setArea(strip);
      PaintBox(screen, *scene.box, r);
    }
  }
  if (damage_.empty() && !opened) return false;
  if (!damage_.empty() && !(owner_form_ >= 0 && paintOwnChanges(*top, screen))) {
    // Everything is painted again within each rectangle, so whatever lies
    // over a change (a later control, a menu, another form, the message
    // box) comes out on top as before.
    PaintWithin(scene, screen, damage_, layouts_, box_at, memory_);
  }
  if (opened) {
    // As the strips are added, the box's rectangle becomes its footprint
    // when nothing else in the damage meets or touches that: so at once.
    const Rect on = r.intersect(whole), foot = BoxFootprint(r).intersect(whole);
    std::size_t k = 0;
    while (k < damage_.size() && !(damage_[k] == on)) ++k;
    bool apart = k < damage_.size();
    for (std::size_t j = 0; j < damage_.size() && apart; ++j) {
      const Rect& d = damage_[j];
      apart = j == k || Apart(foot.x, foot.y, foot.x + foot.w, foot.y + foot.h, d);
    }
    if (apart) {
      damage_[k] = foot;
      owners_[k] = -1;
    } else {
      add(Rect{r.x + r.w, r.y, 1, r.h});
      add(Rect{r.x, r.y + r.h, r.w + 1, 1});
    }
  }
  screen.setArea(whole);
  return true;
}

// When every rectangle of the damage shows the change of one control of
// the top-most form `top`, lies within it and meets no control painted
// after it, and no menu is open: paints each from its control alone, as
// the walk over the layers would, without the walk. Most changes (a value,
// a readout) are such. False, painting nothing, when the damage is not.
bool Painter::paintOwnChanges(const FormState& top, Screen& screen) {
  if (top.window == WindowState::Minimized) return false;
  for (const FormLayout* l : layouts_)
    if (!l->open.rect.empty()) return false;
  const FormLayout& layout = *layouts_.back();
  const std::size_t n = damage_.size();
  const Rect* const damage = damage_.data();
  const int* const owners = owners_.data();
  for (std::size_t k = 0; k < n; ++k) {
    const Rect& d = damage[k];
    if (owners[k] <= 0) return false;
    const FormLayout::Control& c = layout.at(owners[k]);
    const Rect& clip = c.clip;
    if (!c.alone || d.x < clip.x || d.y < clip.y || d.x + d.w > clip.x + clip.w || d.y + d.h > clip.y + clip.h)
      return false;
  }
  for (std::size_t k = 0; k < n; ++k) {
    // A readout's characters and a thumb's cells are written as they lie.
    if (PaintRun(screen, top, layout, owners[k], damage[k])) continue;
    screen.setArea(damage[k]);
    PaintControl(screen, top, layout, owners[k]);
  }
  return true;
}

void Painter::record(const Scene& scene, Size size) {
  painted_ = true;
  // Room for the damage of most frames and the texts of most message boxes,
  // taken once.
  if (damage_.capacity() < 16) {
    damage_.reserve(16);
    owners_.reserve(16);
    box_text_.reserve(1024);
  }
  size_ = size;
  forms_.clear();
  std::size_t k = 0;
  for (const FormState* f : scene.forms)
    if (Drawn(f)) {
      const FormLayout& layout = *layouts_[k++];
      forms_.push_back(Snapshot{*f, f->controls.size(), f->controls.id(), f->controls.latest(), layout.open.rect, {}});
      RememberAll(layout, forms_.back().drawn);
    }
  recordBox(scene.box);
  note_ = scene.note;
}

void Painter::recordBox(const MessageBoxState* box) {
  box_shown_ = box != nullptr;
  if (box == nullptr) return;
  box_text_.clear();
  AppendText(box_text_, box->title);
  for (const std::string& line : box->lines) AppendText(box_text_, line);
  box_pressed_ = box->ok_pressed;
}

namespace impl {

namespace {

using Layer = PaintMemory::Layer;

// Adds the cells of `a` outside `r`, which meets it, as up to four
// rectangles: the rows above and below `r`, and left and right of it on its
// rows.
void AddOutside(const Rect& a, const Rect& r, std::vector<Rect>& out) {
  const Rect in = a.intersect(r);
  const Rect parts[] = {
      Rect{a.x, a.y, a.w, in.y - a.y},
      Rect{a.x, in.y + in.h, a.w, a.y + a.h - (in.y + in.h)},
      Rect{a.x, in.y, in.x - a.x, in.h},
      Rect{in.x + in.w, in.y, a.x + a.w - (in.x + in.w), in.h},
  };
  for (const Rect& p : parts)
    if (!p.empty()) out.push_back(p);
}

void PaintLayer(Screen& screen, const Scene& scene, const Layer& l) {
  switch (l.what) {
    case Layer::What::Desktop:
      screen.fill(screen.area(), MakeCell(glyph::kLightShade, kDesktop));
      if (!scene.note.text.empty()) screen.text(0, scene.note.row, scene.note.text, kDesktop.fg, kDesktop.bg);
      break;
    case Layer::What::Window:
      if (l.form->window == WindowState::Minimized) {
        PaintIcon(screen, *l.form, *l.layout, l.active);
      } else {
        PaintWindow(screen, *l.form, *l.layout, l.active);
      }
      break;
    case Layer::What::Menu: PaintMenu(screen, l.layout->open); break;
    case Layer::What::Box: PaintBox(screen, *scene.box, l.solid); break;
  }
}

// Whether two rectangles, neither of them empty, share a cell. The areas
// painted, the layers' reaches and the clips of the controls painted are
// never empty.
bool Overlap(const Rect& a, const Rect& b) {
  return b.x < a.x + a.w && a.x < b.x + b.w && b.y < a.y + a.h && a.y < b.y + b.h;
}

// Where painting an area starts: a layer, from the layer itself or from the
// bottom-most of its controls that `over` lists. When `listed`, the controls
// over that layer which meet the area are the ones in `over`, top-most
// first, and no other.
struct Floor {
  std::size_t layer = 0;
  bool control = false;  // starts at a control, over the layer
  bool listed = false;
};

// The top-most layer or control that covers all of `area`: everything below
// would be painted over. A layer that reaches over all of the area but
// covers only some of it (the box, over its shadow) is where the part it
// covers starts: `area` becomes that part, and the rest goes to `pending`
// to be painted as an area of its own. The controls looked at on the way
// that meet the area go to `over`.
Floor FloorOf(std::span<const Layer> layers, Rect& area, std::vector<Rect>& pending, std::vector<std::size_t>& over) {
  for (std::size_t k = layers.size(); k-- > 1;) {
    const Layer& l = layers[k];
    if (!Overlap(l.reach, area)) continue;
    if (!l.controls.empty() && l.layout->inside.covers(area)) {
      // A window's solid holds its inside: the floor is here, on a control
      // or on the window itself.
      over.clear();
      if (over.capacity() < l.controls.size()) over.reserve(l.controls.size());  // at once, the first time
      for (std::size_t c = l.controls.size(); c-- > 0;) {
        const Rect& clip = l.controls[c].clip;
        if (!Overlap(clip, area)) continue;
        over.push_back(c);
        if (clip.covers(area)) return Floor{k, true, true};
      }
      return Floor{k, false, true};
    }
    if (l.solid.covers(area)) return Floor{k, false, false};
    if (l.reach.covers(area) && l.solid.meets(area)) {
      AddOutside(area, l.solid, pending);
      area = area.intersect(l.solid);
      return Floor{k, false, false};
    }
  }
  return Floor{};
}

}  // namespace

void PaintWithin(const Scene& scene, Screen& screen, std::span<const Rect> areas,
                 std::span<const FormLayout* const> layouts, const Rect& box, PaintMemory& memory) {
  const Rect whole{0, 0, screen.cols(), screen.rows()};
  // The layers, bottom to top.
  std::vector<Layer>& layers = memory.layers;
  layers.clear();
  // Room for every layer the scene can have, the first time: the desktop,
  // each form and its menu, the box.
  if (const std::size_t most = std::max<std::size_t>(8, 2 * scene.forms.size() + 2); layers.capacity() < most)
    layers.reserve(most);
  layers.push_back(Layer{Layer::What::Desktop, nullptr, nullptr, false, whole, whole, {}});
  // The top-most form is the active one, unless a message box holds the input.
  const FormState* active = nullptr;
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible) active = f;
  if (scene.box != nullptr) active = nullptr;
  std::size_t drawn = 0;  // counts the forms drawn
  for (const FormState* f : scene.forms) {
    if (f == nullptr || !f->visible) continue;
    const FormLayout* layout = layouts[drawn++];
    // Everything a form draws lies within its rectangle; each control within
    // its clip, all within the inside of a window that is not minimized.
    const std::span<const FormLayout::Painted> controls = f->window == WindowState::Minimized
                                                              ? std::span<const FormLayout::Painted>()
                                                              : layout->painted;
    if (!f->rect.empty())
      layers.push_back(Layer{Layer::What::Window, f, layout, f == active, f->rect, f->rect, controls});
  }
  // The open menus lie over every form.
  drawn = 0;
  for (const FormState* f : scene.forms) {
    if (f == nullptr || !f->visible) continue;
    const FormLayout* layout = layouts[drawn++];
    const Rect& m = layout->open.rect;
    if (!m.empty()) layers.push_back(Layer{Layer::What::Menu, f, layout, false, m, m, {}});
  }
  if (scene.box != nullptr) {
    layers.push_back(Layer{Layer::What::Box, nullptr, nullptr, false, BoxFootprint(box), box, {}});
  }
  const std::span<const Layer> all(layers);
  std::vector<Rect>& pending = memory.pending;
  std::vector<std::size_t>& over = memory.over;
  // Room for the areas the outside of a box adds, the first time.
  if (pending.capacity() < areas.size() + 16) pending.reserve(areas.size() + 16);
  pending.assign(areas.begin(), areas.end());
  while (!pending.empty()) {
    Rect area = pending.back();
    pending.pop_back();
    if (area.empty()) continue;
    const Floor floor = FloorOf(all, area, pending, over);
    screen.setArea(area);
    std::size_t k = floor.layer;
    if (floor.listed) {
      // The controls FloorOf found over the area, bottom to top, over the
      // layer unless one of them covers it all.
      const Layer& l = all[k];
      if (!floor.control) PaintLayer(screen, scene, l);
      for (std::size_t c = over.size(); c-- > 0;) PaintControl(screen, *l.form, *l.layout, l.controls[over[c]].index);
      ++k;
    }
    for (; k < all.size(); ++k) {
      const Layer& l = all[k];
      if (!Overlap(l.reach, area)) continue;
      PaintLayer(screen, scene, l);
      if (l.controls.empty() || !l.layout->inside.meets(area)) continue;
      for (const FormLayout::Painted& c : l.controls)
        if (Overlap(c.clip, area)) PaintControl(screen, *l.form, *l.layout, c.index);
    }
  }
}

}  // namespace impl

void Paint(const Scene& scene, Screen& screen) {
  const Rect area = screen.area();
  std::vector<const FormLayout*> layouts;
  for (const FormState* f : scene.forms)
    if (Drawn(f)) layouts.push_back(&LayoutOf(*f, screen.size()));
  PaintMemory memory;
  const Rect box = scene.box != nullptr ? BoxLayout(*scene.box, screen.size()) : Rect{};
  PaintWithin(scene, screen, std::span<const Rect>(&area, 1), layouts, box, memory);
  screen.setArea(area);
}

}  // namespace forms
