// SPDX-License-Identifier: MIT
// The incremental painter: paints scene after scene, each time only within
// the rectangles where the picture may differ from the one it painted last.
#include "look.h"

namespace forms {

using namespace look;

namespace {

bool Drawn(const FormState* f) { return f != nullptr && f->visible; }

// The smallest rectangle holding both; an empty one adds nothing.
Rect Union(const Rect& a, const Rect& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  const int x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

long long CellsOf(const Rect& r) { return r.empty() ? 0 : static_cast<long long>(r.w) * r.h; }

// Where a form shows its caption and whether it has the input: the title
// row, or the whole icon.
Rect TitleArea(const FormState& f) {
  const Rect& r = f.rect;
  return f.window == WindowState::Minimized ? r : Rect{r.x, r.y, r.w, 1};
}

// The message box with its shadow.
Rect BoxFootprint(const MessageBoxState& box, Size screen) {
  const Rect r = BoxLayout(box, screen);
  return Rect{r.x, r.y, r.w + 1, r.h + 1};
}

// The forms drawn in `scene` are those last painted, in the same order.
bool SameForms(const Scene& scene, const std::vector<FormState>& painted) {
  std::size_t k = 0;
  for (const FormState* f : scene.forms) {
    if (!Drawn(f)) continue;
    if (k == painted.size() || painted[k].def != f->def || painted[k].controls.size() != f->controls.size())
      return false;
    ++k;
  }
  return k == painted.size();
}

}  // namespace

// Damage on the screen; a rectangle that overlaps one already there so much
// that their union costs no more than both is merged into it.
void Painter::add(const Rect& r) {
  Rect in = r.intersect(Rect{0, 0, size_.cols, size_.rows});
  if (in.empty()) return;
  for (std::size_t i = 0; i < damage_.size();) {
    const Rect u = Union(damage_[i], in);
    if (CellsOf(u) <= CellsOf(damage_[i]) + CellsOf(in)) {
      in = u;
      damage_.erase(damage_.begin() + static_cast<std::ptrdiff_t>(i));
      i = 0;
    } else {
      ++i;
    }
  }
  damage_.push_back(in);
}

// Where the menus of `f` draw as it stands: the menu bar while a title is
// highlighted, the open drop-down, the control menu.
void Painter::addMenus(const FormState& f) {
  if (f.menu.mode == MenuMode::Closed) return;
  if (OnMenuBar(f, f.menu.title)) add(MenuBarRect(f).intersect(f.rect));
  add(OpenMenuOf(f, size_).rect);
}

// A control draws within its clip alone, whatever its state.
void Painter::addControl(const std::vector<Rect>& clips, const FormState& f, int i) {
  if (i > 0 && i < Count(f) && DefOf(f, i) != nullptr) add(clips[static_cast<std::size_t>(i)]);
}

// Adds where `now` may look different from `then`, and brings `then` up to
// `now`.
void Painter::compareForm(std::size_t k, const FormState& now, FormState& then, bool active_changed) {
  const bool moved = now.rect != then.rect || now.window != then.window || now.tracking != then.tracking;
  // Where the controls are: where they were, unless the form moved (then
  // only whole rectangles are damaged).
  const std::vector<Rect>& clips = memory_.placesOf(k, now).clips;
  if (moved) {
    // Everything the form draws lies within its rectangle and its menus.
    add(then.rect);
    addMenus(then);
    add(now.rect);
    addMenus(now);
  } else {
    if (active_changed) add(TitleArea(now));
    if (now.focus != then.focus) {
      addControl(clips, now, then.focus);
      addControl(clips, now, now.focus);
    }
    if (now.pressed != then.pressed) {
      addControl(clips, now, then.pressed);
      addControl(clips, now, now.pressed);
    }
    if (now.drag != then.drag) {
      addControl(clips, now, then.drag.bar);
      addControl(clips, now, now.drag.bar);
    }
    if (!(now.menu == then.menu)) {
      addMenus(then);
      addMenus(now);
    }
  }
  static_cast<FormWindow&>(then) = now;
  for (int i = 0; i < Count(now); ++i) {
    const ControlState& c = StateOf(now, i);
    ControlState& was = then.controls[static_cast<std::size_t>(i)];
    if (c == was) continue;
    if (!moved) {
      const ControlDef* d = DefOf(now, i);
      if (d == nullptr) {
        // The form's caption.
        add(TitleArea(now));
      } else if (IsMenu(d->kind)) {
        // A menu's captions place its titles and size its drop-downs: the
        // old drop-down is measured before `then` takes the new caption.
        if (HasMenuBar(now)) add(MenuBarRect(now).intersect(now.rect));
        addMenus(then);
        was = c;
        addMenus(now);
        continue;
      } else {
        addControl(clips, now, i);
      }
    }
    was = c;
  }
}

bool Painter::paint(const Scene& scene, Screen& screen) {
  const Rect whole{0, 0, screen.cols(), screen.rows()};
  damage_.clear();
  full_ = !painted_ || size_ != screen.size() || !SameForms(scene, forms_);
  if (full_) {
    record(scene, screen.size());
    if (!whole.empty()) damage_.push_back(whole);
  } else {
    const MessageBoxState* box = scene.box;
    const bool box_toggled = (box != nullptr) != box_.has_value();
    // The top-most form has the input unless a message box holds it.
    const FormState* top = nullptr;
    for (const FormState* f : scene.forms)
      if (Drawn(f)) top = f;
    std::size_t k = 0;
    for (const FormState* f : scene.forms)
      if (Drawn(f)) {
        compareForm(k, *f, forms_[k], box_toggled && f == top);
        ++k;
      }
    if (box_toggled || (box != nullptr && !(*box == *box_))) {
      if (box != nullptr && box_.has_value() && box->title == box_->title && box->lines == box_->lines) {
        add(BoxButtonLayout(*box, size_));
        box_->ok_pressed = box->ok_pressed;
      } else {
        if (box_.has_value()) add(BoxFootprint(*box_, size_));
        if (box != nullptr) add(BoxFootprint(*box, size_));
        if (box != nullptr) {
          box_ = *box;
        } else {
          box_.reset();
        }
      }
    }
  }
  if (damage_.empty()) return false;
  // Everything is painted again within each rectangle, so whatever lies over
  // a change (a later control, a menu, another form, the message box) comes
  // out on top as before.
  PaintWithin(scene, screen, damage_, memory_);
  screen.setArea(whole);
  return true;
}

void Painter::record(const Scene& scene, Size size) {
  painted_ = true;
  size_ = size;
  forms_.clear();
  for (const FormState* f : scene.forms)
    if (Drawn(f)) forms_.push_back(*f);
  if (scene.box != nullptr) {
    box_ = *scene.box;
  } else {
    box_.reset();
  }
}

}  // namespace forms
