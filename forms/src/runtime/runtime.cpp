// The run time proper: live forms built from their definitions, property
// access, raising events, the event loop with its dispatch rules, the menu,
// the message box and the ends of a program.
//
// Dispatch rules, kept in one place (Runtime::OnKey and Runtime::OnMouse):
//   keys:  Ctrl+L (redraw) first; then the window's keys (Alt+F4 closes,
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
#include "forms/runtime.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "forms/error.h"
#include "forms/view.h"

namespace forms {

namespace {

// How a program ends. Thrown from deep inside the loops and procedures and
// caught only by Run, so programs never see it.
enum class EndKind : std::uint8_t { Normal, Hangup, Terminate };
struct ProgramEnd {
  EndKind kind = EndKind::Normal;
  int signal = 0;
};

bool IsCtrlL(const KeyEvent& k) { return k.key == Key::Char && k.ch == 'l' && (k.mods & kModCtrl) != 0; }
bool IsSpace(const KeyEvent& k) { return k.key == Key::Char && k.ch == ' ' && (k.mods & (kModAlt | kModCtrl)) == 0; }
char Lower(std::uint8_t ch) { return static_cast<char>(std::tolower(ch)); }

// Splits at CR LF, and at a lone LF; a final line break leaves an empty last line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.emplace_back();
      ++i;
    } else if (text[i] == '\n') {
      lines.emplace_back();
    } else {
      lines.back().push_back(text[i]);
    }
  }
  return lines;
}

// Writes all of `bytes`, going on after partial writes and interruptions.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

// `v` pulled into the range of `bar`: from the smaller of Min and Max to the
// larger (a reversed bar has Min > Max).
std::int16_t IntoRange(const ControlState& bar, long v) {
  const long lo = std::min(bar.min, bar.max), hi = std::max(bar.min, bar.max);
  return static_cast<std::int16_t>(std::clamp(v, lo, hi));
}

// Position `i` of a ring of `n` (n > 0), for steps that wrap either way.
std::size_t Wrap(int i, int n) { return static_cast<std::size_t>((i % n + n) % n); }

}  // namespace

struct LiveForm {
  FormState state;
  bool loaded = false;
  bool shown = false;  // the first display has happened
};

class Runtime {
 public:
  Runtime(Backend& backend, const RunOptions& options) : backend_(backend), options_(options) {}

  static Runtime& Current();
  static Runtime* current_;
  static const FormState* StateOf(const FormDef& def) {
    LiveForm* f = current_ != nullptr ? current_->Find(def) : nullptr;
    return f != nullptr && f->loaded ? &f->state : nullptr;
  }

  [[noreturn]] void ShowForm(const FormDef& def);
  void UnloadForm(const FormDef& def);
  int MessageBox(std::string_view text, std::string_view title);

  std::int16_t Get(const FormDef& def, int control, Prop prop, SourceLocation where);
  void Set(const FormDef& def, int control, Prop prop, std::int16_t value, SourceLocation where);
  void SetCaption(const FormDef& def, int control, Prop prop, std::string_view text, SourceLocation where);

  int Report(int number, Location where);

 private:
  enum class CaptureKind : std::uint8_t { None, Control, Button, Thumb, Move, Size };
  struct Capture {
    CaptureKind kind = CaptureKind::None;
    LiveForm* form = nullptr;
    int control = 0;
    int offset = 0;  // a dragged thumb: its cell within the bar
    int start = 0;   // ... and the cell where the press took it
    // A move or size by the mouse: the form's rect and the pointer at the
    // press, and the edges being dragged.
    Rect from{};
    int press_x = 0, press_y = 0;
    std::uint8_t edges = kEdgeNone;
  };

  LiveForm* Find(const FormDef& def);
  LiveForm& Entry(const FormDef& def);
  void Build(LiveForm& f, const FormDef& def);
  bool AnyLoaded() const;
  LiveForm* Active();

  void Raise(LiveForm& f, int control, EventName event);

  void MakeScene(Scene& scene, std::optional<FormState>& dragged) const;
  Hit HitAt(int x, int y) const;
  void Present();
  [[noreturn]] void EventLoop();
  void OnCommon(const Event& e);
  void OnKey(const KeyEvent& k);
  void OnMouse(const MouseEvent& m);
  bool OnControlKey(LiveForm& f, const KeyEvent& k);
  void OnFormKey(LiveForm& f, const KeyEvent& k);
  void OnMenuKey(LiveForm& f, const KeyEvent& k);
  void OnPress(LiveForm& f, const Hit& hit, const MouseEvent& m);
  void OnCaptured(LiveForm& f, const MouseEvent& m);

  // Focus and option groups.
  static const ControlDef& Def(const FormState& s, int c) { return *s.controls[static_cast<std::size_t>(c)].def; }
  static ControlState& State(FormState& s, int c) { return s.controls[static_cast<std::size_t>(c)]; }
  static bool Usable(const FormState& s, int c);
  static bool IsTabStop(const FormState& s, int c);
  // The controls whose definition meets `pred`, in index order.
  template <typename Pred>
  static std::vector<int> ControlsWhere(const FormState& s, Pred pred);
  static std::vector<int> ByTabIndex(const FormState& s, std::vector<int> controls);
  static std::vector<int> TabOrder(const FormState& s);
  static std::vector<int> Group(const FormState& s, int option);
  void MoveFocus(FormState& s, int dir);
  void Select(LiveForm& f, int option);
  void MoveInGroup(LiveForm& f, int option, int dir);

  // Scroll bars.
  void SetScrollValue(LiveForm& f, int bar, std::int16_t value);
  void Step(LiveForm& f, int bar, bool towards_max, int amount);

