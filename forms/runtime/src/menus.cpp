// SPDX-License-Identifier: MIT
// The menus by the keys: the menu bar, and the menus that drop down over the
// form (a title's drop-down, the control menu), which follow one set of rules
// (Menu in view.h); the mouse reaches them through the dispatch in mouse.cpp.
#include "behaviour.h"

namespace forms {

// The menu bar's entries are the titles that can be opened: a disabled title
// takes no click, so it is skipped by the keys as well.
int FirstTitle(const FormState& s, Size screen) {
  const Menu& bar = MenuBarOf(s, screen);
  return bar.count() == 0 ? 0 : bar.entry(0).action;
}

int TitleByKey(const FormState& s, char key, Size screen) {
  const Menu& bar = MenuBarOf(s, screen);
  const int k = bar.byKey(key);
  return k < 0 ? 0 : bar.entry(k).action;
}

int NextTitle(const FormState& s, int title, int dir, Size screen) {
  const Menu& bar = MenuBarOf(s, screen);
  if (bar.count() == 0) return title;
  int from = -1;
  for (int k = 0; k < bar.count(); ++k)
    if (bar.entry(k).action == title) from = k;
  return bar.entry(from < 0 ? 0 : bar.step(from, dir)).action;
}

// The drop-down opens on its top entry.
void OpenMenu(FormState& s, int title) { s.menu = MenuState{MenuMode::Open, title, 0}; }

// An entry that is not enabled does nothing. The menu closes first; the
// item's procedure or the window command runs with the menu Closed.
namespace {

// Choose with the view's menu for the state as it stands, which a key on
// the menu has already asked for: what is needed of it is taken before the
// state changes.
void ChooseIn(FormState& s, const Menu& menu, int entry, Size screen, Host& host) {
  if (entry < 0 || entry >= menu.count()) return;
  const MenuEntry& e = menu.entry(entry);
  if (!e.enabled) return;
  const bool command = menu.control_menu;
  const int action = e.action;
  s.menu = MenuState{};
  if (command) {
    RunCommand(s, static_cast<WindowCommand>(action), screen, host);
  } else {
    host.raise(s, action, EventName::Click);
  }
}

}  // namespace

void Choose(FormState& s, int entry, Size screen, Host& host) {
  ChooseIn(s, OpenMenuOf(s, screen), entry, screen, host);
}

// The bar: Left and Right step through the titles that can be opened, Enter,
// Down or a title's access key opens it. An open menu: Up and Down step over
// the entries that are not enabled, round past either end; Enter or an access
// key (alone or with Alt, not with Ctrl) chooses; Left and Right open the
// next title's drop-down. Esc and F10 close either.
void OnMenuKey(FormState& s, const KeyEvent& k, Size screen, Host& host) {
  MenuState& m = s.menu;
  if (k.key == Key::Esc || k.key == Key::F10) {
    m = MenuState{};
    return;
  }
  if (m.mode == MenuMode::BarActive) {
    switch (k.key) {
      case Key::Left: m.title = NextTitle(s, m.title, -1, screen); break;
      case Key::Right: m.title = NextTitle(s, m.title, +1, screen); break;
      case Key::Enter:
      case Key::Down: OpenMenu(s, m.title); break;
      case Key::Char:
        if (int title = TitleByKey(s, Lower(k.ch), screen)) OpenMenu(s, title);
        break;
      default: break;
    }
    return;
  }
  // The view's menu, for the state as it stands: each case reads it before
  // it changes the state.
  const Menu& menu = OpenMenuOf(s, screen);
  switch (k.key) {
    case Key::Up: m.item = menu.step(m.item, -1); break;
    case Key::Down: m.item = menu.step(m.item, +1); break;
    case Key::Left:
    case Key::Right:
      if (m.mode == MenuMode::Open) OpenMenu(s, NextTitle(s, m.title, k.key == Key::Left ? -1 : +1, screen));
      break;
    case Key::Enter: ChooseIn(s, menu, m.item, screen, host); break;
    case Key::Char:
      // Ctrl with a letter is no access key: it chooses nothing on either
      // menu, so that a break key never chooses Close.
      if ((k.mods & kModCtrl) != 0) break;
      ChooseIn(s, menu, menu.byKey(Lower(k.ch)), screen, host);
      break;
    default: break;
  }
}

}  // namespace forms
