// SPDX-License-Identifier: MIT
// Painting a form: its border and title row, the menu bar, the menus that
// drop down over it and the icon; and Paint, which draws a whole scene.
#include "look.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace forms {

using namespace look;

namespace {

using Layer = PaintMemory::Layer;

// A menu title or a menu's entry in `r`, highlighted or not, dimmed when
// disabled, its caption one cell in; all within `clip`. Gives the colours
// it was drawn in.
Colours PaintMenuEntry(Screen& s, const Caption& caption, const Rect& r, bool lit, bool enabled, const Rect& clip) {
  Colours c = lit ? kMenuHighlight : kMenu;
  if (!enabled) c.fg = kDisabledFg;
  s.fill(r, MakeCell(' ', c), clip);
  DrawCaption(s, r.x + 1, r.y, caption, c, clip, enabled);
  return c;
}

void PaintMenuBar(Screen& s, const FormState& f) {
  const Rect bar = MenuBarRect(f).intersect(f.rect);
  s.fill(bar, MakeCell(' ', kMenu));
  for (int i = 1; i < Count(f); ++i) {
    if (!OnMenuBar(f, i)) continue;
    PaintMenuEntry(s, ParseCaption(StateOf(f, i).caption), MenuTitleRect(f, i),
                   f.menu.mode != MenuMode::Closed && f.menu.title == i, Usable(f, i), bar);
  }
}

// A minimized form: a box with its caption, the caption lit while it has
// the input.
void PaintIcon(Screen& s, const FormState& f, bool active) {
  const Rect& r = f.rect;
  if (r.empty() || !Meets(s, r)) return;
  const Colours c = FormColours(f);
  s.fill(r, MakeCell(' ', c));
  DrawBox(s, r, c, r, f.tracking != Tracking::None ? kDouble : kSingle);
  const Rect inside = Shrink(r);
  // The title plainly: no access key highlighted.
  const std::string title = ParseCaption(StateOf(f, 0).caption).text;
  s.text(inside.x + 1, inside.y, title, active ? kActiveTitle.fg : c.fg, active ? kActiveTitle.bg : c.bg,
         Rect{inside.x + 1, inside.y, std::max(inside.w - 2, 0), 1});
}

}  // namespace

