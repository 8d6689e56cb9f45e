// SPDX-License-Identifier: MIT
// The dispatch of keys, in the order the rules at the top of runtime_impl.h
// give.
#include "behaviour.h"

namespace forms {

namespace {

// Returns true when the focused control has used the key, even if nothing moved, and false to let
// OnFormKey try it. Enter, Esc and Tab are never taken here, so they keep their form-wide meaning
// whichever control has the focus.
bool OnControlKey(FormState& s, const KeyEvent& k, Host& host) {
  int c = s.focus;
  if (c == 0) return false;
  const ControlDef& d = DefAt(s, c);
  switch (d.kind) {
    case Kind::OptionButton:
      switch (k.key) {
        case Key::Right:
        case Key::Down: MoveInGroup(s, c, +1, host); return true;
        case Key::Left:
        case Key::Up: MoveInGroup(s, c, -1, host); return true;
        // Leaves only the inner switch, so that Space is still tested below.
        default: break;
      }
      if (IsSpace(k)) {
        Select(s, c, host);
        return true;
      }
      return false;
    case Kind::HScrollBar:
      switch (k.key) {
        case Key::Left:
        case Key::Up: Step(s, c, false, d.small_change, host); return true;
        case Key::Right:
        case Key::Down: Step(s, c, true, d.small_change, host); return true;
        case Key::PgUp: Step(s, c, false, d.large_change, host); return true;
        case Key::PgDn: Step(s, c, true, d.large_change, host); return true;
        // The limits are read from the live state, while the step sizes above come from the
        // definition.
        case Key::Home: SetScrollValue(s, c, StateAt(s, c).min, host); return true;
        case Key::End: SetScrollValue(s, c, StateAt(s, c).max, host); return true;
        default: return false;
      }
    case Kind::CommandButton:
      if (IsSpace(k)) {
        Click(s, c, host);
        return true;
      }
      return false;
    default: return false;
  }
}

void OnFormKey(FormState& s, const KeyEvent& k, Host& host) {
  switch (k.key) {
    case Key::Enter: Click(s, ButtonWith(s, &ControlDef::is_default), host); break;
    case Key::Esc: Click(s, ButtonWith(s, &ControlDef::is_cancel), host); break;
    // Shift+Tab is accepted in two shapes, Tab with the shift modifier or BackTab; both move by
    // -1.
    case Key::Tab: MoveFocus(s, (k.mods & kModShift) != 0 ? -1 : +1, host); break;
    case Key::BackTab: MoveFocus(s, -1, host); break;
    default: break;
  }
}

// A minimized form's icon: Enter or Space restores it.
void OnIconKey(FormState& s, const KeyEvent& k, Size screen) {
  if (k.key == Key::Enter || IsSpace(k)) RestoreWindow(s, screen);
}

}  // namespace

// The first test that matches takes the key, so the order matters: Alt+F4 and Alt+Space work even
// with a menu open or the form minimized.
void OnKey(FormState& s, const KeyEvent& k, Size screen, Host& host) {
  if (k.key == Key::F4 && (k.mods & kModAlt) != 0) {
    RunCommand(s, WindowCommand::Close, screen, host);
    return;
  }
  if (k.key == Key::Char && k.ch == ' ' && (k.mods & kModAlt) != 0) {
    if (s.menu.mode == MenuMode::ControlMenu) {
      s.menu = MenuState{};
    } else {
      OpenControlMenu(s, screen);
    }
    return;
  }
  // Asked before the minimized test, since an icon can have its control menu open; otherwise Enter
  // would restore the window instead of choosing an entry.
  if (s.menu.mode == MenuMode::ControlMenu) {
    OnMenuKey(s, k, screen, host);
    return;
  }
  if (s.window == WindowState::Minimized) {
    OnIconKey(s, k, screen);
    return;
  }
  if (s.menu.mode != MenuMode::Closed) {
    OnMenuKey(s, k, screen, host);
    return;
  }
  if (k.key == Key::F10) {
    // With no title to open, FirstTitle gives 0 and F10 is used up without effect.
    if (const int title = FirstTitle(s, screen)) s.menu = MenuState{MenuMode::BarActive, title, 0};
    return;
  }
  if (k.key == Key::Char && (k.mods & kModAlt) != 0) {
    // An Alt key that matches no title goes on to the focused control and then the form.
    if (int title = TitleByKey(s, Lower(k.ch), screen)) {
      OpenMenu(s, title);
      return;
    }
  }
  if (OnControlKey(s, k, host)) return;
  OnFormKey(s, k, host);
}

}  // namespace forms
