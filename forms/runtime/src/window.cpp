// SPDX-License-Identifier: MIT
// Window management: opening the control menu and its commands (its keys
// are menus.cpp's), minimize, maximize and restore, moving and sizing by
// the keyboard and the mouse.
#include "behaviour.h"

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

// The control menu opens on its first available entry.
void OpenControlMenu(FormState& s, Size screen) {
  if (s.def == nullptr || !s.def->control_box) return;
  s.menu = MenuState{MenuMode::ControlMenu, 0, ControlMenuOf(s, screen).step(-1, +1)};
}

// The control menu closes first; a command that is not available now does
// nothing.
void RunCommand(FormState& s, WindowCommand cmd, Size screen, Host& host) {
  if (s.menu.mode == MenuMode::ControlMenu) s.menu = MenuState{};
  if (!WindowCommandEnabled(s, cmd)) return;
  switch (cmd) {
    case WindowCommand::Restore: RestoreWindow(s, screen); break;
    case WindowCommand::Move: host.track(s, Tracking::Move); break;
    case WindowCommand::Size: host.track(s, Tracking::Size); break;
    case WindowCommand::Minimize: Minimize(s, screen, host); break;
    case WindowCommand::Maximize: Maximize(s, screen); break;
    case WindowCommand::Close: host.close(s); break;
  }
}

void Minimize(FormState& s, Size screen, Host& host) {
  if (s.window == WindowState::Minimized) return;
  host.release(s);
  s.restore_maximized = s.window == WindowState::Maximized;
  if (s.window == WindowState::Normal) s.normal_rect = s.placed;
  s.window = WindowState::Minimized;
  s.menu = MenuState{};
  s.pressed = 0;
  Fit(s, screen);
}

void Maximize(FormState& s, Size screen) {
  if (s.window == WindowState::Maximized) return;
  if (s.window == WindowState::Normal) s.normal_rect = s.placed;
  s.window = WindowState::Maximized;
  s.restore_maximized = false;
  Fit(s, screen);
}

void RestoreWindow(FormState& s, Size screen) {
  if (s.window == WindowState::Minimized && s.restore_maximized) {
    s.window = WindowState::Normal;  // Maximize keeps the normal rect it finds
    s.rect = s.placed = s.normal_rect;
    Maximize(s, screen);
    return;
  }
  if (s.window == WindowState::Normal) return;
  s.window = WindowState::Normal;
  s.rect = s.placed = s.normal_rect;
  s.restore_maximized = false;
  Fit(s, screen);
}

// A maximized form fills the screen, an icon sits at its bottom-left, a
// normal form stands where it was placed, moved only as far as it takes to
// keep its title bar within reach (so a screen that shrinks for a moment
// does not move it for good).
void Fit(FormState& s, Size screen) {
  switch (s.window) {
    case WindowState::Maximized: s.rect = Rect{0, 0, screen.cols, screen.rows}; break;
    case WindowState::Minimized: s.rect = IconRect(s, screen); break;
    case WindowState::Normal: s.rect = KeepTitleOnScreen(s.placed, screen); break;
  }
}

// Move and Size chosen on the control menu: the arrow keys move the form
// (Move) or its bottom-right corner (Size) one cell, Enter or a mouse press
// keeps the result and Esc brings back the rect it started from. Other keys
// do nothing. A size that would take the title bar out of reach is not made.
bool OnTrackingEvent(FormState& s, Tracking kind, const Rect& before, const Event& e, Size screen) {
  if (e.type == EventType::Mouse) return e.mouse.action == MouseAction::Press;
  int dx = 0, dy = 0;
  switch (e.key.key) {
    case Key::Enter: return true;
    case Key::Esc:
      s.placed = before;
      Fit(s, screen);
      return true;
    case Key::Left: dx = -1; break;
    case Key::Right: dx = 1; break;
    case Key::Up: dy = -1; break;
    case Key::Down: dy = 1; break;
    default: return false;
  }
  if (kind == Tracking::Move) {
    s.rect = KeepTitleOnScreen(Moved(s.rect, dx, dy), screen);
  } else {
    Rect next = Sized(s.rect, kEdgeRight | kEdgeBottom, dx, dy);
    if (TitleOnScreen(next, screen)) s.rect = next;
  }
  s.placed = s.rect;
  return false;
}

void OnWindowDrag(FormState& s, const Capture& cap, const MouseEvent& m, Size screen) {
  const int dx = m.x - cap.press_x, dy = m.y - cap.press_y;
  if (cap.kind == CaptureKind::Move) {
    s.rect = KeepTitleOnScreen(Moved(cap.from, dx, dy), screen);
  } else {
    Rect next = Sized(cap.from, cap.edges, dx, dy);
    if (TitleOnScreen(next, screen)) s.rect = next;
  }
  s.placed = s.rect;
}

}  // namespace forms
