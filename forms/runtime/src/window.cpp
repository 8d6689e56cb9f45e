// SPDX-License-Identifier: MIT
// Window management: opening the control menu and its commands (its keys
// are menus.cpp's), minimize, maximize and restore, moving and sizing by
// the keyboard and the mouse.
#include "runtime_impl.h"

namespace forms {

namespace {

// `from` with the edges in `edges` moved by (dx, dy), each stopping where the
// form would become smaller than its minimum or larger than its maximum.
Rect Sized(const Rect& from, std::uint8_t edges, int dx, int dy) {
  int left = from.x, top = from.y, right = from.x + from.w, bottom = from.y + from.h;
  if ((edges & kEdgeLeft) != 0) left = std::clamp(left + dx, right - kMaxFormSize, right - kMinFormWidth);
  if ((edges & kEdgeRight) != 0) right = std::clamp(right + dx, left + kMinFormWidth, left + kMaxFormSize);
  if ((edges & kEdgeTop) != 0) top = std::clamp(top + dy, bottom - kMaxFormSize, bottom - kMinFormHeight);
  if ((edges & kEdgeBottom) != 0) bottom = std::clamp(bottom + dy, top + kMinFormHeight, top + kMaxFormSize);
  return Rect{left, top, right - left, bottom - top};
}

Rect Moved(const Rect& from, int dx, int dy) { return Rect{from.x + dx, from.y + dy, from.w, from.h}; }

}  // namespace

// Ends a capture; a move or size by the mouse stops showing, a dragged
// thumb goes back to its Value's cell.
void Runtime::endCapture() {
  if (capture_.form != nullptr) {
    FormState& s = capture_.form->state;
    if (capture_.kind == CaptureKind::Move || capture_.kind == CaptureKind::Size) s.tracking = Tracking::None;
    s.drag = ThumbDrag{};
  }
  capture_ = Capture{};
}

// The control menu opens on its first available entry.
void Runtime::openControlMenu(FormState& s) {
  if (s.def == nullptr || !s.def->control_box) return;
  s.menu = MenuState{MenuMode::ControlMenu, 0, ControlMenuOf(s, backend_.size()).step(-1, +1)};
}

void Runtime::onIconKey(LiveForm& f, const KeyEvent& k) {
  if (k.key == Key::Enter || IsSpace(k)) restoreWindow(f.state);
}

// The control menu closes first; a command that is not available now does
// nothing.
void Runtime::runCommand(LiveForm& f, WindowCommand cmd) {
  FormState& s = f.state;
  if (s.menu.mode == MenuMode::ControlMenu) s.menu = MenuState{};
  if (!WindowCommandEnabled(s, cmd)) return;
  switch (cmd) {
    case WindowCommand::Restore: restoreWindow(s); break;
    case WindowCommand::Move: trackByKeys(f, Tracking::Move); break;
    case WindowCommand::Size: trackByKeys(f, Tracking::Size); break;
    case WindowCommand::Minimize: minimize(s); break;
    case WindowCommand::Maximize: maximize(s); break;
    case WindowCommand::Close: unloadForm(*s.def); break;
  }
}

void Runtime::minimize(FormState& s) {
  if (s.window == WindowState::Minimized) return;
  if (capture_.form != nullptr && &capture_.form->state == &s) endCapture();
  s.restore_maximized = s.window == WindowState::Maximized;
  if (s.window == WindowState::Normal) s.normal_rect = s.placed;
  s.window = WindowState::Minimized;
  s.menu = MenuState{};
  s.pressed = 0;
  fit(s);
}

void Runtime::maximize(FormState& s) {
  if (s.window == WindowState::Maximized) return;
  if (s.window == WindowState::Normal) s.normal_rect = s.placed;
  s.window = WindowState::Maximized;
  s.restore_maximized = false;
  fit(s);
}

void Runtime::restoreWindow(FormState& s) {
  if (s.window == WindowState::Minimized && s.restore_maximized) {
    s.window = WindowState::Normal;  // Maximize keeps the normal rect it finds
    s.rect = s.placed = s.normal_rect;
    maximize(s);
    return;
  }
  if (s.window == WindowState::Normal) return;
  s.window = WindowState::Normal;
  s.rect = s.placed = s.normal_rect;
  s.restore_maximized = false;
  fit(s);
}

// Puts the form where its window state says on the present screen: a
// maximized form fills it, an icon sits at its bottom-left, a normal form
// stands where it was placed, moved only as far as it takes to keep its
// title bar within reach (so a screen that shrinks for a moment does not
// move it for good).
void Runtime::fit(FormState& s) {
  const Size screen = backend_.size();
  switch (s.window) {
    case WindowState::Maximized: s.rect = Rect{0, 0, screen.cols, screen.rows}; break;
    case WindowState::Minimized: s.rect = IconRect(s, screen); break;
    case WindowState::Normal: s.rect = KeepTitleOnScreen(s.placed, screen); break;
  }
}

// The modal loop of Move and Size chosen on the control menu: the arrow keys
// move the form (Move) or its bottom-right corner (Size) one cell, Enter or
// a mouse press keeps the result and Esc brings back the rect it started
// from. Other keys do nothing. A size that would take the title bar out of
// reach is not made.
void Runtime::trackByKeys(LiveForm& f, Tracking kind) {
  FormState& s = f.state;
  const Rect before = s.placed;
  endCapture();
  s.tracking = kind;
  struct Reset {
    FormState& s;
    ~Reset() { s.tracking = Tracking::None; }
  } reset{s};
  runModal([&](const Event& e) {
    if (e.type == EventType::Mouse) return e.mouse.action == MouseAction::Press;
    int dx = 0, dy = 0;
    switch (e.key.key) {
      case Key::Enter: return true;
      case Key::Esc:
        s.placed = before;
        fit(s);
        return true;
      case Key::Left: dx = -1; break;
      case Key::Right: dx = 1; break;
      case Key::Up: dy = -1; break;
      case Key::Down: dy = 1; break;
      default: return false;
    }
    if (kind == Tracking::Move) {
      s.rect = KeepTitleOnScreen(Moved(s.rect, dx, dy), backend_.size());
    } else {
      Rect next = Sized(s.rect, kEdgeRight | kEdgeBottom, dx, dy);
      if (TitleOnScreen(next, backend_.size())) s.rect = next;
    }
    s.placed = s.rect;
    return false;
  });
}

// A drag of the title bar or the border, measured from the press.
void Runtime::onWindowDrag(FormState& s, const MouseEvent& m) {
  const Capture& cap = capture_;
  const int dx = m.x - cap.press_x, dy = m.y - cap.press_y;
  if (cap.kind == CaptureKind::Move) {
    s.rect = KeepTitleOnScreen(Moved(cap.from, dx, dy), backend_.size());
  } else {
    Rect next = Sized(cap.from, cap.edges, dx, dy);
    if (TitleOnScreen(next, backend_.size())) s.rect = next;
  }
  s.placed = s.rect;
}

}  // namespace forms