namespace look {

void PaintMenu(Screen& s, const Menu& m) {
  if (!Meets(s, m.rect)) return;
  s.fill(m.rect, MakeCell(' ', kMenu));
  DrawBox(s, m.rect, kMenu, s.area());
  for (int k = 0; k < static_cast<int>(m.entries.size()); ++k) {
    const MenuEntry& e = m.entries[static_cast<std::size_t>(k)];
    const Rect r = m.entryRect(k);
    const Colours c = PaintMenuEntry(s, e.caption, r, k == m.lit, e.enabled, r);
    if (!e.shortcut.empty())
      s.text(r.x + r.w - 1 - static_cast<int>(e.shortcut.size()), r.y, e.shortcut, c.fg, c.bg, r);
  }
}

// The form without its controls: the border, the title row, the menu bar.
void PaintWindow(Screen& s, const FormState& f, bool active) {
  const Rect& r = f.rect;
  if (r.empty() || !Meets(s, r)) return;
  const Colours c = FormColours(f);
  s.fill(r, MakeCell(' ', c));
  // A move or size in progress shows as a double border.
  DrawBox(s, r, c, r, f.tracking != Tracking::None ? kDouble : kSingle);
  // Title row, unless it lies outside the drawing area.
  if (Meets(s, Rect{r.x, r.y, r.w, 1})) {
    const TitleLayout t = TitleOf(f);
    if (!t.box.empty()) {
      s.put(t.box.x, r.y, MakeCell('[', c), r);
      s.put(t.box.x + 1, r.y, MakeCell(glyph::kSquare, c), r);
      s.put(t.box.x + 2, r.y, MakeCell(']', c), r);
    }
    if (!t.minimize.empty()) s.put(t.minimize.x, t.minimize.y, MakeCell(glyph::kTriangleDown, c), r);
    // The maximize button shows what it will do: maximize, or restore.
    if (!t.maximize.empty())
      s.put(t.maximize.x, t.maximize.y,
            MakeCell(f.window == WindowState::Maximized ? glyph::kUpDown : glyph::kTriangleUp, c), r);
    Caption title = ParseCaption(StateOf(f, 0).caption);
    if (!title.text.empty()) {
      title.text = " " + title.text + " ";
      if (title.access >= 0) ++title.access;
      const int len = static_cast<int>(title.text.size());
      const int x = t.caption.x + std::max((t.caption.w - len) / 2, 0);
      DrawCaption(s, x, r.y, title, active ? kActiveTitle : c, t.caption.intersect(r));
    }
  }
  if (HasMenuBar(f) && Meets(s, MenuBarRect(f))) PaintMenuBar(s, f);
}

void PaintWithin(const Scene& scene, Screen& screen, std::span<const Rect> areas, PaintMemory& memory) {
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
  layers.push_back(Layer{Layer::What::Desktop, nullptr, 0, false, whole, whole, {}});
  // The top-most form is the active one, unless a message box holds the input.
  const FormState* active = nullptr;
  for (const FormState* f : scene.forms)
    if (f != nullptr && f->visible) active = f;
  if (scene.box != nullptr) active = nullptr;
  std::size_t drawn = 0;  // counts the forms drawn
  for (const FormState* f : scene.forms) {
    if (f == nullptr || !f->visible) continue;
    const std::size_t form = drawn++;
    if (f->rect.empty() || !meets_any(f->rect)) continue;
    layers.push_back(Layer{Layer::What::Window, f, 0, f == active, f->rect, f->rect, {}});
    if (f->window == WindowState::Minimized) continue;
    // Everything a form draws lies within its rectangle; each control within
    // its clip.
    const PaintMemory::Places& places = memory.placesOf(form, *f);
    for (int i = 1; i < Count(*f); ++i) {
      const ControlDef* d = DefOf(*f, i);
      const Rect& clip = places.clips[static_cast<std::size_t>(i)];
      if (d == nullptr || IsMenu(d->kind) || clip.empty() || !meets_any(clip) || !Shown(*f, i)) continue;
      layers.push_back(Layer{Layer::What::Control, f, i, false, clip, clip, places.rects[static_cast<std::size_t>(i)]});
    }
  }
  // The open menus lie over every form.
  memory.menus.clear();
  for (const FormState* f : scene.forms) {
    if (f == nullptr || !f->visible) continue;
    Menu m = OpenMenuOf(*f, screen.size());
    if (m.rect.empty() || !meets_any(m.rect)) continue;
    const int index = static_cast<int>(memory.menus.size());
    layers.push_back(Layer{Layer::What::Menu, f, index, false, m.rect, m.rect, {}});
    memory.menus.push_back(std::move(m));
  }
  if (scene.box != nullptr) {
    const Rect r = BoxLayout(*scene.box, screen.size());
    const Rect footprint{r.x, r.y, r.w + 1, r.h + 1};  // with its shadow, which only dims
    if (meets_any(footprint)) layers.push_back(Layer{Layer::What::Box, nullptr, 0, false, footprint, r, {}});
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
            PaintIcon(screen, *l.form, l.active);
          } else {
            PaintWindow(screen, *l.form, l.active);
          }
          break;
        case Layer::What::Control: PaintControl(screen, *l.form, l.index, l.rect, l.solid); break;
        case Layer::What::Menu: PaintMenu(screen, memory.menus[static_cast<std::size_t>(l.index)]); break;
        case Layer::What::Box: PaintBox(screen, *scene.box); break;
      }
    }
  }
}

}  // namespace look

const PaintMemory::Places& PaintMemory::placesOf(std::size_t k, const FormState& f) {
  if (places.size() <= k) places.resize(k + 1);
  Places& p = places[k];
  if (p.def != f.def || p.rect != f.rect || p.clips.size() != f.controls.size()) {
    ControlClips(f, p.clips, &p.rects);
    p.def = f.def;
    p.rect = f.rect;
  }
  return p;
}

void Paint(const Scene& scene, Screen& screen) {
  const Rect area = screen.area();
  PaintMemory memory;
  PaintWithin(scene, screen, std::span<const Rect>(&area, 1), memory);
  screen.setArea(area);
}

}  // namespace forms
