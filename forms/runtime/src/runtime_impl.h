// SPDX-License-Identifier: MIT
// The run time's classes, private to the runtime layer. The program's state
// (Program: the forms loaded, their properties, raising events) and the
// session's (Session: the backend, the modal loop, the mouse capture,
// presenting) meet in Runtime, which the operations reach and which is the
// Host of the forms' behaviour (behaviour.h: keys, menus, controls, mouse,
// window, as functions of a form's state). Their methods live in files
// named for what they do:
//   forms.cpp        Program: live forms, load, raising events; Runtime: show, unload
//   properties.cpp   Program: setting properties (reading them is inline here)
//   controls.cpp     focus, option groups, scroll bar steps, button clicks
//   keys.cpp         the dispatch of keys
//   menus.cpp        the menus by the keys: the bar, the drop-downs, the control menu
//   mouse.cpp        the dispatch of the mouse, capture
//   window.cpp       the control menu's commands: minimize, maximize, restore, move, size
//   message_box.cpp  Session: the modal message box
//   modal.cpp        Session: presenting frames and the modal loop; Runtime: the event loop
//   ends.cpp         Run, the error report and the ends of a program
//   operations.cpp   the free operations programs call
//
// Dispatch rules. Every event goes through Session::runModal (modal.cpp),
// which takes Ctrl+L (redraw) itself in every state and hands the rest to the
// handler of the modal state in force: the message box's (message_box.cpp), a
// move or size by the keyboard's (OnTrackingEvent), or the forms', OnKey and
// OnMouse for the active form, which keep these rules:
//   keys:  while the mouse drags the form or a thumb, Esc alone, which
//          cancels the drag (see mouse below); otherwise the window's keys
//          (Alt+F4 closes, Alt+Space opens the control menu); then the
//          control menu while it is open; then the minimized form's icon;
//          then the menu while it is active; then the menu's own keys (F10,
//          Alt+access key); then the focused control; then the form (Enter
//          and Esc to the default and cancel buttons, Tab and Shift+Tab to
//          move the focus).
//   mouse: a press captures the mouse for the control under it, so the drags
//          and the release that follow go to that control wherever the
//          pointer is; a press on the title bar or the sizable border
//          captures it for a move or a size of the form until the release.
//          While a move, a size or a thumb is dragged, Esc cancels it and
//          puts back what it changed, and every other key does nothing
//          (OnHeldKey) until the release, which then does nothing.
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
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "behaviour.h"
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

struct LiveForm {
  static constexpr std::size_t kEventNames = 3;
  static_assert(static_cast<std::size_t>(EventName::Click) + 1 == kEventNames, "every event has its slot");
  // Where `bound` keeps `event` of `control`.
  static std::size_t slot(int control, EventName event) {
    return static_cast<std::size_t>(control) * kEventNames + static_cast<std::size_t>(event);
  }
  // The binding that `event` of `control` runs (its position in the
  // definition's bindings plus one), 0 for none.
  std::uint16_t binding(int control, EventName event) const {
    const std::size_t at = slot(control, event);
    return control >= 0 && at < bound.size() ? bound[at] : 0;
  }

  // Whether `control` has the property `prop`: false for an index that
  // names nothing.
  bool has(int control, Prop prop) const {
    const auto at = static_cast<std::size_t>(control);
    return at < props.size() && (props[at] & PropBit(prop)) != 0;
  }
  // ... and an integer property: Caption is none.
  bool hasInt(int control, Prop prop) const { return prop != Prop::Caption && has(control, prop); }
  static std::uint8_t PropBit(Prop prop) { return static_cast<std::uint8_t>(1u << static_cast<unsigned>(prop)); }
  // Whether a new Caption of `control` raises its Change: a label's Change
  // runs its procedure; one without a procedure is not raised at all. Kept
  // in `props` beside the properties, so that a readout's set asks one table.
  static constexpr std::uint8_t kCaptionChange = 0x80;
  bool raisesChange(int control) const {
    const auto at = static_cast<std::size_t>(control);
    return at < props.size() && (props[at] & kCaptionChange) != 0;
  }
  // Whether `control` has a Caption whose set raises nothing.
  bool hasQuietCaption(int control) const {
    const auto at = static_cast<std::size_t>(control);
    return at < props.size() && QuietCaption(props[at]);
  }
  static bool QuietCaption(std::uint8_t bits) {
    return (bits & (PropBit(Prop::Caption) | kCaptionChange)) == PropBit(Prop::Caption);
  }