  // The menu.
  static std::vector<int> Titles(const FormState& s);
  static std::vector<int> Items(const FormState& s, int title);
  static int ByKey(const FormState& s, const std::vector<int>& among, char key);
  static int Neighbour(const std::vector<int>& among, int current, int dir);
  static void OpenTitle(FormState& s, int title);
  void Choose(LiveForm& f, int item);

  void Click(LiveForm& f, int button);

  // The window.
  void EndCapture();
  void OpenControlMenu(FormState& s);
  void OnControlMenuKey(LiveForm& f, const KeyEvent& k);
  void OnIconKey(LiveForm& f, const KeyEvent& k);
  void RunCommand(LiveForm& f, WindowCommand cmd);
  void Minimize(FormState& s);
  void Maximize(FormState& s);
  void Restore(FormState& s);
  void Fit(FormState& s);
  void TrackByKeys(LiveForm& f, Tracking kind);
  void OnWindowDrag(FormState& s, const MouseEvent& m);

  Backend& backend_;
  const RunOptions& options_;
  std::vector<std::unique_ptr<LiveForm>> forms_;  // load order; never shrinks while running
  const MessageBoxState* box_ = nullptr;
  Capture capture_;
  Screen frame_;
  Scene scene_;       // kept from frame to frame for its storage
  Painter painter_;   // what frame_ shows
  bool full_ = false;
};

Runtime* Runtime::current_ = nullptr;

Runtime& Runtime::Current() {
  if (current_ == nullptr) throw std::logic_error("forms operation outside Run");
  return *current_;
}

// --- Live forms. -----------------------------------------------------------

LiveForm* Runtime::Find(const FormDef& def) {
  for (auto& f : forms_)
    if (f->state.def == &def) return f.get();
  return nullptr;
}

LiveForm& Runtime::Entry(const FormDef& def) {
  if (LiveForm* f = Find(def)) return *f;
  forms_.push_back(std::make_unique<LiveForm>());
  forms_.back()->state.def = &def;
  return *forms_.back();
}

void Runtime::Build(LiveForm& f, const FormDef& def) {
  FormState s;
  s.def = &def;
  s.rect = s.placed = Rect{def.left, def.top, def.width, def.height};
  s.controls.reserve(def.controls.size() + 1);
  s.controls.push_back(ControlState{nullptr, 0, 0, 0, std::string(def.caption)});
  for (const ControlDef& c : def.controls)
    s.controls.push_back(ControlState{&c, c.value, c.min, c.max, std::string(c.caption)});
  f.state = std::move(s);
  f.loaded = true;
  f.shown = false;
}

bool Runtime::AnyLoaded() const {
  return std::any_of(forms_.begin(), forms_.end(), [](const auto& f) { return f->loaded; });
}

// The form that gets the input: the last one made visible.
LiveForm* Runtime::Active() {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if ((*it)->loaded && (*it)->state.visible) return it->get();
  return nullptr;
}

// Runs the procedure bound to `event` of `control`, numbered for the error
// location by its binding. Nothing runs for a form that is gone.
void Runtime::Raise(LiveForm& f, int control, EventName event) {
  if (!f.loaded) return;
  const auto& bindings = f.state.def->bindings;
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const Binding& b = bindings[i];
    if (b.control != control || b.event != event || b.procedure == nullptr) continue;
    if (options_.trace.procedure) options_.trace.procedure(b.name);
    ProcedureScope scope(static_cast<std::uint16_t>(i + 1));
    try {
      b.procedure();
    } catch (const std::bad_alloc&) {
      throw RuntimeError(kErrOutOfMemory, Location{CurrentProcedure(), 0});
    }
    return;
  }
}

void Runtime::ShowForm(const FormDef& def) {
  LiveForm& f = Entry(def);
  if (!f.loaded) {
    Build(f, def);
    Raise(f, 0, EventName::Load);
  }
  if (f.loaded && !f.state.visible) {
    f.state.visible = true;
    if (!f.shown) {
      f.shown = true;
      // Every option button selected at this moment, in TabIndex order; no
      // frame is presented before these have returned.
      const std::vector<int> options = ByTabIndex(
          f.state, ControlsWhere(f.state, [](const ControlDef& d) { return d.kind == Kind::OptionButton; }));
      for (int c : options)
        if (f.loaded && State(f.state, c).value == -1) Raise(f, c, EventName::Click);
      if (f.loaded && f.state.focus == 0) MoveFocus(f.state, +1);
    }
  }
  EventLoop();
}

void Runtime::UnloadForm(const FormDef& def) {
  LiveForm* f = Find(def);
  if (f == nullptr || !f->loaded) return;
  f->loaded = false;
  f->state.visible = false;
  f->state.focus = 0;
  f->state.pressed = 0;
  f->state.menu = MenuState{};
  f->state.tracking = Tracking::None;
  if (capture_.form == f) capture_ = Capture{};
}

// --- Properties. -----------------------------------------------------------

namespace {

Kind KindOf(const FormDef& def, int control, SourceLocation where) {
  if (control < 0 || static_cast<std::size_t>(control) > def.controls.size())
    RaiseError(kErrInvalidPropertyValue, where);
  return control == 0 ? Kind::Form : def.controls[static_cast<std::size_t>(control - 1)].kind;
}

bool HasInt(Kind kind, Prop prop) {
  if (kind == Kind::HScrollBar) return prop != Prop::Caption;
  if (kind == Kind::OptionButton) return prop == Prop::Value;
  return false;
}

bool HasCaption(Kind kind) { return kind != Kind::HScrollBar; }

}  // namespace

