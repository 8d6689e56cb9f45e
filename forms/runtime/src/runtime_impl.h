// SPDX-License-Identifier: MIT
// The run time's one class, private to the runtime layer, and the small
// helpers its files share. Its methods live in files named for what they do:
//   forms.cpp        live forms: load, show, unload, raising events
//   properties.cpp   reading and setting properties
//   controls.cpp     focus, option groups, scroll bar steps, button clicks
//   keys.cpp         the dispatch of keys
//   menus.cpp        the menus by the keys: the bar, the drop-downs, the control menu
//   mouse.cpp        the dispatch of the mouse, capture
//   window.cpp       the control menu's commands: minimize, maximize, restore, move, size
//   message_box.cpp  the modal message box
//   modal.cpp        presenting frames and the event loop
//   ends.cpp         Run, the error report and the ends of a program
//   operations.cpp   the free operations programs call
//
// Dispatch rules. Every event goes through runModal (modal.cpp), which takes
// Ctrl+L (redraw) itself in every state and hands the rest to the handler of
// the modal state in force: the message box's (message_box.cpp), a move or
// size by the keyboard's (window.cpp), or the forms', Runtime::onKey and
// Runtime::onMouse, which keep these rules:
//   keys:  the window's keys (Alt+F4 closes,
//          Alt+Space opens the control menu); then the control menu while it
//          is open; then the minimized form's icon; then the menu while it is
//          active; then the menu's own keys (F10, Alt+access key); then the
//          focused control; then the form (Enter and Esc to the default and
//          cancel buttons, Tab and Shift+Tab to move the focus).
//   mouse: a press captures the mouse for the control under it, so the drags
//          and the release that follow go to that control wherever the
//          pointer is; a press on the title bar or the sizable border
//          captures it for a move or a size of the form until the release.
//          Otherwise the event goes to the top-most thing under the pointer,
//          as HitTest finds it.
//
// Window handling never runs a procedure of the form: moving, sizing,
// minimizing, maximizing, restoring and Close change only the window, and
// Close unloads the form as Unload does.
//
// A minimized form is a small icon at the bottom-left of the desktop. While
// it is minimized: a click on the icon, Enter or Space restores it; Alt+Space
// opens its control menu (Restore, Maximize, Close; Move and Size are
// unavailable) and Alt+F4 closes it; every other key and mouse action,
// Esc included, does nothing, and neither its menu bar nor its controls take
// input. Restoring it brings back its former place and size, or the whole
// screen when it was maximized.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "forms/backend.h"
#include "forms/error.h"
#include "forms/formstate.h"
#include "forms/runtime.h"
#include "forms/view.h"

namespace forms {

// How a program ends. Thrown from deep inside the loops and procedures and
// caught only by Run, so programs never see it.
enum class EndKind : std::uint8_t { Normal, Hangup, Terminate };
struct ProgramEnd {
  EndKind kind = EndKind::Normal;
  int signal = 0;
};

inline bool IsCtrlL(const KeyEvent& k) { return k.key == Key::Char && k.ch == 'l' && (k.mods & kModCtrl) != 0; }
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

// Position `i` of a ring of `n` (n > 0), for steps that go round either way.
inline std::size_t RingIndex(int i, int n) { return static_cast<std::size_t>((i % n + n) % n); }

// The definition and the live state of control `c` (1..), which must exist.
inline const ControlDef& DefAt(const FormState& s, int c) { return *s.controls[static_cast<std::size_t>(c)].def; }
inline ControlState& StateAt(FormState& s, int c) { return s.controls[static_cast<std::size_t>(c)]; }

// The menu, as the keys find their way about it (menus.cpp).
std::vector<int> OpenableTitles(const FormState& s);
int ByAccessKey(const FormState& s, const std::vector<int>& among, char key);
int Neighbour(const std::vector<int>& among, int current, int dir);
void OpenMenu(FormState& s, int title);

struct LiveForm {
  FormState state;
  bool loaded = false;
  bool shown = false;  // the first display has happened
};

class Runtime {
 public:
  Runtime(Backend& backend, const RunOptions& options) : backend_(backend), options_(options) {}

  static Runtime& current();
  static Runtime* current_;
  static const FormState* stateOf(const FormDef& def) {
    LiveForm* f = current_ != nullptr ? current_->find(def) : nullptr;
    return f != nullptr && f->loaded ? &f->state : nullptr;
  }

