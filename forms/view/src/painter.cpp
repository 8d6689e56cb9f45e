// The incremental painter: paints scene after scene, each time only where
// the picture may differ from the one it painted last.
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

}  // namespace

bool Painter::paint(const Scene& scene, Screen& screen) {
  const Rect whole{0, 0, screen.cols(), screen.rows()};
  const bool same_box = scene.box == nullptr ? !box_.has_value() : box_.has_value() && *scene.box == *box_;
  bool all = !painted_ || size_ != screen.size() || !same_box;
  // The smallest rectangle that holds every control that changed: one walk
  // through the scene costs more than the few cells it paints again.
  Rect damage{};
  std::size_t k = 0;
  for (const FormState* f : scene.forms) {
    if (all) break;
    if (!Drawn(f)) continue;
    // The form's window, focus and menu as a whole; its controls come from
    // the same definition, and their values, ranges and captions follow.
    if (k == forms_.size() || !(static_cast<const FormWindow&>(*f) == forms_[k]) ||
        f->controls.size() != forms_[k].controls.size()) {
      all = true;
      break;
    }
    FormState& was = forms_[k++];
    for (int i = 0; i < Count(*f) && !all; ++i) {
      const ControlState& now = StateOf(*f, i);
      ControlState& then = was.controls[static_cast<std::size_t>(i)];
      if (now == then) continue;
      const ControlDef* d = DefOf(*f, i);
      // The form's caption is its title and sizes its icon; the captions of
      // a menu place its titles and size its drop-downs.
      if (d == nullptr || IsMenu(d->kind)) {
        all = true;
      } else {
        // A control draws within its clip alone, whatever its state.
        damage = Union(damage, ControlClip(*f, i).intersect(whole));
        then = now;
      }
    }
  }
  if (k != forms_.size()) all = true;
  if (all) {
    damage = whole;
    record(scene, screen.size());
  }
  if (damage.empty()) return false;
  // Everything is painted again within the area, so whatever lies over a
  // changed control (a later control, a menu, another form, the message box)
  // comes out on top as before.
  screen.setArea(damage);
  Paint(scene, screen);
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
