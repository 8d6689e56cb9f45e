// SPDX-License-Identifier: MIT
// The dispatch of the mouse: capture, presses, drags and releases.
#include "behaviour.h"

namespace forms {

namespace {

// The entry of the form's open menu under the pointer, when the hit is an
// enabled entry of that menu; -1 otherwise.
int EntryUnder(const FormState& s, const Hit& hit, const MouseEvent& m, Size screen) {
  const bool open = s.menu.mode == MenuMode::Open || s.menu.mode == MenuMode::ControlMenu;
  return open && hit.part == HitPart::MenuItem ? OpenMenuOf(s, screen).entryAt(m.x, m.y) : -1;
}

// Both are declared ahead because OnMouse calls them and they are defined further down, in the
// second anonymous namespace.
void OnPress(FormState& s, const Hit& hit, const MouseEvent& m, Capture& held, Size screen, Host& host);
void OnCaptured(FormState& s, const MouseEvent& m, Capture& held, Size screen, Host& host);

}  // namespace

// Also puts back what the capture left in its form: the tracking of a move or size, and the
// thumb's drag, so the thumb is no longer shown off its value. With no capture held, it only
// stores an empty one again.
void EndCapture(Capture& cap) {
  if (cap.form != nullptr) {
    FormState& s = *cap.form;
    if (cap.kind == CaptureKind::Move || cap.kind == CaptureKind::Size) s.tracking = Tracking::None;
    s.drag = ThumbDrag{};
  }
  cap = Capture{};
}

bool OnHeldKey(FormState& s, const KeyEvent& k, Capture& cap, Size screen) {
  if (!HoldsDrag(cap)) return false;
  if (cap.form != &s) {
    EndCapture(cap);
    return false;
  }
  if (k.key != Key::Esc) return true;
  if (cap.kind != CaptureKind::Thumb) {
    s.placed = cap.placed;
    Fit(s, screen);
  }
  EndCapture(cap);
  return true;
}

void OnMouse(FormState& s, const MouseEvent& m, Capture& cap, Size screen, Host& host) {
  // Only a press gets past a held capture. It drops the old one below and is dispatched afresh, so
  // a release that never arrived cannot hold the mouse for good. A wheel turn during a capture
  // ends up in OnCaptured, which ignores it.
  if (cap.kind != CaptureKind::None && m.action != MouseAction::Press) {
    OnCaptured(s, m, cap, screen, host);
    return;
  }
  EndCapture(cap);
  Hit hit = host.hitAt(m.x, m.y);
  switch (m.action) {
    case MouseAction::Press:
      if (m.button == MouseButton::Left) OnPress(s, hit, m, cap, screen, host);
      break;
    case MouseAction::Release:
      // Entries are chosen on release; presses and drags only move the highlight. A press on a
      // menu title opens the menu, and its release, still over the title, finds no entry (-1) and
      // leaves the menu open.
      if (const int entry = EntryUnder(s, hit, m, screen); entry >= 0) Choose(s, entry, screen, host);
      break;
    case MouseAction::Drag:
      if (const int entry = EntryUnder(s, hit, m, screen); entry >= 0) s.menu.item = entry;
      break;
    case MouseAction::WheelUp:
    case MouseAction::WheelDown: {
      bool down = m.action == MouseAction::WheelDown;
      switch (hit.part) {
        case HitPart::ScrollLeftArrow:
        case HitPart::ScrollRightArrow:
        case HitPart::ScrollPageLeft:
        case HitPart::ScrollPageRight:
        case HitPart::ScrollThumb:
          // The wheel goes by small_change even over the page areas, and takes neither capture nor
          // focus here.
          if (s.menu.mode == MenuMode::Closed) Step(s, hit.control, down, DefAt(s, hit.control).small_change, host);
          break;
        default: break;
      }
      break;
    }
  }
}

namespace {

// A press while a menu is open or the menu bar is active: an entry of the
// open menu is highlighted, its border and its disabled entries take the
// press and do nothing, and so does the menu bar while it is the menu's
// (not under the control menu), where a title opens its drop-down or closes
// it again; a press anywhere else closes the menu, and does nothing else.
void OnMenuPress(FormState& s, const Hit& hit, const MouseEvent& m, Size screen) {
  const bool bar = s.menu.mode != MenuMode::ControlMenu;
  switch (hit.part) {
    case HitPart::MenuItem:
      if (const int entry = EntryUnder(s, hit, m, screen); entry >= 0) s.menu.item = entry;
      return;
    case HitPart::MenuDropdown: return;
    case HitPart::MenuBar:
      if (bar) return;
      break;
    case HitPart::MenuTitle:
      if (!bar) break;
      if (s.menu.mode == MenuMode::Open && s.menu.title == hit.control) {
        s.menu = MenuState{};
      } else {
        OpenMenu(s, hit.control);
      }
      return;
    default: break;
  }
  s.menu = MenuState{};
}

void OnPress(FormState& s, const Hit& hit, const MouseEvent& m, Capture& held, Size screen, Host& host) {
  if (s.menu.mode != MenuMode::Closed) {
    OnMenuPress(s, hit, m, screen);
    return;
  }
  if (s.window == WindowState::Minimized) {
    if (hit.part == HitPart::Icon) RestoreWindow(s, screen);
    return;
  }
  int c = hit.control;
  auto capture = [&](CaptureKind kind, int start = 0) { held = Capture{kind, &s, c, start}; };
  switch (hit.part) {
    case HitPart::MenuTitle: OpenMenu(s, c); break;
    case HitPart::Control:
      switch (DefAt(s, c).kind) {
        case Kind::OptionButton:
          capture(CaptureKind::Control);
          s.focus = c;
          Select(s, c, host);
          break;
        case Kind::CommandButton:
          capture(CaptureKind::Button);
          s.focus = c;
          s.pressed = c;
          break;
        default: break;
      }
      break;
    case HitPart::ScrollLeftArrow:
    case HitPart::ScrollRightArrow:
    case HitPart::ScrollPageLeft:
    case HitPart::ScrollPageRight: {
      capture(CaptureKind::Control);
      s.focus = c;
      bool arrow = hit.part == HitPart::ScrollLeftArrow || hit.part == HitPart::ScrollRightArrow;
      bool right = hit.part == HitPart::ScrollRightArrow || hit.part == HitPart::ScrollPageRight;
      const ControlDef& d = DefAt(s, c);
      Step(s, c, right, arrow ? d.small_change : d.large_change, host);
      break;
    }
    case HitPart::ScrollThumb:
      s.focus = c;
      capture(CaptureKind::Thumb, m.x - ControlRect(s, c).x);
      break;
    case HitPart::ControlMenuBox: OpenControlMenu(s, screen); break;
    case HitPart::MinimizeButton: Minimize(s, screen, host); break;
    case HitPart::MaximizeButton:
      if (s.window == WindowState::Maximized) {
        RestoreWindow(s, screen);
      } else {
        Maximize(s, screen);
      }
      break;
    case HitPart::TitleBar:
      if (s.window == WindowState::Normal) {
        held = Capture{CaptureKind::Move, &s, 0, 0, s.rect, m.x, m.y, kEdgeNone, s.placed};
        s.tracking = Tracking::Move;
      }
      break;
    case HitPart::Border:
      if (s.window == WindowState::Normal && s.def->sizable && hit.edges != kEdgeNone) {
        held = Capture{CaptureKind::Size, &s, 0, 0, s.rect, m.x, m.y, hit.edges, s.placed};
        s.tracking = Tracking::Size;
      }
      break;
    default:
      // The desktop and the form's inside: nothing.
      break;
  }
}

void OnCaptured(FormState& s, const MouseEvent& m, Capture& held, Size screen, Host& host) {
  // A copy, because EndCapture empties `held` while the kind, control and start are still needed
  // below.
  const Capture cap = held;
  // Another form has become the active one since the press: the capture is dropped and this event
  // with it.
  if (cap.form != &s) {
    EndCapture(held);
    return;
  }
  if (cap.kind == CaptureKind::Move || cap.kind == CaptureKind::Size) {
    // The release also places the window, at its own position, before EndCapture clears the
    // tracking.
    if (m.action == MouseAction::Drag || m.action == MouseAction::Release) OnWindowDrag(s, cap, m, screen);
    if (m.action == MouseAction::Release) EndCapture(held);
    return;
  }
  auto over = [&] {
    Hit hit = host.hitAt(m.x, m.y);
    return hit.part == HitPart::Control && hit.control == cap.control;
  };
  Rect rect = ControlRect(s, cap.control);
  // Kept inside the bar: at x 10 and 20 wide, a pointer at 5 gives 0 and one at 50 gives 19. The
  // inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
  int offset = std::clamp(m.x - rect.x, 0, std::max(rect.w - 1, 0));
  if (m.action == MouseAction::Drag) {
    // Sliding off the button shows it up again, and sliding back shows it down; 0 means no button
    // is pressed.
    if (cap.kind == CaptureKind::Button) s.pressed = over() ? cap.control : 0;
    // The thumb follows the pointer once it has left the cell it was taken at.
    if (cap.kind == CaptureKind::Thumb) s.drag = offset != cap.start ? ThumbDrag{cap.control, offset} : ThumbDrag{};
    return;
  }
  if (m.action != MouseAction::Release) return;
  // The capture and the pressed look are cleared before Click or SetScrollValue, since a procedure
  // run from there may open a modal state of its own.
  EndCapture(held);
  if (cap.kind == CaptureKind::Button) {
    s.pressed = 0;
    if (over()) Click(s, cap.control, host);
  } else if (cap.kind == CaptureKind::Thumb && offset != cap.start) {
    // A thumb released where it was taken has not been moved.
    const ControlState& bar = StateAt(s, cap.control);
    // The value is set once, here; the drags before it changed only s.drag.
    SetScrollValue(s, cap.control, ScrollValueAt(bar, rect.w, offset), host);
  }
}

}  // namespace

}  // namespace forms