  [[noreturn]] void showForm(const FormDef& def);
  void unloadForm(const FormDef& def);
  int messageBox(std::string_view text, std::string_view title);

  std::int16_t get(const FormDef& def, int control, Prop prop, SourceLocation where);
  void set(const FormDef& def, int control, Prop prop, std::int16_t value, SourceLocation where);
  void setCaption(const FormDef& def, int control, Prop prop, std::string_view text, SourceLocation where);

  int report(int number, Location where);

 private:
  enum class CaptureKind : std::uint8_t { None, Control, Button, Thumb, Move, Size };
  struct Capture {
    CaptureKind kind = CaptureKind::None;
    LiveForm* form = nullptr;
    int control = 0;
    int start = 0;  // a thumb: the cell within the bar where the press took it
    // A move or size by the mouse: the form's rect and the pointer at the
    // press, and the edges being dragged.
    Rect from{};
    int press_x = 0, press_y = 0;
    std::uint8_t edges = kEdgeNone;
  };

  // Live forms (forms.cpp).
  LiveForm* find(const FormDef& def);
  LiveForm& entry(const FormDef& def);
  void build(LiveForm& f, const FormDef& def);
  bool anyLoaded() const;
  LiveForm* active();
  void raise(LiveForm& f, int control, EventName event);

  // Frames and the modal loop (modal.cpp).
  //
  // A modal state (the event loop, a move or size by the keyboard, the
  // message box, and any later one) is a handler that runModal gives each
  // key and mouse event; it returns true when the state has ended, and
  // runModal returns then. Everything else is runModal's, the same in every
  // state: a frame is presented whenever no input is pending, Ctrl+L asks
  // for the whole screen again, a resize fits the forms to the new screen,
  // a redraw repaints everything, and a hang-up or a terminating signal ends
  // the program.
  using ModalHandler = std::function<bool(const Event& input)>;
  void runModal(const ModalHandler& handler);
  const Scene& scene();
  Hit hitAt(int x, int y);
  void present();
  [[noreturn]] void eventLoop();

  // Keys (keys.cpp) and the mouse (mouse.cpp).
  void onKey(const KeyEvent& k);
  bool onControlKey(LiveForm& f, const KeyEvent& k);
  void onFormKey(LiveForm& f, const KeyEvent& k);
  void onMouse(const MouseEvent& m);
  void onPress(LiveForm& f, const Hit& hit, const MouseEvent& m);
  void onCaptured(LiveForm& f, const MouseEvent& m);
  int entryUnder(const FormState& s, const Hit& hit, const MouseEvent& m);

  // Focus, option groups, scroll bars, buttons (controls.cpp).
  void moveFocus(FormState& s, int dir);
  void select(LiveForm& f, int option);
  void moveInGroup(LiveForm& f, int option, int dir);
  void setScrollValue(LiveForm& f, int bar, std::int16_t value);
  void step(LiveForm& f, int bar, bool towards_max, int amount);
  void click(LiveForm& f, int button);

  // The menus (menus.cpp).
  void onMenuKey(LiveForm& f, const KeyEvent& k);
  void choose(LiveForm& f, int entry);

  // The window (window.cpp).
  void endCapture();
  void openControlMenu(FormState& s);
  void onIconKey(LiveForm& f, const KeyEvent& k);
  void runCommand(LiveForm& f, WindowCommand cmd);
  void minimize(FormState& s);
  void maximize(FormState& s);
  void restoreWindow(FormState& s);
  void fit(FormState& s);
  void trackByKeys(LiveForm& f, Tracking kind);
  void onWindowDrag(FormState& s, const MouseEvent& m);

  Backend& backend_;
  const RunOptions& options_;
  std::vector<std::unique_ptr<LiveForm>> forms_;  // load order; never shrinks while running
  const MessageBoxState* box_ = nullptr;
  Capture capture_;
  Screen frame_;
  // The forms shown and the box, for painting and hit testing alike; built
  // again only once the forms shown or the box have changed.
  Scene scene_;
  bool scene_stale_ = true;
  Painter painter_;   // what frame_ shows
  std::optional<Point> cursor_;  // where the last frame presented left the cursor
  bool full_ = false;
};

}  // namespace forms