  FormState state;
  bool loaded = false;
  bool shown = false;  // the first display has happened
  // The binding that each event of each control runs, by slot(). Made when
  // the form is loaded.
  std::vector<std::uint16_t> bound;
  // The properties each control has, a PropBit for each, and kCaptionChange,
  // by control index.
  // Made when the form is loaded, so that a property call of an event
  // procedure asks one table rather than the definition and the traits of
  // its kind (the inline GetInt too: detail::KeptForm).
  std::vector<std::uint8_t> props;
  // The option groups, each in TabIndex order, one after another, and where
  // each control's group lies in them (none for a control that is no option
  // button). Made when the form is loaded, so that an arrow in a group and a
  // selection walk the group alone rather than every control.
  std::vector<int> groups;
  struct GroupPlace {
    std::uint16_t at = 0, count = 0;
  };
  std::vector<GroupPlace> group_of;
  // Whether each control is Usable, by control index: the definition alone
  // decides it, so it is worked out once, at load.
  std::vector<std::uint8_t> usable;
  std::span<const int> groupOf(int control) const {
    const auto c = static_cast<std::size_t>(control);
    if (c >= group_of.size()) return {};
    return std::span<const int>(groups).subspan(group_of[c].at, group_of[c].count);
  }
};

// The program's state: its forms in load order, their properties, and the
// procedures their events run (forms.cpp, properties.cpp).
class Program {
 public:
  explicit Program(const RunOptions& options) : options_(options) {}

  const RunOptions& options() const { return options_; }
  // Every form ever loaded, in load order; never shrinks while running.
  const std::vector<std::unique_ptr<LiveForm>>& forms() const { return forms_; }

  // The entry of `def`, or of the form whose state is `s`; none when there
  // is none.
  LiveForm* find(const FormDef& def) {
    for (auto& f : forms_)
      if (f->state.def == &def) return f.get();
    return nullptr;
  }
  // The loaded form of `def` for a property call, none when it is not
  // loaded. The form the last call named is kept and asked first: the
  // procedures name one form call after call, a dozen times for a value key.
  // Entries never go away while running, so the one kept stays valid.
  LiveForm* loaded(const FormDef& def) { return isHot(def) ? hot_ : findLoaded(def); }
  bool isHot(const FormDef& def) const { return hot_ != nullptr && hot_->state.def == &def && hot_->loaded; }
  LiveForm* find(const FormState& s) {
    for (auto& f : forms_)
      if (&f->state == &s) return f.get();
    return nullptr;
  }
  // ... asking the form kept first: mostly the one an event is for.
  const LiveForm* entryOf(const FormState& s) { return hot_ != nullptr && &hot_->state == &s ? hot_ : find(s); }
  // The entry of `def`, made (not loaded) when there is none.
  LiveForm& entry(const FormDef& def);
  // Loads the form afresh from its definition, not yet visible.
  void build(LiveForm& f, const FormDef& def);
  // Inline, as the event loop asks both after every event.
  bool anyLoaded() const {
    for (const auto& f : forms_)
      if (f->loaded) return true;
    return false;
  }
  // The form that gets the input: the last one made visible.
  LiveForm* active() {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
      if ((*it)->loaded && (*it)->state.visible) return it->get();
    return nullptr;
  }
  void raise(FormState& s, int control, EventName event);

  std::int16_t get(const FormDef& def, int control, Prop prop, SourceLocation where);
  void set(const FormDef& def, int control, Prop prop, std::int16_t value, SourceLocation where, Host& host);
  void setCaption(const FormDef& def, int control, Prop prop, std::string_view text, SourceLocation where, Host& host);

 private:
  LiveForm* findLoaded(const FormDef& def);
  [[gnu::noinline]] void setCaptionCold(const FormDef& def, int control, Prop prop, std::string_view text,
                                        SourceLocation where, Host& host);

 public:
  // Lets go of the form kept for the inline GetInt: its states are about to
  // go, or another run's begin or end.
  static void letGo();
  void forgetKept() {
    hot_ = nullptr;
    letGo();
  }

 private:
  // A property read of a form other than the one kept (kept out of line, so
  // that the read of the kept one saves no registers).
  [[gnu::noinline]] std::int16_t getCold(const FormDef& def, int control, Prop prop, SourceLocation where);
  // A property call on a form that is not loaded.
  static std::int16_t getUnloaded(const FormDef& def, int control, Prop prop, SourceLocation where);

  const RunOptions& options_;
  std::vector<std::unique_ptr<LiveForm>> forms_;
  LiveForm* hot_ = nullptr;  // the form the last property call named (loaded())
};

// The kind of control `control` of `def`, the form's own for 0; an index
// that names nothing raises the error.
inline Kind KindOf(const FormDef& def, int control, SourceLocation where) {
  if (control < 0 || static_cast<std::size_t>(control) > def.controls.size())
    RaiseError(kErrInvalidPropertyValue, where);
  return control == 0 ? Kind::Form : def.controls[static_cast<std::size_t>(control - 1)].kind;
}

