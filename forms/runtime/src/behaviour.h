// SPDX-License-Identifier: MIT
// How a form behaves, as functions of its state: its keys, its menus, its
// controls, the mouse and its window. Each takes the form's state, the
// screen's size where geometry matters, and a Host for what lies beyond the
// form: the event procedures, the window commands that reach the program or
// the session, and what lies under a cell. None of them keeps anything of
// its own, so each can be driven with a Host that only records.
//
// Private to the runtime layer (and to the tests that drive it directly).
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "forms/event.h"
#include "forms/formstate.h"
#include "forms/view.h"

namespace forms {

// What a form's behaviour asks of the program around it.
class Host {
 public:
  // Runs the procedure bound to `event` of `control` of the form `s`;
  // nothing runs for a form that has been unloaded.
  virtual void raise(FormState& s, int control, EventName event) = 0;
  // Close: unloads the form as Unload does.
  virtual void close(FormState& s) = 0;
  // Move or Size by the keyboard: runs its modal state until it ends.
  virtual void track(FormState& s, Tracking kind) = 0;
  // Ends the mouse capture when it is held for the form `s`.
  virtual void release(FormState& s) = 0;
  // What lies under screen cell (x, y): the forms above and the box decide.
  virtual Hit hitAt(int x, int y) = 0;
  // The option buttons of the group of `option` (those of its container,
  // itself included) in TabIndex order, when the host keeps them from the
  // form's definition; empty when it does not, and the group is looked for
  // among the controls.
  virtual std::span<const int> optionGroup(const FormState& /*s*/, int /*option*/) { return {}; }
  // Whether each control of the form `s` is Usable, by control index, when
  // the host keeps it from the form's definition (which alone decides it);
  // empty when it does not, and each control is asked.
  virtual std::span<const std::uint8_t> usable(const FormState& /*s*/) { return {}; }

