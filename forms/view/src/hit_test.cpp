// SPDX-License-Identifier: MIT
// Hit testing: what lies under a screen cell, top-most first.
#include "look.h"

namespace forms {

using namespace look;

namespace {

Hit HitScrollBar(const FormState& f, int i, int x) {
  const Rect r = ControlRect(f, i);
  const int off = x - r.x;
  if (off == 0) return Hit{HitPart::ScrollLeftArrow, i};
  if (off == r.w - 1) return Hit{HitPart::ScrollRightArrow, i};
  const int thumb = ThumbAt(f, i, r.w);
  if (off == thumb) return Hit{HitPart::ScrollThumb, i};
  return Hit{off < thumb ? HitPart::ScrollPageLeft : HitPart::ScrollPageRight, i};
}

Hit HitForm(const FormState& f, int x, int y) {
  const Rect& r = f.rect;
  if (f.window == WindowState::Minimized) return Hit{HitPart::Icon, 0};
  std::uint8_t edges = kEdgeNone;
  if (x == r.x) edges |= kEdgeLeft;
  if (x == r.x + r.w - 1) edges |= kEdgeRight;
  if (y == r.y) edges |= kEdgeTop;
  if (y == r.y + r.h - 1) edges |= kEdgeBottom;
  if (y == r.y) {
    const TitleLayout t = TitleOf(f);
    if (t.box.contains(x, y)) return Hit{HitPart::ControlMenuBox, 0};
    if (t.minimize.contains(x, y)) return Hit{HitPart::MinimizeButton, 0};
    if (t.maximize.contains(x, y)) return Hit{HitPart::MaximizeButton, 0};
    // The top edge is the title bar, for moving; only its corners size.
    if (x == r.x || x == r.x + r.w - 1) return Hit{HitPart::Border, 0, edges};
    return Hit{HitPart::TitleBar, 0};
  }
  if (edges != kEdgeNone) return Hit{HitPart::Border, 0, edges};
  if (HasMenuBar(f) && MenuBarRect(f).contains(x, y)) {
    for (int i = 1; i < Count(f); ++i)
      if (IsKind(f, i, Kind::MenuTitle) && Usable(f, i) && MenuTitleRect(f, i).contains(x, y))
        return Hit{HitPart::MenuTitle, i};
    return Hit{HitPart::MenuBar, 0};
  }
  // Front to back: later controls lie over earlier ones, and a container
  // always comes before what it contains.
  for (int i = Count(f) - 1; i >= 1; --i) {
    const ControlDef* d = DefOf(f, i);
    if (d == nullptr || IsMenu(d->kind) || !Usable(f, i) || !ControlClip(f, i).contains(x, y)) continue;
    if (d->kind == Kind::HScrollBar) return HitScrollBar(f, i, x);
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
    const Menu m = OpenMenuOf(**it, screen);
    if (!m.rect.contains(x, y)) continue;
    const int k = m.entryAt(x, y);
    if (k < 0 || !m.entries[static_cast<std::size_t>(k)].enabled) return Hit{HitPart::MenuDropdown, 0};
    return Hit{m.window ? HitPart::ControlMenuItem : HitPart::MenuItem, m.entries[static_cast<std::size_t>(k)].action};
  }
  for (auto it = scene.forms.rbegin(); it != scene.forms.rend(); ++it) {
    if (*it == nullptr) continue;
    const FormState& f = **it;
    if (f.visible && f.rect.contains(x, y)) return HitForm(f, x, y);
  }
  return Hit{HitPart::Desktop, 0};
}

}  // namespace forms