std::int16_t Runtime::Get(const FormDef& def, int control, Prop prop, SourceLocation where) {
  if (!HasInt(KindOf(def, control, where), prop)) RaiseError(kErrInvalidPropertyValue, where);
  LiveForm* f = Find(def);
  if (f == nullptr || !f->loaded) return 0;
  const ControlState& c = State(f->state, control);
  switch (prop) {
    case Prop::Value: return c.value;
    case Prop::Min: return c.min;
    case Prop::Max: return c.max;
    case Prop::Caption: break;
  }
  return 0;
}

void Runtime::Set(const FormDef& def, int control, Prop prop, std::int16_t value, SourceLocation where) {
  Kind kind = KindOf(def, control, where);
  if (!HasInt(kind, prop)) RaiseError(kErrInvalidPropertyValue, where);
  LiveForm* f = Find(def);
  if (f == nullptr || !f->loaded) return;
  ControlState& c = State(f->state, control);
  if (kind == Kind::OptionButton) {
    if (value == -1) {
      Select(*f, control);
    } else if (value == 0) {
      c.value = 0;
    } else {
      RaiseError(kErrInvalidPropertyValue, where);
    }
    return;
  }
  if (prop == Prop::Value) {
    if (IntoRange(c, value) != value) RaiseError(kErrInvalidPropertyValue, where);
    SetScrollValue(*f, control, value);
    return;
  }
  // Min or Max: the value is pulled into the new range (Min > Max makes a
  // reversed bar; its range lies between the two).
  (prop == Prop::Min ? c.min : c.max) = value;
  SetScrollValue(*f, control, IntoRange(c, c.value));
}

void Runtime::SetCaption(const FormDef& def, int control, Prop prop, std::string_view text,
                         SourceLocation where) {
  Kind kind = KindOf(def, control, where);
  if (prop != Prop::Caption || !HasCaption(kind)) RaiseError(kErrInvalidPropertyValue, where);
  LiveForm* f = Find(def);
  if (f == nullptr || !f->loaded) return;
  if (options_.trace.caption) options_.trace.caption(control, text);
  ControlState& c = State(f->state, control);
  if (c.caption == text) return;
  c.caption.assign(text);
  if (kind == Kind::Label) Raise(*f, control, EventName::Change);
}

// --- Focus and option groups. ------------------------------------------------

// Enabled and visible, and so are all its containers.
bool Runtime::Usable(const FormState& s, int c) {
  for (int i = c; i != 0; i = Def(s, i).container) {
    const ControlDef& d = Def(s, i);
    if (!d.enabled || !d.visible) return false;
    if (d.container < 0 || d.container >= i) break;  // containers come first; stop on a malformed chain
  }
  return true;
}

bool Runtime::IsTabStop(const FormState& s, int c) {
  const ControlDef& d = Def(s, c);
  if (d.tab_index == kNoTabIndex || !Usable(s, c)) return false;
  switch (d.kind) {
    case Kind::OptionButton: return s.controls[static_cast<std::size_t>(c)].value == -1;
    case Kind::HScrollBar:
    case Kind::CommandButton: return true;
    default: return false;
  }
}

template <typename Pred>
std::vector<int> Runtime::ControlsWhere(const FormState& s, Pred pred) {
  std::vector<int> found;
  for (int c = 1; c < static_cast<int>(s.controls.size()); ++c)
    if (pred(Def(s, c))) found.push_back(c);
  return found;
}

// `controls` in TabIndex order; equal TabIndexes keep their index order.
std::vector<int> Runtime::ByTabIndex(const FormState& s, std::vector<int> controls) {
  std::stable_sort(controls.begin(), controls.end(),
                   [&](int a, int b) { return Def(s, a).tab_index < Def(s, b).tab_index; });
  return controls;
}

std::vector<int> Runtime::TabOrder(const FormState& s) {
  return ByTabIndex(s, ControlsWhere(s, [](const ControlDef& d) { return d.tab_index != kNoTabIndex; }));
}

// The option buttons of the same container, in TabIndex order.
std::vector<int> Runtime::Group(const FormState& s, int option) {
  const int container = Def(s, option).container;
  return ByTabIndex(s, ControlsWhere(s, [container](const ControlDef& d) {
                      return d.kind == Kind::OptionButton && d.container == container;
                    }));
}

// To the next (dir +1) or previous (-1) tab stop after the focus, wrapping.
void Runtime::MoveFocus(FormState& s, int dir) {
  std::vector<int> order = TabOrder(s);
  int n = static_cast<int>(order.size());
  if (n == 0) return;
  auto at = std::find(order.begin(), order.end(), s.focus);
  int pos = at != order.end() ? static_cast<int>(at - order.begin()) : (dir > 0 ? n - 1 : 0);
  for (int i = 1; i <= n; ++i) {
    int c = order[Wrap(pos + dir * i, n)];
    if (IsTabStop(s, c)) {
      s.focus = c;
      return;
    }
  }
}

// Makes `option` the selected one of its group: both Values are updated
// before its Click is raised. The one already selected raises nothing.
void Runtime::Select(LiveForm& f, int option) {
  FormState& s = f.state;
  if (State(s, option).value == -1) return;
  for (int other : Group(s, option))
    if (other != option) State(s, other).value = 0;
  State(s, option).value = -1;
  Raise(f, option, EventName::Click);
}

void Runtime::MoveInGroup(LiveForm& f, int option, int dir) {
  std::vector<int> group = Group(f.state, option);
  int n = static_cast<int>(group.size());
  int pos = static_cast<int>(std::find(group.begin(), group.end(), option) - group.begin());
  for (int i = 1; i < n; ++i) {
    int c = group[Wrap(pos + dir * i, n)];
    if (Usable(f.state, c)) {
      f.state.focus = c;
      Select(f, c);
      return;
    }
  }
}

