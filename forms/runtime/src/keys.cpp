// SPDX-License-Identifier: MIT
// The dispatch of keys, in the order the rules at the top of runtime_impl.h
// give.
#include "runtime_impl.h"

namespace forms {

void Runtime::onKey(const KeyEvent& k) {
  LiveForm* f = active();
  if (f == nullptr) return;
  FormState& s = f->state;
  if (k.key == Key::F4 && (k.mods & kModAlt) != 0) {
    runCommand(*f, WindowCommand::Close);
    return;
  }
  if (k.key == Key::Char && k.ch == ' ' && (k.mods & kModAlt) != 0) {
    if (s.menu.mode == MenuMode::ControlMenu) {
      s.menu = MenuState{};
    } else {
      openControlMenu(s);
    }
    return;
  }
  if (s.menu.mode == MenuMode::ControlMenu) {
    onMenuKey(*f, k);
    return;
  }
  if (s.window == WindowState::Minimized) {
    onIconKey(*f, k);
    return;
  }
  if (s.menu.mode != MenuMode::Closed) {
    onMenuKey(*f, k);
    return;
  }
  if (k.key == Key::F10) {
    std::vector<int> titles = OpenableTitles(s);
    if (!titles.empty()) s.menu = MenuState{MenuMode::BarActive, titles.front(), 0};
    return;
  }
  if (k.key == Key::Char && (k.mods & kModAlt) != 0) {
    if (int title = ByAccessKey(s, OpenableTitles(s), Lower(k.ch))) {
      OpenMenu(s, title);
      return;
    }
  }
  if (onControlKey(*f, k)) return;
  onFormKey(*f, k);
}

bool Runtime::onControlKey(LiveForm& f, const KeyEvent& k) {
  int c = f.state.focus;
  if (c == 0) return false;
  const ControlDef& d = DefAt(f.state, c);
  switch (d.kind) {
    case Kind::OptionButton:
      switch (k.key) {
        case Key::Right: case Key::Down: moveInGroup(f, c, +1); return true;
        case Key::Left: case Key::Up: moveInGroup(f, c, -1); return true;
        default: break;
      }
      if (IsSpace(k)) {
        select(f, c);
        return true;
      }
      return false;
    case Kind::HScrollBar:
      switch (k.key) {
        case Key::Left: case Key::Up: step(f, c, false, d.small_change); return true;
        case Key::Right: case Key::Down: step(f, c, true, d.small_change); return true;
        case Key::PgUp: step(f, c, false, d.large_change); return true;
        case Key::PgDn: step(f, c, true, d.large_change); return true;
        case Key::Home: setScrollValue(f, c, StateAt(f.state, c).min); return true;
        case Key::End: setScrollValue(f, c, StateAt(f.state, c).max); return true;
        default: return false;
      }
    case Kind::CommandButton:
      if (IsSpace(k)) {
        click(f, c);
        return true;
      }
      return false;
    default: return false;
  }
}

void Runtime::onFormKey(LiveForm& f, const KeyEvent& k) {
  FormState& s = f.state;
  auto button = [&](bool ControlDef::*which) {
    for (std::size_t c = 1; c < s.controls.size(); ++c) {
      const ControlDef& d = DefAt(s, static_cast<int>(c));
      if (d.kind == Kind::CommandButton && d.*which) return static_cast<int>(c);
    }
    return 0;
  };
  switch (k.key) {
    case Key::Enter: click(f, button(&ControlDef::is_default)); break;
    case Key::Esc: click(f, button(&ControlDef::is_cancel)); break;
    case Key::Tab: moveFocus(s, (k.mods & kModShift) != 0 ? -1 : +1); break;
    case Key::BackTab: moveFocus(s, -1); break;
    default: break;
  }
}

}  // namespace forms
