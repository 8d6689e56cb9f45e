// SPDX-License-Identifier: MIT
// Painting a scene: the walk over its layers, bottom to top, within the
// areas painted; Paint, which draws a whole scene; and the incremental
// painter, which paints scene after scene, each time only within the
// rectangles where the picture may differ from the one it painted last.
#include <optional>
#include <span>
#include <vector>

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
template <typename Painted>
bool SameForms(const Scene& scene, const std::vector<Painted>& painted) {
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

// Where the menus of form `f` draw with its window as `w`: the menu bar
// while a title is highlighted, and `menu`, its open drop-down or control
// menu.
void Painter::addMenus(const FormState& f, const FormWindow& w, const Rect& menu) {
  if (w.menu.mode == MenuMode::Closed) return;
  if (OnMenuBar(f, w.menu.title)) add(MenuBarRect(w).intersect(w.rect));
  add(menu);
}

// A control draws within its clip alone, whatever its state.
void Painter::addControl(const FormState& f, const FormLayout& layout, int i) {
  if (const ControlDef* d = DefOf(f, i); d != nullptr && !IsMenu(d->kind)) add(layout.clips[static_cast<std::size_t>(i)]);
}

// Adds where form `k` may look different from when it was last painted, and
// remembers it as it is now.
void Painter::compareForm(std::size_t k, const FormState& now, bool active_changed) {
  Painted& was = forms_[k];
  const FormWindow& then = was.window;
  const FormLayout& layout = *layouts_[k];
  const bool moved = now.rect != then.rect || now.window != then.window || now.tracking != then.tracking;
  if (moved) {
    // Everything the form draws lies within its rectangle and its menus.
    add(then.rect);
    addMenus(now, then, was.menu);
    add(now.rect);
    addMenus(now, now, layout.open.rect);
  } else {
    if (active_changed) add(TitleArea(now));
    if (now.focus != then.focus) {
      addControl(now, layout, then.focus);
      addControl(now, layout, now.focus);
    }
    if (now.pressed != then.pressed) {
      addControl(now, layout, then.pressed);
      addControl(now, layout, now.pressed);
    }
    if (now.drag != then.drag) {
      addControl(now, layout, then.drag.bar);
      addControl(now, layout, now.drag.bar);
    }
    if (!(now.menu == then.menu)) {
      addMenus(now, then, was.menu);
      addMenus(now, now, layout.open.rect);
    }
    // The controls changed since: all of them, when these are not the states
    // last painted.
    const ControlStates& states = now.controls;
    const std::uint64_t seen = was.states == states.id() ? was.seen : 0;
    if (states.latest() > seen) {
      for (std::size_t i = 0; i < states.size(); ++i) {
        if (states.stamp(i) <= seen) continue;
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
          addControl(now, layout, static_cast<int>(i));
        }
      }
    }
  }
  was.window = now;
  was.states = now.controls.id();
  was.seen = now.controls.latest();
  was.menu = layout.open.rect;
}

bool Painter::paint(const Scene& scene, Screen& screen) {
  const Rect whole{0, 0, screen.cols(), screen.rows()};
  damage_.clear();
  layouts_.clear();
  for (const FormState* f : scene.forms)
    if (Drawn(f)) layouts_.push_back(&LayoutOf(*f, screen.size()));
  // The message box's OK has the focus while it is open; else the top-most
  // form's focus.
  if (scene.box != nullptr) {
    const Point ok = BoxOkAt(*scene.box, screen.size());
    const Rect on = Shrink(BoxLayout(*scene.box, screen.size())).intersect(whole);
    focus_ = on.contains(ok.x, ok.y) ? std::optional<Point>(ok) : std::nullopt;
  } else {
    focus_ = layouts_.empty() ? std::nullopt : layouts_.back()->focus;
  }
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
        compareForm(k, *f, box_toggled && f == top);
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
  PaintWithin(scene, screen, damage_, layouts_, memory_);
  screen.setArea(whole);
  return true;
}

void Painter::record(const Scene& scene, Size size) {
  painted_ = true;
  size_ = size;
  forms_.clear();
  std::size_t k = 0;
  for (const FormState* f : scene.forms)
    if (Drawn(f)) {
      forms_.push_back(Painted{*f, f->controls.size(), f->controls.id(), f->controls.latest(), layouts_[k++]->open.rect});
    }
  if (scene.box != nullptr) {
    box_ = *scene.box;
  } else {
    box_.reset();
  }
}