// --- Scroll bars. ------------------------------------------------------------

void Runtime::SetScrollValue(LiveForm& f, int bar, std::int16_t value) {
  ControlState& c = State(f.state, bar);
  if (c.value == value) return;
  c.value = value;
  Raise(f, bar, EventName::Change);
}

// One step towards Max (or Min), stopping at the end of the range.
void Runtime::Step(LiveForm& f, int bar, bool towards_max, int amount) {
  const ControlState& c = State(f.state, bar);
  int dir = (c.min <= c.max) == towards_max ? 1 : -1;
  SetScrollValue(f, bar, IntoRange(c, long{c.value} + long{dir} * amount));
}

// --- The menu. ---------------------------------------------------------------

std::vector<int> Runtime::Titles(const FormState& s) {
  return ControlsWhere(s, [](const ControlDef& d) { return d.kind == Kind::MenuTitle && d.visible; });
}

std::vector<int> Runtime::Items(const FormState& s, int title) {
  return ControlsWhere(
      s, [title](const ControlDef& d) { return d.kind == Kind::MenuItem && d.container == title && d.visible; });
}

int Runtime::ByKey(const FormState& s, const std::vector<int>& among, char key) {
  for (int c : among)
    if (ParseCaption(s.controls[static_cast<std::size_t>(c)].caption).key() == key) return c;
  return 0;
}

int Runtime::Neighbour(const std::vector<int>& among, int current, int dir) {
  int n = static_cast<int>(among.size());
  if (n == 0) return current;
  auto at = std::find(among.begin(), among.end(), current);
  if (at == among.end()) return among.front();
  int pos = static_cast<int>(at - among.begin());
  return among[Wrap(pos + dir, n)];
}

void Runtime::OpenTitle(FormState& s, int title) {
  std::vector<int> items = Items(s, title);
  s.menu = MenuState{MenuMode::Open, title, items.empty() ? 0 : items.front()};
}

// The menu closes first; the item's procedure runs with the menu Closed.
void Runtime::Choose(LiveForm& f, int item) {
  if (item == 0 || !Def(f.state, item).enabled) return;
  f.state.menu = MenuState{};
  Raise(f, item, EventName::Click);
}

void Runtime::Click(LiveForm& f, int button) {
  if (button == 0 || !Usable(f.state, button)) return;
  Raise(f, button, EventName::Click);
}

// --- Painting and the loops. -------------------------------------------------

// The visible forms bottom to top and the message box. A thumb being
// dragged is drawn where the pointer holds it: `dragged` gets a copy of
// that form with the dragged value.
void Runtime::MakeScene(Scene& scene, std::optional<FormState>& dragged) const {
  scene.forms.clear();
  for (const auto& f : forms_) {
    if (!f->loaded || !f->state.visible) continue;
    if (capture_.kind == CaptureKind::Thumb && capture_.form == f.get() && capture_.offset != capture_.start) {
      dragged = f->state;
      ControlState& bar = dragged->controls[static_cast<std::size_t>(capture_.control)];
      bar.value = ScrollValueAt(bar, ControlRect(f->state, capture_.control).w, capture_.offset);
      scene.forms.push_back(&*dragged);
    } else {
      scene.forms.push_back(&f->state);
    }
  }
  scene.box = box_;
}

// What lies under screen cell (x, y) in the scene as it stands.
Hit Runtime::HitAt(int x, int y) const {
  Scene scene;
  std::optional<FormState> dragged;
  MakeScene(scene, dragged);
  return HitTest(scene, backend_.size(), x, y);
}

// Paints what changed since the last frame and shows the frame; a frame
// with nothing new is shown only when a full redraw was asked for.
void Runtime::Present() {
  if (frame_.size() != backend_.size()) frame_.resize(backend_.size());
  std::optional<FormState> dragged;
  MakeScene(scene_, dragged);
  const bool painted = painter_.paint(scene_, frame_);
  // The scene may point into `dragged`, which goes now.
  scene_.forms.clear();
  scene_.box = nullptr;
  if (painted || full_) backend_.present(frame_, full_);
  full_ = false;
}

void Runtime::EventLoop() {
  for (;;) {
    if (!AnyLoaded()) throw ProgramEnd{EndKind::Normal, 0};
    if (!backend_.pending()) Present();
    Event e = backend_.wait();
    switch (e.type) {
      case EventType::Key: OnKey(e.key); break;
      case EventType::Mouse: OnMouse(e.mouse); break;
      default: OnCommon(e); break;
    }
  }
}

// What every loop does with the events that are not input.
void Runtime::OnCommon(const Event& e) {
  switch (e.type) {
    case EventType::Resize:
      for (auto& f : forms_)
        if (f->loaded) Fit(f->state);
      full_ = true;
      break;
    case EventType::Redraw: full_ = true; break;
    case EventType::Hangup: throw ProgramEnd{EndKind::Hangup, 0};
    case EventType::Terminate: throw ProgramEnd{EndKind::Terminate, e.signal};
    default: break;
  }
}

