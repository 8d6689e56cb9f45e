// SPDX-License-Identifier: MIT
// Input events, as the decoder delivers them to the run time.
#pragma once

#include <cstdint>

namespace forms {

// clang-format off
enum class Key : std::uint8_t {
  None,
  Char,  // a printable character or a Ctrl/Alt chord with a letter; see KeyEvent::ch
  Enter,
  Tab,
  BackTab,  // Shift+Tab
  Esc,
  Backspace,
  Up, Down, Left, Right,
  Home, End, PgUp, PgDn, Insert, Delete,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
};
// clang-format on

// Modifier bits.
enum Mod : std::uint8_t { kModNone = 0, kModShift = 1, kModAlt = 2, kModCtrl = 4 };

struct KeyEvent {
  Key key = Key::None;
  // For Key::Char: the character as a code page 437 byte (printable ASCII
  // for the keys the run time uses). Ctrl+letter and Alt+letter carry the
  // lower-case letter with kModCtrl or kModAlt set; Space is ' '.
  std::uint8_t ch = 0;
  std::uint8_t mods = kModNone;
  bool operator==(const KeyEvent&) const = default;
};

enum class MouseAction : std::uint8_t { Press, Release, Drag, WheelUp, WheelDown };
enum class MouseButton : std::uint8_t { Left, Middle, Right, None };

struct MouseEvent {
  MouseAction action = MouseAction::Press;
  MouseButton button = MouseButton::Left;
  int x = 0;  // column, 0-based
  int y = 0;  // row, 0-based
  std::uint8_t mods = kModNone;
  bool operator==(const MouseEvent&) const = default;
};

enum class EventType : std::uint8_t {
  None,
  Key,
  Mouse,
  Resize,        // the terminal changed size; the backend's size() has the new one
  Redraw,        // repaint everything (after a stop and continue)
  Hangup,        // the terminal went away: end at once
  Terminate,     // a signal that asks for the end (SIGTERM, SIGHUP, ...) arrived: end at once
  ModeReport,    // the terminal's answer to a query of one of its private modes; the backend's own
  Attributes,    // the terminal's answer to the device attributes query (CSI ? ... c); the backend's own
  CursorReport,  // the terminal's report of where its cursor is (CSI ? row ; col R); the backend's own
};

// A terminal's report of a private mode (DECRPM, CSI ? mode ; state $ y).
struct ModeReportEvent {
  int mode = 0;
  // 0 not recognized, 1 set, 2 reset, 3 permanently set, 4 permanently reset.
  std::uint8_t state = 0;
  bool operator==(const ModeReportEvent&) const = default;
};

// A terminal's report of its cursor position (DECXCPR, CSI ? row ; col R,
// perhaps with a page after them), counted from 1.
struct CursorReportEvent {
  int row = 0, col = 0;
  bool operator==(const CursorReportEvent&) const = default;
};

struct Event {
  EventType type = EventType::None;
  KeyEvent key{};
  MouseEvent mouse{};
  int signal = 0;              // for Terminate
  ModeReportEvent report{};    // for ModeReport
  CursorReportEvent cursor{};  // for CursorReport

  static Event OfKey(Key k, std::uint8_t mods = kModNone) {
    Event e;
    e.type = EventType::Key;
    e.key = {k, 0, mods};
    return e;
  }
  static Event OfChar(std::uint8_t ch, std::uint8_t mods = kModNone) {
    Event e;
    e.type = EventType::Key;
    e.key = {Key::Char, ch, mods};
    return e;
  }
  static Event OfMouse(MouseAction a, MouseButton b, int x, int y, std::uint8_t mods = kModNone) {
    Event e;
    e.type = EventType::Mouse;
    e.mouse = {a, b, x, y, mods};
    return e;
  }
  static Event Of(EventType t) {
    Event e;
    e.type = t;
    return e;
  }
  static Event OfModeReport(int mode, std::uint8_t state) {
    Event e;
    e.type = EventType::ModeReport;
    e.report = {mode, state};
    return e;
  }
  static Event OfCursorReport(int row, int col) {
    Event e;
    e.type = EventType::CursorReport;
    e.cursor = {row, col};
    return e;
  }
  bool operator==(const Event&) const = default;
};

}  // namespace forms