 protected:
  Host() = default;
  Host(const Host&) = default;
  Host& operator=(const Host&) = default;
  ~Host() = default;
};

inline bool IsSpace(const KeyEvent& k) {
  return k.key == Key::Char && k.ch == ' ' && (k.mods & (kModAlt | kModCtrl)) == 0;
}
// Access keys match in either case: Shift and Caps Lock give the upper one.
inline char Lower(std::uint8_t ch) { return static_cast<char>(std::tolower(ch)); }

// `v` pulled into the range of `bar`: from the smaller of Min and Max to the
// larger (a reversed bar has Min > Max).
inline std::int16_t IntoRange(const ControlState& bar, long v) {
  const long lo = std::min(bar.min, bar.max), hi = std::max(bar.min, bar.max);
  return static_cast<std::int16_t>(std::clamp(v, lo, hi));
}

// The definition and the live state of control `c` (1..), which must exist.
inline const ControlDef& DefAt(const FormState& s, int c) { return *s.controls[static_cast<std::size_t>(c)].def; }
inline const ControlState& StateAt(const FormState& s, int c) { return s.controls[static_cast<std::size_t>(c)]; }
// ... to be changed: the change is marked, for the view to follow.
inline ControlState& Change(FormState& s, int c) { return s.controls.change(static_cast<std::size_t>(c)); }

// --- Keys (keys.cpp). ---------------------------------------------------------

// A key for the form, in the order the dispatch rules give (runtime_impl.h).
void OnKey(FormState& s, const KeyEvent& k, Size screen, Host& host);

// --- The controls (controls.cpp). ---------------------------------------------

// To the next (dir +1) or previous (-1) tab stop after the focus, wrapping.
void MoveFocus(FormState& s, int dir);
// ... with what the host keeps of the form (Host::usable).
void MoveFocus(FormState& s, int dir, Host& host);
// Makes `option` the selected one of its group: both Values are updated
// before its Click is raised. The one already selected raises nothing.
void Select(FormState& s, int option, Host& host);
// The focus and the selection to the next usable option of the group.
void MoveInGroup(FormState& s, int option, int dir, Host& host);
// A new Value raises Change; the same one again raises nothing. Inline, as
// every value key comes here.
inline void SetScrollValue(FormState& s, int bar, std::int16_t value, Host& host) {
  if (StateAt(s, bar).value == value) return;
  Change(s, bar).value = value;
  host.raise(s, bar, EventName::Change);
}
// One step towards Max (or Min), stopping at the end of the range.
inline void Step(FormState& s, int bar, bool towards_max, int amount, Host& host) {
  const ControlState& c = StateAt(s, bar);
  const int dir = (c.min <= c.max) == towards_max ? 1 : -1;
  SetScrollValue(s, bar, IntoRange(c, long{c.value} + long{dir} * amount), host);
}
// A usable button raises its Click.
void Click(FormState& s, int button, Host& host);

// --- The menus (menus.cpp). ---------------------------------------------------

// The titles that can be opened (those on the menu bar that are enabled),
// as the menu bar's entries (MenuBarOf): the first of them, 0 none; the
// first whose caption has the access key `key`, 0 none; and the one after
// (dir +1) or before (-1) `title`, round past either end, the first when
// `title` is not among them (`title` itself when there are none).
int FirstTitle(const FormState& s, Size screen);
int TitleByKey(const FormState& s, char key, Size screen);
int NextTitle(const FormState& s, int title, int dir, Size screen);
void OpenMenu(FormState& s, int title);
// A key while the menu bar is active or a menu is open.
void OnMenuKey(FormState& s, const KeyEvent& k, Size screen, Host& host);
// Chooses entry `entry` of the open menu.
void Choose(FormState& s, int entry, Size screen, Host& host);

// --- The mouse (mouse.cpp). ---------------------------------------------------

// The mouse held by a press for what it pressed, until the release.
enum class CaptureKind : std::uint8_t { None, Control, Button, Thumb, Move, Size };
struct Capture {
  CaptureKind kind = CaptureKind::None;
  FormState* form = nullptr;
  int control = 0;
  int start = 0;  // a thumb: the cell within the bar where the press took it
  // A move or size by the mouse: the form's rect and the pointer at the
  // press, the edges being dragged, and where the form was placed.
  Rect from{};
  int press_x = 0, press_y = 0;
  std::uint8_t edges = kEdgeNone;
  Rect placed{};
};

// Whether the mouse holds the title bar, a border or a thumb: the drags
// that OnHeldKey gives the keys to.
inline bool HoldsDrag(const Capture& cap) {
  return cap.kind == CaptureKind::Move || cap.kind == CaptureKind::Size || cap.kind == CaptureKind::Thumb;
}

// Ends a capture: a move or size by the mouse stops showing, a dragged
// thumb goes back to its Value's cell.
void EndCapture(Capture& cap);
// A key while the mouse holds the title bar, a border or a thumb of the
// form `s`: a drag ends only by its release, so Esc cancels it (the form is
// put back where it was placed at the press, the thumb at its Value, and
// the release then does nothing) and every other key does nothing. False
// when no such drag is held, and the key is the form's; a drag held for
// another form is dropped.
bool OnHeldKey(FormState& s, const KeyEvent& k, Capture& cap, Size screen);
// A mouse event for the form `s`, the one that gets the input.
void OnMouse(FormState& s, const MouseEvent& m, Capture& cap, Size screen, Host& host);

// --- The window (window.cpp). -------------------------------------------------

void OpenControlMenu(FormState& s, Size screen);
// Runs a command of the control menu.
void RunCommand(FormState& s, WindowCommand cmd, Size screen, Host& host);
void Minimize(FormState& s, Size screen, Host& host);
void Maximize(FormState& s, Size screen);
void RestoreWindow(FormState& s, Size screen);
// Puts the form where its window state says on the screen.
void Fit(FormState& s, Size screen);
// A drag of the title bar or the border held by `cap`, measured from the press.
void OnWindowDrag(FormState& s, const Capture& cap, const MouseEvent& m, Size screen);
// An event of a move or size by the keyboard that began at `before`; true
// when it has ended.
bool OnTrackingEvent(FormState& s, Tracking kind, const Rect& before, const Event& e, Size screen);

}  // namespace forms