void Runtime::OnKey(const KeyEvent& k) {
  if (IsCtrlL(k)) {
    full_ = true;
    return;
  }
  LiveForm* f = Active();
  if (f == nullptr) return;
  FormState& s = f->state;
  if (k.key == Key::F4 && (k.mods & kModAlt) != 0) {
    RunCommand(*f, WindowCommand::Close);
    return;
  }
  if (k.key == Key::Char && k.ch == ' ' && (k.mods & kModAlt) != 0) {
    if (s.menu.mode == MenuMode::ControlMenu) {
      s.menu = MenuState{};
    } else {
      OpenControlMenu(s);
    }
    return;
  }
  if (s.menu.mode == MenuMode::ControlMenu) {
    OnControlMenuKey(*f, k);
    return;
  }
  if (s.window == WindowState::Minimized) {
    OnIconKey(*f, k);
    return;
  }
  if (s.menu.mode != MenuMode::Closed) {
    OnMenuKey(*f, k);
    return;
  }
  if (k.key == Key::F10) {
    std::vector<int> titles = Titles(s);
    if (!titles.empty()) s.menu = MenuState{MenuMode::BarActive, titles.front(), 0};
    return;
  }
  if (k.key == Key::Char && (k.mods & kModAlt) != 0) {
    if (int title = ByKey(s, Titles(s), Lower(k.ch))) {
      OpenTitle(s, title);
      return;
    }
  }
  if (OnControlKey(*f, k)) return;
  OnFormKey(*f, k);
}

bool Runtime::OnControlKey(LiveForm& f, const KeyEvent& k) {
  int c = f.state.focus;
  if (c == 0) return false;
  const ControlDef& d = Def(f.state, c);
  switch (d.kind) {
    case Kind::OptionButton:
      switch (k.key) {
        case Key::Right: case Key::Down: MoveInGroup(f, c, +1); return true;
        case Key::Left: case Key::Up: MoveInGroup(f, c, -1); return true;
        default: break;
      }
      if (IsSpace(k)) {
        Select(f, c);
        return true;
      }
      return false;
    case Kind::HScrollBar:
      switch (k.key) {
        case Key::Left: case Key::Up: Step(f, c, false, d.small_change); return true;
        case Key::Right: case Key::Down: Step(f, c, true, d.small_change); return true;
        case Key::PgUp: Step(f, c, false, d.large_change); return true;
        case Key::PgDn: Step(f, c, true, d.large_change); return true;
        case Key::Home: SetScrollValue(f, c, State(f.state, c).min); return true;
        case Key::End: SetScrollValue(f, c, State(f.state, c).max); return true;
        default: return false;
      }
    case Kind::CommandButton:
      if (IsSpace(k)) {
        Click(f, c);
        return true;
      }
      return false;
    default: return false;
  }
}

void Runtime::OnFormKey(LiveForm& f, const KeyEvent& k) {
  FormState& s = f.state;
  auto button = [&](bool ControlDef::*which) {
    for (std::size_t c = 1; c < s.controls.size(); ++c) {
      const ControlDef& d = Def(s, static_cast<int>(c));
      if (d.kind == Kind::CommandButton && d.*which) return static_cast<int>(c);
    }
    return 0;
  };
  switch (k.key) {
    case Key::Enter: Click(f, button(&ControlDef::is_default)); break;
    case Key::Esc: Click(f, button(&ControlDef::is_cancel)); break;
    case Key::Tab: MoveFocus(s, (k.mods & kModShift) != 0 ? -1 : +1); break;
    case Key::BackTab: MoveFocus(s, -1); break;
    default: break;
  }
}

void Runtime::OnMenuKey(LiveForm& f, const KeyEvent& k) {
  FormState& s = f.state;
  MenuState& m = s.menu;
  if (k.key == Key::Esc || k.key == Key::F10) {
    m = MenuState{};
    return;
  }
  std::vector<int> titles = Titles(s);
  if (m.mode == MenuMode::BarActive) {
    switch (k.key) {
      case Key::Left: m.title = Neighbour(titles, m.title, -1); break;
      case Key::Right: m.title = Neighbour(titles, m.title, +1); break;
      case Key::Enter: case Key::Down: OpenTitle(s, m.title); break;
      case Key::Char:
        if (int title = ByKey(s, titles, Lower(k.ch))) OpenTitle(s, title);
        break;
      default: break;
    }
    return;
  }
  std::vector<int> items = Items(s, m.title);
  switch (k.key) {
    case Key::Up: m.item = Neighbour(items, m.item, -1); break;
    case Key::Down: m.item = Neighbour(items, m.item, +1); break;
    case Key::Left: OpenTitle(s, Neighbour(titles, m.title, -1)); break;
    case Key::Right: OpenTitle(s, Neighbour(titles, m.title, +1)); break;
    case Key::Enter: Choose(f, m.item); break;
    case Key::Char: Choose(f, ByKey(s, items, Lower(k.ch))); break;
    default: break;
  }
}

void Runtime::OnMouse(const MouseEvent& m) {
  LiveForm* f = Active();
  if (f == nullptr) return;
  if (capture_.kind != CaptureKind::None && m.action != MouseAction::Press) {
    OnCaptured(*f, m);
    return;
  }
  EndCapture();
  Hit hit = HitAt(m.x, m.y);
  FormState& s = f->state;
  switch (m.action) {
    case MouseAction::Press:
      if (m.button == MouseButton::Left) OnPress(*f, hit, m);
      break;
    case MouseAction::Release:
      if (s.menu.mode == MenuMode::Open && hit.part == HitPart::MenuItem) Choose(*f, hit.control);
      if (s.menu.mode == MenuMode::ControlMenu && hit.part == HitPart::ControlMenuItem)
        RunCommand(*f, static_cast<WindowCommand>(hit.control));
      break;
    case MouseAction::Drag:
      if (s.menu.mode == MenuMode::Open && hit.part == HitPart::MenuItem) s.menu.item = hit.control;
      if (s.menu.mode == MenuMode::ControlMenu && hit.part == HitPart::ControlMenuItem) s.menu.item = hit.control;
      break;
    case MouseAction::WheelUp:
    case MouseAction::WheelDown: {
      bool down = m.action == MouseAction::WheelDown;
      switch (hit.part) {
        case HitPart::ScrollLeftArrow: case HitPart::ScrollRightArrow: case HitPart::ScrollPageLeft:
        case HitPart::ScrollPageRight: case HitPart::ScrollThumb:
          if (s.menu.mode == MenuMode::Closed) Step(*f, hit.control, down, Def(s, hit.control).small_change);
          break;
        default: break;
      }
      break;
    }
  }
}

