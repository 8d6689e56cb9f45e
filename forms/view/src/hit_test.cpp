// SPDX-License-Identifier: MIT
// Hit testing: what lies under a screen cell, top-most first.
#include "view_impl.h"

namespace forms {

using namespace impl;

namespace {

// Offsets count from the bar's unclipped left end, the same base as the thumb's. In a bar 10 wide
// with its thumb at 4, offsets 0 and 9 are the arrows, 1 to 3 page left and 5 to 8 page right.
Hit HitScrollBar(const FormLayout& l, int i, int x) {
  const Rect& r = l.at(i).rect;
  const int off = x - r.x;
  if (off == 0) return Hit{HitPart::ScrollLeftArrow, i};
  if (off == r.w - 1) return Hit{HitPart::ScrollRightArrow, i};
  const int thumb = l.at(i).thumb;
  if (off == thumb) return Hit{HitPart::ScrollThumb, i};
  return Hit{off < thumb ? HitPart::ScrollPageLeft : HitPart::ScrollPageRight, i};
}

// The caller has already found (x, y) within the form's rectangle, so a cell that matches nothing
// more specific is the form's inside.
Hit HitForm(const FormState& f, const FormLayout& l, int x, int y) {
  const Rect& r = f.rect;
  if (f.window == WindowState::Minimized) return Hit{HitPart::Icon, 0};
  std::uint8_t edges = kEdgeNone;
  if (x == r.x) edges |= kEdgeLeft;
  if (x == r.x + r.w - 1) edges |= kEdgeRight;
  if (y == r.y) edges |= kEdgeTop;
  if (y == r.y + r.h - 1) edges |= kEdgeBottom;
  if (y == r.y) {
    if (l.box.contains(x, y)) return Hit{HitPart::ControlMenuBox, 0};
    if (l.minimize.contains(x, y)) return Hit{HitPart::MinimizeButton, 0};
    if (l.maximize.contains(x, y)) return Hit{HitPart::MaximizeButton, 0};
    // The top edge is the title bar, for moving; only its corners size.
    if (x == r.x || x == r.x + r.w - 1) return Hit{HitPart::Border, 0, edges};
    return Hit{HitPart::TitleBar, 0};
  }
  // The top row has returned by now, so two bits together mean a bottom corner, such as left with
  // bottom.
  if (edges != kEdgeNone) return Hit{HitPart::Border, 0, edges};
  if (l.bar.contains(x, y)) {
    for (int i : l.titles)
      if (l.at(i).usable && l.at(i).rect.contains(x, y)) return Hit{HitPart::MenuTitle, i};
    return Hit{HitPart::MenuBar, 0};
  }
  // Front to back: later controls lie over earlier ones, and a container
  // always comes before what it contains.
  for (int i = Count(f) - 1; i >= 1; --i) {
    const ControlDef* d = DefOf(f, i);
    // Testing the clip, not the rectangle, leaves out what a container cuts off. An unusable
    // control is passed over, so the cell goes to whatever lies behind it.
    if (d == nullptr || IsMenu(d->kind) || !l.at(i).usable || !l.at(i).clip.contains(x, y)) continue;
    if (d->kind == Kind::HScrollBar) return HitScrollBar(l, i, x);
    return Hit{HitPart::Control, i};
  }
  return Hit{HitPart::Inside, 0};
}

}  // namespace

Hit HitTest(const Scene& scene, Size screen, int x, int y) {
  if (x < 0 || y < 0 || x >= screen.cols || y >= screen.rows) return Hit{};
  if (scene.box != nullptr && MessageBoxRect(*scene.box, screen).contains(x, y))
    return Hit{MessageBoxButtonRect(*scene.box, screen).contains(x, y) ? HitPart::BoxButton : HitPart::BoxBody, 0};
  // Open menus lie above every form.
  for (auto it = scene.forms.rbegin(); it != scene.forms.rend(); ++it) {
    if (*it == nullptr || !(*it)->visible) continue;
    // With no menu open this rectangle is empty.
    const Menu& m = LayoutOf(**it, screen).open;
    if (!m.rect.contains(x, y)) continue;
    const int k = m.entryAt(x, y);
    // A cell without an enabled entry still belongs to the menu and doesn't fall through to the
    // form below.
    if (k < 0 || !m.entry(k).enabled) return Hit{HitPart::MenuDropdown, 0};
    // For a title's drop-down, the action is the item's control index.
    return Hit{HitPart::MenuItem, m.entry(k).action};
  }
  for (auto it = scene.forms.rbegin(); it != scene.forms.rend(); ++it) {
    if (*it == nullptr) continue;
    const FormState& f = **it;
    if (f.visible && f.rect.contains(x, y)) return HitForm(f, LayoutOf(f, screen), x, y);
  }
  return Hit{HitPart::Desktop, 0};
}

}  // namespace forms