// Whether a control of `kind` has the integer property `prop`.
inline bool HasInt(Kind kind, Prop prop) {
  const KindTraits& t = TraitsOf(kind);
  return prop == Prop::Value ? t.value : prop != Prop::Caption && t.range;
}

// Whether the `n` bytes at `a` and `b` differ, and the copy of `n` bytes
// from `from` to `to` (which do not overlap): a word at a time, the last
// word overlapping the one before it, so that a readout's few bytes take a
// handful of loads rather than a call of the library's or a byte loop.
inline std::uint64_t Word(const char* p) {
  std::uint64_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}
inline std::uint32_t HalfWord(const char* p) {
  std::uint32_t w = 0;
  std::memcpy(&w, p, sizeof w);
  return w;
}
inline bool BytesDiffer(const char* a, const char* b, std::size_t n) {
  if (n >= sizeof(std::uint64_t)) {
    const std::size_t last = n - sizeof(std::uint64_t);
    for (std::size_t i = 0; i < last; i += sizeof(std::uint64_t))
      if (Word(a + i) != Word(b + i)) return true;
    return Word(a + last) != Word(b + last);
  }
  if (n >= sizeof(std::uint32_t)) {
    const std::size_t last = n - sizeof(std::uint32_t);
    return HalfWord(a) != HalfWord(b) || HalfWord(a + last) != HalfWord(b + last);
  }
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return true;
  return false;
}
inline void CopyBytes(char* to, const char* from, std::size_t n) {
  if (n >= sizeof(std::uint64_t)) {
    const std::size_t last = n - sizeof(std::uint64_t);
    for (std::size_t i = 0; i < last; i += sizeof(std::uint64_t)) std::memcpy(to + i, from + i, sizeof(std::uint64_t));
    std::memcpy(to + last, from + last, sizeof(std::uint64_t));
    return;
  }
  if (n >= sizeof(std::uint32_t)) {
    const std::size_t last = n - sizeof(std::uint32_t);
    const std::uint32_t head = HalfWord(from), tail = HalfWord(from + last);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + last, &tail, sizeof tail);
    return;
  }
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
}

// A Caption of the length control `at` has: compared and, when it differs,
// copied over in place (and stamped), which costs less than a string's
// comparison and assignment. Whether it changed.
inline bool SetSameLengthCaption(ControlStates& controls, std::size_t at, std::string_view text) {
  if (!BytesDiffer(controls[at].caption.data(), text.data(), text.size())) return false;
  CopyBytes(controls.change(at).caption.data(), text.data(), text.size());
  return true;
}

// An integer property of scroll bar `bar`: a Value outside the range is the
// error; a Min or Max pulls the value into the new range (Min > Max makes a
// reversed bar; its range lies between the two).
inline void SetBarInt(FormState& s, int bar, Prop prop, std::int16_t value, SourceLocation where, Host& host) {
  const ControlState& c = StateAt(s, bar);
  if (prop == Prop::Value) {
    if (IntoRange(c, value) != value) RaiseError(kErrInvalidPropertyValue, where);
    SetScrollValue(s, bar, value, host);
    return;
  }
  ControlState& changed = Change(s, bar);
  (prop == Prop::Min ? changed.min : changed.max) = value;
  SetScrollValue(s, bar, IntoRange(c, c.value), host);
}

// Inline, as every GetInt of an event procedure comes here.
inline std::int16_t Program::get(const FormDef& def, int control, Prop prop, SourceLocation where) {
  if (!isHot(def)) [[unlikely]]
    return getCold(def, control, prop, where);
  const LiveForm* f = hot_;
  if (!f->hasInt(control, prop)) [[unlikely]]
    RaiseError(kErrInvalidPropertyValue, where);
  const ControlState& c = StateAt(f->state, control);
  // Value is the one asked for most.
  if (prop == Prop::Value) return c.value;
  return prop == Prop::Min ? c.min : c.max;
}

// What the screen shows, kept from one frame to the next so that each frame
// paints and sends only what changed (modal.cpp).
class Presenter {
 public:
  // The next frame paints and sends everything afresh.
  void redrawAll() { full_ = true; }
  void present(Backend& backend, const Scene& scene);

 private:
  Screen frame_;
  Painter painter_;              // what frame_ shows
  std::optional<Point> cursor_;  // where the last frame presented left the cursor
  bool full_ = false;
};

// The session on the display: the backend, the modal loop, the mouse
// capture and the frames presented (modal.cpp, message_box.cpp, ends.cpp).
class Session {
 public:
  Session(Backend& backend, Program& program) : backend_(backend), program_(program) { giveBoxRoom(); }