void Runtime::OnPress(LiveForm& f, const Hit& hit, const MouseEvent& m) {
  FormState& s = f.state;
  if (s.menu.mode == MenuMode::ControlMenu) {
    switch (hit.part) {
      case HitPart::ControlMenuItem: s.menu.item = hit.control; break;
      case HitPart::MenuDropdown: break;
      default: s.menu = MenuState{}; break;  // closes the control menu, and nothing else
    }
    return;
  }
  if (s.window == WindowState::Minimized) {
    if (hit.part == HitPart::Icon) Restore(s);
    return;
  }
  if (s.menu.mode != MenuMode::Closed) {
    switch (hit.part) {
      case HitPart::MenuTitle:
        if (s.menu.mode == MenuMode::Open && s.menu.title == hit.control) {
          s.menu = MenuState{};
        } else {
          OpenTitle(s, hit.control);
        }
        break;
      case HitPart::MenuItem: s.menu.item = hit.control; break;
      case HitPart::MenuDropdown: case HitPart::MenuBar: break;
      default: s.menu = MenuState{}; break;  // closes the menu, and nothing else
    }
    return;
  }
  int c = hit.control;
  auto capture = [&](CaptureKind kind, int offset = 0) { capture_ = Capture{kind, &f, c, offset, offset}; };
  switch (hit.part) {
    case HitPart::MenuTitle: OpenTitle(s, c); break;
    case HitPart::Control:
      switch (Def(s, c).kind) {
        case Kind::OptionButton:
          capture(CaptureKind::Control);
          s.focus = c;
          Select(f, c);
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
      const ControlDef& d = Def(s, c);
      Step(f, c, right, arrow ? d.small_change : d.large_change);
      break;
    }
    case HitPart::ScrollThumb:
      s.focus = c;
      capture(CaptureKind::Thumb, m.x - ControlRect(s, c).x);
      break;
    case HitPart::ControlMenuBox: OpenControlMenu(s); break;
    case HitPart::MinimizeButton: Minimize(s); break;
    case HitPart::MaximizeButton:
      if (s.window == WindowState::Maximized) {
        Restore(s);
      } else {
        Maximize(s);
      }
      break;
    case HitPart::TitleBar:
      if (s.window == WindowState::Normal) {
        capture_ = Capture{CaptureKind::Move, &f, 0, 0, 0, s.rect, m.x, m.y, kEdgeNone};
        s.tracking = Tracking::Move;
      }
      break;
    case HitPart::Border:
      if (s.window == WindowState::Normal && s.def->sizable && hit.edges != kEdgeNone) {
        capture_ = Capture{CaptureKind::Size, &f, 0, 0, 0, s.rect, m.x, m.y, hit.edges};
        s.tracking = Tracking::Size;
      }
      break;
    default:
      // The desktop and the form's inside: nothing.
      break;
  }
}

void Runtime::OnCaptured(LiveForm& f, const MouseEvent& m) {
  FormState& s = f.state;
  Capture cap = capture_;
  if (cap.form != &f) {
    capture_ = Capture{};
    return;
  }
  if (cap.kind == CaptureKind::Move || cap.kind == CaptureKind::Size) {
    if (m.action == MouseAction::Drag || m.action == MouseAction::Release) OnWindowDrag(s, m);
    if (m.action == MouseAction::Release) EndCapture();
    return;
  }
  auto over = [&] {
    Hit hit = HitAt(m.x, m.y);
    return hit.part == HitPart::Control && hit.control == cap.control;
  };
  Rect rect = ControlRect(s, cap.control);
  int offset = std::clamp(m.x - rect.x, 0, std::max(rect.w - 1, 0));
  if (m.action == MouseAction::Drag) {
    if (cap.kind == CaptureKind::Button) s.pressed = over() ? cap.control : 0;
    if (cap.kind == CaptureKind::Thumb) capture_.offset = offset;
    return;
  }
  if (m.action != MouseAction::Release) return;
  capture_ = Capture{};
  if (cap.kind == CaptureKind::Button) {
    s.pressed = 0;
    if (over()) Click(f, cap.control);
  } else if (cap.kind == CaptureKind::Thumb && offset != cap.start) {
    // A thumb released where it was taken has not been moved.
    const ControlState& bar = State(s, cap.control);
    SetScrollValue(f, cap.control, ScrollValueAt(bar, rect.w, offset));
  }
}

// --- The window. ------------------------------------------------------------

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

// Ends a capture; a move or size by the mouse stops showing.
void Runtime::EndCapture() {
  if ((capture_.kind == CaptureKind::Move || capture_.kind == CaptureKind::Size) && capture_.form != nullptr)
    capture_.form->state.tracking = Tracking::None;
  capture_ = Capture{};
}

void Runtime::OpenControlMenu(FormState& s) {
  if (s.def == nullptr || !s.def->control_box) return;
  int first = 0;
  while (first < kWindowCommands && !WindowCommandEnabled(s, static_cast<WindowCommand>(first))) ++first;
  s.menu = MenuState{MenuMode::ControlMenu, 0, first};
}

