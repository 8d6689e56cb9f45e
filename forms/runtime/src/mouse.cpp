// SPDX-License-Identifier: MIT
// The dispatch of the mouse: capture, presses, drags and releases.
#include "runtime_impl.h"

namespace forms {

void Runtime::onMouse(const MouseEvent& m) {
  LiveForm* f = active();
  if (f == nullptr) return;
  if (capture_.kind != CaptureKind::None && m.action != MouseAction::Press) {
    onCaptured(*f, m);
    return;
  }
  endCapture();
  Hit hit = hitAt(m.x, m.y);
  FormState& s = f->state;
  switch (m.action) {
    case MouseAction::Press:
      if (m.button == MouseButton::Left) onPress(*f, hit, m);
      break;
    case MouseAction::Release:
      if (const int entry = entryUnder(s, hit, m); entry >= 0) choose(*f, entry);
      break;
    case MouseAction::Drag:
      if (const int entry = entryUnder(s, hit, m); entry >= 0) s.menu.item = entry;
      break;
    case MouseAction::WheelUp:
    case MouseAction::WheelDown: {
      bool down = m.action == MouseAction::WheelDown;
      switch (hit.part) {
        case HitPart::ScrollLeftArrow: case HitPart::ScrollRightArrow: case HitPart::ScrollPageLeft:
        case HitPart::ScrollPageRight: case HitPart::ScrollThumb:
          if (s.menu.mode == MenuMode::Closed) step(*f, hit.control, down, DefAt(s, hit.control).small_change);
          break;
        default: break;
      }
      break;
    }
  }
}

// The entry of the form's open menu under the pointer, when the hit is an
// enabled entry of that menu; -1 otherwise.
int Runtime::entryUnder(const FormState& s, const Hit& hit, const MouseEvent& m) {
  const bool on = (s.menu.mode == MenuMode::Open && hit.part == HitPart::MenuItem) ||
                  (s.menu.mode == MenuMode::ControlMenu && hit.part == HitPart::ControlMenuItem);
  return on ? OpenMenuOf(s, backend_.size()).entryAt(m.x, m.y) : -1;
}

void Runtime::onPress(LiveForm& f, const Hit& hit, const MouseEvent& m) {
  FormState& s = f.state;
  if (s.menu.mode == MenuMode::ControlMenu) {
    switch (hit.part) {
      case HitPart::ControlMenuItem:
        if (const int entry = entryUnder(s, hit, m); entry >= 0) s.menu.item = entry;
        break;
      case HitPart::MenuDropdown: break;
      default: s.menu = MenuState{}; break;  // closes the control menu, and nothing else
    }
    return;
  }
  if (s.window == WindowState::Minimized) {
    if (hit.part == HitPart::Icon) restoreWindow(s);
    return;
  }
  if (s.menu.mode != MenuMode::Closed) {
    switch (hit.part) {
      case HitPart::MenuTitle:
        if (s.menu.mode == MenuMode::Open && s.menu.title == hit.control) {
          s.menu = MenuState{};
        } else {
          OpenMenu(s, hit.control);
        }
        break;
      case HitPart::MenuItem:
        if (const int entry = entryUnder(s, hit, m); entry >= 0) s.menu.item = entry;
        break;
      case HitPart::MenuDropdown: case HitPart::MenuBar: break;
      default: s.menu = MenuState{}; break;  // closes the menu, and nothing else
    }
    return;
  }
  int c = hit.control;
  auto capture = [&](CaptureKind kind, int start = 0) { capture_ = Capture{kind, &f, c, start}; };
  switch (hit.part) {
    case HitPart::MenuTitle: OpenMenu(s, c); break;
    case HitPart::Control:
      switch (DefAt(s, c).kind) {
        case Kind::OptionButton:
          capture(CaptureKind::Control);
          s.focus = c;
          select(f, c);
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
      step(f, c, right, arrow ? d.small_change : d.large_change);
      break;
    }
    case HitPart::ScrollThumb:
      s.focus = c;
      capture(CaptureKind::Thumb, m.x - ControlRect(s, c).x);
      break;
    case HitPart::ControlMenuBox: openControlMenu(s); break;
    case HitPart::MinimizeButton: minimize(s); break;
    case HitPart::MaximizeButton:
      if (s.window == WindowState::Maximized) {
        restoreWindow(s);
      } else {
        maximize(s);
      }
      break;
    case HitPart::TitleBar:
      if (s.window == WindowState::Normal) {
        capture_ = Capture{CaptureKind::Move, &f, 0, 0, s.rect, m.x, m.y, kEdgeNone};
        s.tracking = Tracking::Move;
      }
      break;
    case HitPart::Border:
      if (s.window == WindowState::Normal && s.def->sizable && hit.edges != kEdgeNone) {
        capture_ = Capture{CaptureKind::Size, &f, 0, 0, s.rect, m.x, m.y, hit.edges};
        s.tracking = Tracking::Size;
      }
      break;
    default:
      // The desktop and the form's inside: nothing.
      break;
  }
}

void Runtime::onCaptured(LiveForm& f, const MouseEvent& m) {
  FormState& s = f.state;
  Capture cap = capture_;
  if (cap.form != &f) {
    endCapture();
    return;
  }
  if (cap.kind == CaptureKind::Move || cap.kind == CaptureKind::Size) {
    if (m.action == MouseAction::Drag || m.action == MouseAction::Release) onWindowDrag(s, m);
    if (m.action == MouseAction::Release) endCapture();
    return;
  }
  auto over = [&] {
    Hit hit = hitAt(m.x, m.y);
    return hit.part == HitPart::Control && hit.control == cap.control;
  };
  Rect rect = ControlRect(s, cap.control);
  int offset = std::clamp(m.x - rect.x, 0, std::max(rect.w - 1, 0));
  if (m.action == MouseAction::Drag) {
    if (cap.kind == CaptureKind::Button) s.pressed = over() ? cap.control : 0;
    // The thumb follows the pointer once it has left the cell it was taken at.
    if (cap.kind == CaptureKind::Thumb) s.drag = offset != cap.start ? ThumbDrag{cap.control, offset} : ThumbDrag{};
    return;
  }
  if (m.action != MouseAction::Release) return;
  endCapture();
  if (cap.kind == CaptureKind::Button) {
    s.pressed = 0;
    if (over()) click(f, cap.control);
  } else if (cap.kind == CaptureKind::Thumb && offset != cap.start) {
    // A thumb released where it was taken has not been moved.
    const ControlState& bar = StateAt(s, cap.control);
    setScrollValue(f, cap.control, ScrollValueAt(bar, rect.w, offset));
  }
}

}  // namespace forms
