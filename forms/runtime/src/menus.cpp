// SPDX-License-Identifier: MIT
// The menu bar and its drop-down menus, by the keys; the mouse reaches them
// through the dispatch in mouse.cpp.
#include "runtime_impl.h"

namespace forms {

// The titles that can be opened: those on the menu bar that are enabled. A
// disabled title takes no click, so it is skipped by the keys as well.
std::vector<int> OpenableTitles(const FormState& s) {
  std::vector<int> titles = MenuTitles(s);
  std::erase_if(titles, [&](int t) { return !Usable(s, t); });
  return titles;
}

int ByAccessKey(const FormState& s, const std::vector<int>& among, char key) {
  for (int c : among)
    if (ParseCaption(s.controls[static_cast<std::size_t>(c)].caption).key() == key) return c;
  return 0;
}

int Neighbour(const std::vector<int>& among, int current, int dir) {
  int n = static_cast<int>(among.size());
  if (n == 0) return current;
  auto at = std::find(among.begin(), among.end(), current);
  if (at == among.end()) return among.front();
  int pos = static_cast<int>(at - among.begin());
  return among[RingIndex(pos + dir, n)];
}

void OpenMenu(FormState& s, int title) {
  std::vector<int> items = MenuItems(s, title);
  s.menu = MenuState{MenuMode::Open, title, items.empty() ? 0 : items.front()};
}

// The menu closes first; the item's procedure runs with the menu Closed.
void Runtime::choose(LiveForm& f, int item) {
  if (!Usable(f.state, item)) return;
  f.state.menu = MenuState{};
  raise(f, item, EventName::Click);
}

void Runtime::onMenuKey(LiveForm& f, const KeyEvent& k) {
  FormState& s = f.state;
  MenuState& m = s.menu;
  if (k.key == Key::Esc || k.key == Key::F10) {
    m = MenuState{};
    return;
  }
  std::vector<int> titles = OpenableTitles(s);
  if (m.mode == MenuMode::BarActive) {
    switch (k.key) {
      case Key::Left: m.title = Neighbour(titles, m.title, -1); break;
      case Key::Right: m.title = Neighbour(titles, m.title, +1); break;
      case Key::Enter: case Key::Down: OpenMenu(s, m.title); break;
      case Key::Char:
        if (int title = ByAccessKey(s, titles, Lower(k.ch))) OpenMenu(s, title);
        break;
      default: break;
    }
    return;
  }
  std::vector<int> items = MenuItems(s, m.title);
  switch (k.key) {
    case Key::Up: m.item = Neighbour(items, m.item, -1); break;
    case Key::Down: m.item = Neighbour(items, m.item, +1); break;
    case Key::Left: OpenMenu(s, Neighbour(titles, m.title, -1)); break;
    case Key::Right: OpenMenu(s, Neighbour(titles, m.title, +1)); break;
    case Key::Enter: choose(f, m.item); break;
    case Key::Char: choose(f, ByAccessKey(s, items, Lower(k.ch))); break;
    default: break;
  }
}

}  // namespace forms