// Up and Down step over the items that are not available, wrapping; Enter
// or an access key chooses; Esc and F10 close the menu.
void Runtime::OnControlMenuKey(LiveForm& f, const KeyEvent& k) {
  FormState& s = f.state;
  MenuState& m = s.menu;
  auto step = [&](int dir) {
    for (int i = 1; i <= kWindowCommands; ++i) {
      int c = static_cast<int>(Wrap(m.item + dir * i, kWindowCommands));
      if (WindowCommandEnabled(s, static_cast<WindowCommand>(c))) {
        m.item = c;
        return;
      }
    }
  };
  switch (k.key) {
    case Key::Esc: case Key::F10: m = MenuState{}; break;
    case Key::Up: step(-1); break;
    case Key::Down: step(+1); break;
    case Key::Enter:
      if (m.item >= 0 && m.item < kWindowCommands) RunCommand(f, static_cast<WindowCommand>(m.item));
      break;
    case Key::Char:
      if ((k.mods & kModCtrl) != 0) break;
      for (int c = 0; c < kWindowCommands; ++c) {
        auto cmd = static_cast<WindowCommand>(c);
        if (ParseCaption(WindowCommandCaption(cmd)).key() == Lower(k.ch) && WindowCommandEnabled(s, cmd)) {
          RunCommand(f, cmd);
          break;
        }
      }
      break;
    default: break;
  }
}

void Runtime::OnIconKey(LiveForm& f, const KeyEvent& k) {
  if (k.key == Key::Enter || IsSpace(k)) Restore(f.state);
}

// The control menu closes first; a command that is not available now does
// nothing.
void Runtime::RunCommand(LiveForm& f, WindowCommand cmd) {
  FormState& s = f.state;
  if (s.menu.mode == MenuMode::ControlMenu) s.menu = MenuState{};
  if (!WindowCommandEnabled(s, cmd)) return;
  switch (cmd) {
    case WindowCommand::Restore: Restore(s); break;
    case WindowCommand::Move: TrackByKeys(f, Tracking::Move); break;
    case WindowCommand::Size: TrackByKeys(f, Tracking::Size); break;
    case WindowCommand::Minimize: Minimize(s); break;
    case WindowCommand::Maximize: Maximize(s); break;
    case WindowCommand::Close: UnloadForm(*s.def); break;
  }
}

void Runtime::Minimize(FormState& s) {
  if (s.window == WindowState::Minimized) return;
  if (capture_.form != nullptr && &capture_.form->state == &s) EndCapture();
  s.restore_maximized = s.window == WindowState::Maximized;
  if (s.window == WindowState::Normal) s.normal_rect = s.placed;
  s.window = WindowState::Minimized;
  s.menu = MenuState{};
  s.pressed = 0;
  Fit(s);
}

void Runtime::Maximize(FormState& s) {
  if (s.window == WindowState::Maximized) return;
  if (s.window == WindowState::Normal) s.normal_rect = s.placed;
  s.window = WindowState::Maximized;
  s.restore_maximized = false;
  Fit(s);
}

void Runtime::Restore(FormState& s) {
  if (s.window == WindowState::Minimized && s.restore_maximized) {
    s.window = WindowState::Normal;  // Maximize keeps the normal rect it finds
    s.rect = s.placed = s.normal_rect;
    Maximize(s);
    return;
  }
  if (s.window == WindowState::Normal) return;
  s.window = WindowState::Normal;
  s.rect = s.placed = s.normal_rect;
  s.restore_maximized = false;
  Fit(s);
}