  Size size() const { return backend_.size(); }
  Capture& capture() { return capture_; }
  // The forms shown or the box have changed: the scene is built again.
  void sceneChanged() { scene_stale_ = true; }
  // What lies under screen cell (x, y) in the scene as it stands.
  Hit hitAt(int x, int y);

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
  // Move or Size by the keyboard, until Enter, Esc or a press ends it.
  void track(FormState& s, Tracking kind);
  int messageBox(std::string_view text, std::string_view title);
  // The run-time error report; returns the exit status.
  int report(int number, Location where);

 private:
  // Inline, as every frame asks it.
  const Scene& scene() {
    if (scene_stale_) rebuildScene();
    return scene_;
  }
  void rebuildScene();
  // The scene as the next frame shows it, with the desktop's note for the
  // forms as they stand now: they move, and the screen changes size, between
  // frames. Whether a note is due follows only the top form's place and
  // window state and the screen's size; while none of them changed and no
  // note was due, there is nothing to work out again (most frames are of
  // this kind), which is asked here, inline in the modal loop.
  const Scene& frameScene() {
    scene();
    const Size size = backend_.size();
    const FormState* top = nullptr;
    for (const FormState* f : scene_.forms)
      if (f != nullptr && f->visible) top = f;
    const NoteKey& k = note_key_;
    if (!note_due_ && top == k.top && size == k.size &&
        (top == nullptr || (top->rect == k.rect && top->window == k.window))) [[likely]]
      return scene_;
    return noteChanged(top, size);
  }
  [[gnu::noinline]] const Scene& noteChanged(const FormState* top, Size size);

  Backend& backend_;
  Program& program_;
  const MessageBoxState* box_ = nullptr;
  // The last box closed, whose strings the next one fills, and lines it did
  // not need, with their room (message_box.cpp).
  MessageBoxState spare_box_;
  std::string spare_text_;  // the text spare_box_'s lines were split from
  std::vector<std::string> spare_lines_;
  void giveBoxRoom();
  Capture capture_;
  // The forms shown and the box, for painting and hit testing alike; built
  // again only once the forms shown or the box have changed. Its desktop
  // note is set afresh for each frame (frameScene).
  Scene scene_;
  bool scene_stale_ = true;
  // What the last frame's note was worked out for, and whether one was due
  // (frameScene).
  struct NoteKey {
    const FormState* top = nullptr;
    Rect rect;
    WindowState window = WindowState::Normal;
    Size size;
    bool operator==(const NoteKey&) const = default;
  };
  NoteKey note_key_;
  bool note_due_ = true;
  Presenter presenter_;
};

// The program and its session, as the operations reach them; the Host of
// the forms' behaviour.
class Runtime final : public Host {
 public:
  Runtime(Backend& backend, const RunOptions& options) : program_(options), session_(backend, program_) {}

  // The run time the operations act on; throws outside Run. Inline, as
  // every property call of an event procedure goes through it.
  static Runtime& current() {
    if (current_ == nullptr) outsideRun();
    return *current_;
  }
  static Runtime* current_;
  static const FormState* stateOf(const FormDef& def) {
    LiveForm* f = current_ != nullptr ? current_->program_.find(def) : nullptr;
    return f != nullptr && f->loaded ? &f->state : nullptr;
  }

  [[noreturn]] void showForm(const FormDef& def);
  void unloadForm(const FormDef& def);
  int messageBox(std::string_view text, std::string_view title) { return session_.messageBox(text, title); }
  std::int16_t get(const FormDef& def, int control, Prop prop, SourceLocation where) {
    return program_.get(def, control, prop, where);
  }
  void set(const FormDef& def, int control, Prop prop, std::int16_t value, SourceLocation where) {
    program_.set(def, control, prop, value, where, *this);
  }
  void setCaption(const FormDef& def, int control, Prop prop, std::string_view text, SourceLocation where) {
    program_.setCaption(def, control, prop, text, where, *this);
  }
  int report(int number, Location where) { return session_.report(number, where); }

  // Host.
  void raise(FormState& s, int control, EventName event) override { program_.raise(s, control, event); }
  void close(FormState& s) override { unloadForm(*s.def); }
  void track(FormState& s, Tracking kind) override { session_.track(s, kind); }
  void release(FormState& s) override {
    if (session_.capture().form == &s) EndCapture(session_.capture());
  }
  Hit hitAt(int x, int y) override { return session_.hitAt(x, y); }
  std::span<const int> optionGroup(const FormState& s, int option) override {
    const LiveForm* f = program_.entryOf(s);
    return f != nullptr && f->loaded ? f->groupOf(option) : std::span<const int>();
  }
  std::span<const std::uint8_t> usable(const FormState& s) override {
    const LiveForm* f = program_.entryOf(s);
    return f != nullptr && f->loaded ? std::span<const std::uint8_t>(f->usable) : std::span<const std::uint8_t>();
  }

 private:
  [[noreturn]] void eventLoop();
  [[noreturn]] static void outsideRun();

  Program program_;
  Session session_;
};

}  // namespace forms
