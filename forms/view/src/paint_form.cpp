// SPDX-License-Identifier: MIT
// Painting a form: its border and title row, the menu bar, the menus that
// drop down over it and the icon.
#include "view_impl.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace forms {

using namespace impl;

namespace {

// A menu title or a menu's entry in `r`, highlighted or not, dimmed when
// disabled, its caption one cell in; all within `clip`. Gives the colours
// it was drawn in.
Colours PaintMenuEntry(Screen& s, const Caption& caption, const Rect& r, bool lit, bool enabled, const Rect& clip) {
  Colours c = lit ? kMenuHighlight : kMenu;
  if (!enabled) c.fg = kDisabledFg;
  const Rect on = r.intersect(clip).intersect(s.area());
  for (int y = on.y; y < on.y + on.h; ++y)
    DrawLine(s, y, on.x, on.x + on.w, y == r.y ? r.x + 1 : on.x + on.w, y == r.y ? std::string_view(caption.text) : "",
             enabled ? caption.access : -1, c);
  return c;
}

void PaintMenuBar(Screen& s, const FormState& f, const FormLayout& l) {
  const Rect bar = l.bar.intersect(f.rect);
  // Blanks between the titles, unless a title covers all that is drawn
  // (one lit or let go).
  bool covered = false;
  for (int i : l.titles) covered = covered || l.at(i).rect.covers(s.area());
  if (!covered) s.fill(bar, MakeCell(' ', kMenu));
  for (int i : l.titles) {
    const FormLayout::Control& title = l.at(i);
    PaintMenuEntry(s, title.caption, title.rect, f.menu.mode != MenuMode::Closed && f.menu.title == i, title.usable,
                   bar);
  }
}

}  // namespace

namespace impl {

Rect TitleCaptionAt(const FormState& f, const FormLayout& l) {
  const int len = static_cast<int>(l.at(0).caption.text.size()) + 2;
  return Rect{l.caption.x + std::max((l.caption.w - len) / 2, 0), f.rect.y, len, 1};
}

// A minimized form: a box with its caption, the caption lit while it has
// the input.
void PaintIcon(Screen& s, const FormState& f, const FormLayout& l, bool active) {
  const Rect& r = f.rect;
  if (r.empty() || !Meets(s, r)) return;
  const Colours c = FormColours(f);
  s.fill(r, MakeCell(' ', c));
  DrawBox(s, r, c, r, f.tracking != Tracking::None ? kDouble : kSingle);
  // The title plainly: no access key highlighted.
  const Rect& at = l.icon_caption;
  s.text(at.x, at.y, l.at(0).caption.text, active ? kActiveTitle.fg : c.fg, active ? kActiveTitle.bg : c.bg, at);
}

void PaintMenu(Screen& s, const Menu& m) {
  if (!Meets(s, m.rect)) return;
  // The border and the entries' rows cover the box: blanks only where it
  // has no entries.
  if (m.count() < m.rect.h - 2) s.fill(m.rect, MakeCell(' ', kMenu));
  DrawBox(s, m.rect, kMenu, s.area());
  for (int k = 0; k < m.count(); ++k) {
    const MenuEntry& e = m.entry(k);
    const Rect r = m.entryRect(k);
    const Colours c = PaintMenuEntry(s, e.caption, r, k == m.lit, e.enabled, r);
    if (!e.shortcut.empty())
      s.text(r.x + r.w - 1 - static_cast<int>(e.shortcut.size()), r.y, e.shortcut, c.fg, c.bg, r);
  }
}

// The form without its controls: the border, the title row, the menu bar.
void PaintWindow(Screen& s, const FormState& f, const FormLayout& l, bool active) {
  const Rect& r = f.rect;
  if (r.empty() || !Meets(s, r)) return;
  const Colours c = FormColours(f);
  // Blanks show only in the inside: the border draws every cell of its rows
  // and columns, and the menu bar all of its row within them.
  const bool bordered = r.w >= 2 && r.h >= 2;
  s.fill(bordered ? l.inside : r, MakeCell(' ', c));
  // Within the inside there is nothing else; within the menu bar, the bar.
  if (l.inside.covers(s.area())) return;
  if (!l.bar.empty() && l.bar.covers(s.area())) {
    PaintMenuBar(s, f, l);
    return;
  }
  // A move or size in progress shows as a double border.
  DrawBox(s, r, c, r, f.tracking != Tracking::None ? kDouble : kSingle);
  // Title row, unless it lies outside the drawing area.
  if (Meets(s, Rect{r.x, r.y, r.w, 1})) {
    if (!l.box.empty()) {
      s.put(l.box.x, r.y, MakeCell('[', c), r);
      s.put(l.box.x + 1, r.y, MakeCell(glyph::kSquare, c), r);
      s.put(l.box.x + 2, r.y, MakeCell(']', c), r);
    }
    if (!l.minimize.empty()) s.put(l.minimize.x, l.minimize.y, MakeCell(glyph::kTriangleDown, c), r);
    // The maximize button shows what it will do: maximize, or restore.
    if (!l.maximize.empty())
      s.put(l.maximize.x, l.maximize.y,
            MakeCell(f.window == WindowState::Maximized ? glyph::kUpDown : glyph::kTriangleUp, c), r);
    const Caption& title = l.at(0).caption;
    if (!title.text.empty()) {
      const Rect at = TitleCaptionAt(f, l);
      const Colours tc = active ? kActiveTitle : c;
      const Rect clip = l.caption.intersect(r);
      s.put(at.x, r.y, MakeCell(' ', tc), clip);
      DrawCaption(s, at.x + 1, r.y, title, tc, clip);
      s.put(at.x + at.w - 1, r.y, MakeCell(' ', tc), clip);
    }
  }
  if (!l.bar.empty() && Meets(s, l.bar)) PaintMenuBar(s, f, l);
}

}  // namespace impl

}  // namespace forms