// Puts the form where its window state says on the present screen: a
// maximized form fills it, an icon sits at its bottom-left, a normal form
// stands where it was placed, moved only as far as it takes to keep its
// title bar within reach (so a screen that shrinks for a moment does not
// move it for good).
void Runtime::Fit(FormState& s) {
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
void Runtime::TrackByKeys(LiveForm& f, Tracking kind) {
  FormState& s = f.state;
  const Rect before = s.placed;
  EndCapture();
  s.tracking = kind;
  struct Reset {
    FormState& s;
    ~Reset() { s.tracking = Tracking::None; }
  } reset{s};
  for (;;) {
    if (!backend_.pending()) Present();
    Event e = backend_.wait();
    if (e.type == EventType::Mouse) {
      if (e.mouse.action == MouseAction::Press) return;
      continue;
    }
    if (e.type != EventType::Key) {
      OnCommon(e);
      continue;
    }
    const KeyEvent& k = e.key;
    if (IsCtrlL(k)) full_ = true;
    int dx = 0, dy = 0;
    switch (k.key) {
      case Key::Enter: return;
      case Key::Esc:
        s.placed = before;
        Fit(s);
        return;
      case Key::Left: dx = -1; break;
      case Key::Right: dx = 1; break;
      case Key::Up: dy = -1; break;
      case Key::Down: dy = 1; break;
      default: continue;
    }
    if (kind == Tracking::Move) {
      s.rect = KeepTitleOnScreen(Moved(s.rect, dx, dy), backend_.size());
    } else {
      Rect next = Sized(s.rect, kEdgeRight | kEdgeBottom, dx, dy);
      if (TitleOnScreen(next, backend_.size())) s.rect = next;
    }
    s.placed = s.rect;
  }
}

// A drag of the title bar or the border, measured from the press.
void Runtime::OnWindowDrag(FormState& s, const MouseEvent& m) {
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

// --- The message box. --------------------------------------------------------

int Runtime::MessageBox(std::string_view text, std::string_view title) {
  MessageBoxState box;
  box.title.assign(title);
  box.lines = SplitLines(text);
  struct Restore {
    Runtime& rt;
    const MessageBoxState* saved;
    ~Restore() { rt.box_ = saved; }
  } restore{*this, box_};
  box_ = &box;
  EndCapture();
  bool held = false;  // a press on OK, not yet released
  for (;;) {
    if (!backend_.pending()) Present();
    Event e = backend_.wait();
    if (e.type == EventType::Key) {
      if (IsCtrlL(e.key)) full_ = true;
      if (e.key.key == Key::Esc || IsSpace(e.key)) return 1;
      continue;
    }
    if (e.type != EventType::Mouse) {
      OnCommon(e);
      continue;
    }
    Hit hit = HitAt(e.mouse.x, e.mouse.y);
    bool on_ok = hit.part == HitPart::BoxButton;
    switch (e.mouse.action) {
      case MouseAction::Press:
        if (on_ok && e.mouse.button == MouseButton::Left) {
          held = true;
        } else if (!on_ok && hit.part != HitPart::BoxBody) {
          backend_.beep();
        }
        break;
      case MouseAction::Drag: break;
      case MouseAction::Release:
        if (held && on_ok) return 1;
        held = false;
        break;
      default: break;
    }
    box.ok_pressed = held && on_ok;
  }
}

// --- The ends of a program. --------------------------------------------------

int Runtime::Report(int number, Location where) {
  int row = 0;
  for (const auto& f : forms_)
    if (f->loaded && f->state.visible) row = f->state.rect.y + f->state.rect.h;
  row = std::clamp(row, 0, std::max(backend_.size().rows - 1, 0));
  backend_.finishKeepScreen(row);
  std::string line = "\r\n";
  line += ErrorText(number);
  line += " in module ";
  line += options_.module;
  line += " at address ";
  line += FormatLocation(where);
  line += "\r\n";
  WriteAll(options_.stdout_fd, line);
  bool console = options_.console.value_or(::isatty(options_.stdin_fd) == 1 && ::isatty(options_.stdout_fd) == 1);
  int status = kExitError;
  if (console) {
    WriteAll(options_.stdout_fd, "\r\nPress any key to return to system");
    // A wait cut short by a terminating signal or a hang-up ends as that
    // signal or hang-up would have ended the program.
    if (!backend_.waitAnyKey() && backend_.pending()) {
      Event e = backend_.wait();
      if (e.type == EventType::Terminate) status = 128 + e.signal;
      if (e.type == EventType::Hangup) status = 129;
    }
    WriteAll(options_.stdout_fd, "\r\n");
  }
  backend_.restore();
  return status;
}

int Run(Backend& backend, const RunOptions& options, const std::function<void()>& entry) {
  Runtime rt(backend, options);
  struct Current {
    Runtime* saved;
    ~Current() { Runtime::current_ = saved; }
  } current{Runtime::current_};
  Runtime::current_ = &rt;
  try {
    try {
      ProcedureScope scope(0);
      entry();
      throw ProgramEnd{EndKind::Normal, 0};
    } catch (const std::bad_alloc&) {
      return rt.Report(kErrOutOfMemory, Location{0, 0});
    }
  } catch (const ProgramEnd& end) {
    switch (end.kind) {
      case EndKind::Normal: backend.finishCleared(); return kExitNormal;
      case EndKind::Hangup: backend.restore(); return 129;
      case EndKind::Terminate: backend.finishCleared(); return 128 + end.signal;
    }
    return kExitNormal;
  } catch (const RuntimeError& e) {
    return rt.Report(e.number(), e.where());
  } catch (...) {
    backend.finishCleared();
    throw;
  }
}

// --- The operations. ---------------------------------------------------------

void Show(const FormDef& form) { Runtime::Current().ShowForm(form); }

void Unload(const FormDef& form) { Runtime::Current().UnloadForm(form); }

void End() {
  Runtime::Current();
  throw ProgramEnd{EndKind::Normal, 0};
}

const FormState* FormStateOf(const FormDef& form) { return Runtime::StateOf(form); }

int ControlIndex(const FormDef& form, std::string_view name) {
  if (name == form.name) return 0;
  for (const ControlDef& c : form.controls)
    if (c.name == name) return c.index;
  return -1;
}

namespace {
int IndexOrRaise(const FormDef& form, std::string_view name, SourceLocation where) {
  int index = ControlIndex(form, name);
  if (index < 0) RaiseError(kErrInvalidPropertyValue, where);
  return index;
}
}  // namespace

std::int16_t GetInt(const FormDef& form, int control, Prop prop, SourceLocation where) {
  return Runtime::Current().Get(form, control, prop, where);
}

std::int16_t GetInt(const FormDef& form, std::string_view control, Prop prop, SourceLocation where) {
  return Runtime::Current().Get(form, IndexOrRaise(form, control, where), prop, where);
}

void SetInt(const FormDef& form, int control, Prop prop, std::int16_t value, SourceLocation where) {
  Runtime::Current().Set(form, control, prop, value, where);
}

void SetInt(const FormDef& form, std::string_view control, Prop prop, std::int16_t value,
            SourceLocation where) {
  Runtime::Current().Set(form, IndexOrRaise(form, control, where), prop, value, where);
}

void SetText(const FormDef& form, int control, Prop prop, std::string_view text, SourceLocation where) {
  Runtime::Current().SetCaption(form, control, prop, text, where);
}

void SetText(const FormDef& form, std::string_view control, Prop prop, std::string_view text,
             SourceLocation where) {
  Runtime::Current().SetCaption(form, IndexOrRaise(form, control, where), prop, text, where);
}

int MsgBox(std::string_view text, int /*buttons*/, std::string_view title, SourceLocation /*where*/) {
  return Runtime::Current().MessageBox(text, title);
}

}  // namespace forms