namespace look {

void PaintWithin(const Scene& scene, Screen& screen, std::span<const Rect> areas,
                 std::span<const FormLayout* const> layouts, PaintMemory& memory) {
  using Layer = PaintMemory::Layer;
  const Rect whole{0, 0, screen.cols(), screen.rows()};
  auto meets_any = [&](const Rect& r) {
    for (const Rect& a : areas)
      if (!a.intersect(r).empty()) return true;
    return false;
  };
  // The layers that meet the areas, bottom to top.
  std::vector<Layer>& layers = memory.layers;
  std::vector<std::size_t>& floors = memory.floors;
  layers.clear();
  layers.push_back(Layer{Layer::What::Desktop, nullptr, nullptr, 0, false, whole, whole});
  // The top-most form is the active one, unless a message box holds the input.
  const FormState* active = nullptr;
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible) active = f;
  if (scene.box != nullptr) active = nullptr;
  std::size_t drawn = 0;  // counts the forms drawn
  for (const FormState* f : scene.forms) {
    if (f == nullptr || !f->visible) continue;
    const FormLayout* layout = layouts[drawn++];
    if (f->rect.empty() || !meets_any(f->rect)) continue;
    layers.push_back(Layer{Layer::What::Window, f, layout, 0, f == active, f->rect, f->rect});
    if (f->window == WindowState::Minimized) continue;
    // Everything a form draws lies within its rectangle; each control within
    // its clip.
    for (int i = 1; i < Count(*f); ++i) {
      const ControlDef* d = DefOf(*f, i);
      const auto c = static_cast<std::size_t>(i);
      const Rect& clip = layout->clips[c];
      if (d == nullptr || IsMenu(d->kind) || clip.empty() || !meets_any(clip) || layout->shown[c] == 0) continue;
      layers.push_back(Layer{Layer::What::Control, f, layout, i, false, clip, clip});
    }
  }
  // The open menus lie over every form.
  drawn = 0;
  for (const FormState* f : scene.forms) {
    if (f == nullptr || !f->visible) continue;
    const FormLayout* layout = layouts[drawn++];
    const Rect& m = layout->open.rect;
    if (m.empty() || !meets_any(m)) continue;
    layers.push_back(Layer{Layer::What::Menu, f, layout, 0, false, m, m});
  }
  if (scene.box != nullptr) {
    const Rect r = BoxLayout(*scene.box, screen.size());
    const Rect footprint{r.x, r.y, r.w + 1, r.h + 1};  // with its shadow, which only dims
    if (meets_any(footprint)) layers.push_back(Layer{Layer::What::Box, nullptr, nullptr, 0, false, footprint, r});
  }
  // Within each area, painting starts from the top-most layer that covers
  // all of it: everything below would be painted over.
  floors.assign(areas.size(), 0);
  for (std::size_t a = 0; a < areas.size(); ++a)
    for (std::size_t k = layers.size(); k-- > 1;)
      if (layers[k].solid.covers(areas[a])) {
        floors[a] = k;
        break;
      }
  for (std::size_t k = 0; k < layers.size(); ++k) {
    const Layer& l = layers[k];
    for (std::size_t a = 0; a < areas.size(); ++a) {
      if (floors[a] > k || areas[a].intersect(l.reach).empty()) continue;
      screen.setArea(areas[a]);
      switch (l.what) {
        case Layer::What::Desktop: screen.fill(areas[a], MakeCell(glyph::kLightShade, kDesktop)); break;
        case Layer::What::Window:
          if (l.form->window == WindowState::Minimized) {
            PaintIcon(screen, *l.form, *l.layout, l.active);
          } else {
            PaintWindow(screen, *l.form, *l.layout, l.active);
          }
          break;
        case Layer::What::Control: PaintControl(screen, *l.form, *l.layout, l.index); break;
        case Layer::What::Menu: PaintMenu(screen, l.layout->open); break;
        case Layer::What::Box: PaintBox(screen, *scene.box); break;
      }
    }
  }
}

}  // namespace look

void Paint(const Scene& scene, Screen& screen) {
  const Rect area = screen.area();
  std::vector<const FormLayout*> layouts;
  for (const FormState* f : scene.forms)
    if (Drawn(f)) layouts.push_back(&LayoutOf(*f, screen.size()));
  PaintMemory memory;
  PaintWithin(scene, screen, std::span<const Rect>(&area, 1), layouts, memory);
  screen.setArea(area);
}

}  // namespace forms
