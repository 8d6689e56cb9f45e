// SPDX-License-Identifier: MIT
// The live state of a form, built from its definition: its controls' values,
// its focus and menu, how it stands as a window; the state of a message box;
// and the queries on them that input dispatch and painting share, so that
// what the user sees and what takes input always agree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forms/formdef.h"
#include "forms/screen.h"

namespace forms {

// Live state of one control. Index 0 of FormState::controls is the form
// itself (def == nullptr).
struct ControlState {
  const ControlDef* def = nullptr;
  std::int16_t value = 0;  // option button: -1 selected, 0 not; scroll bar: position
  std::int16_t min = 0, max = 0;
  std::string caption;
  bool operator==(const ControlState&) const = default;
};

enum class MenuMode : std::uint8_t {
  Closed,
  BarActive,    // F10 or Alt: a title is highlighted on the bar, nothing dropped down
  Open,         // a title's drop-down menu is shown
  ControlMenu,  // the control menu is shown
};

struct MenuState {
  MenuMode mode = MenuMode::Closed;
  int title = 0;  // control index of the highlighted menu title
  int item = 0;   // the highlighted entry of the open drop-down or control menu, 0 the top one
  bool operator==(const MenuState&) const = default;
};

// How the form stands as a window.
enum class WindowState : std::uint8_t { Normal, Minimized, Maximized };

// A move or size by the keyboard or a drag in progress: the border shows it.
enum class Tracking : std::uint8_t { None, Move, Size };

// The control menu's items, top to bottom.
enum class WindowCommand : std::uint8_t { Restore, Move, Size, Minimize, Maximize, Close };
inline constexpr int kWindowCommands = 6;

// A scroll bar's thumb taken by the mouse and moved off the cell where it
// was taken: it is drawn where the value the pointer stands for puts it, and
// the bar's Value changes only when the thumb is let go.
struct ThumbDrag {
  int bar = 0;   // the scroll bar, 0 none
  int cell = 0;  // the cell within the bar where the pointer holds the thumb
  bool operator==(const ThumbDrag&) const = default;
};

// Everything about a form but its controls' values, ranges and captions:
// its place and window state, the focus, the pressed button, the dragged thumb and the menu. The
// painter keeps a copy from its last paint (a few words, cheaper to compare
// than to mark) and damages only what a change touches: a new place, window
// state or tracking the form's old and new rectangles, a new focus, pressed
// button or dragged thumb the controls it leaves and reaches, a new menu
// state the menus' areas (Painter::compareForm). The controls' changes are
// marked where they are made (ControlStates::change).
struct FormShell {
  const FormDef* def = nullptr;
  Rect rect;  // outer rectangle in screen cells; may lie partly off the screen
  bool visible = false;
  int focus = 0;    // control index holding the focus, 0 none
  int pressed = 0;  // command button drawn pushed in (mouse held on it, Space held), 0 none
  ThumbDrag drag;
  MenuState menu;
  WindowState window = WindowState::Normal;
  Rect placed;                     // where the form was put (defined, moved, sized); rect is this kept within reach
  Rect normal_rect;                // while minimized or maximized: the rect Restore brings back
  bool restore_maximized = false;  // minimized from maximized: restoring the icon maximizes again
  Tracking tracking = Tracking::None;
  bool operator==(const FormShell&) const = default;
};

// The controls' states, indexed by control index: read freely, changed only
// through change(), which stamps the change, so that the view works out again
// and paints again only what changed since it last looked. Stamps come from
// one clock and only grow; each set of states has a number of its own, which
// a copy does not share (a move keeps it), so that one set's stamps are never
// taken for another's.
class ControlStates {
 public:
  using const_iterator = std::vector<ControlState>::const_iterator;

  ControlStates() : id_(Tick()) {}
  ControlStates(const ControlStates& other) : states_(other.states_), stamps_(other.stamps_), id_(Tick()) {
    latest_ = other.latest_;
  }
  ControlStates(ControlStates&& other) noexcept
      : states_(std::move(other.states_)), stamps_(std::move(other.stamps_)), latest_(other.latest_), id_(other.id_) {
    other.forget();
  }
  ControlStates& operator=(const ControlStates& other) {
    if (this != &other) *this = ControlStates(other);
    return *this;
  }
  ControlStates& operator=(ControlStates&& other) noexcept {
    if (this == &other) return *this;
    states_ = std::move(other.states_);
    stamps_ = std::move(other.stamps_);
    latest_ = other.latest_;
    id_ = other.id_;
    other.forget();
    return *this;
  }
  ~ControlStates() = default;

  const ControlState& operator[](std::size_t i) const { return states_[i]; }
  std::size_t size() const { return states_.size(); }
  bool empty() const { return states_.empty(); }
  const_iterator begin() const { return states_.begin(); }
  const_iterator end() const { return states_.end(); }
  const ControlState& back() const { return states_.back(); }

  // Control `i`'s state, to be changed: stamped as changed now.
  ControlState& change(std::size_t i) {
    stamps_[i] = latest_ = Tick();
    return states_[i];
  }
  // Adds a control, stamped as changed now.
  void push_back(ControlState state) {
    states_.push_back(std::move(state));
    stamps_.push_back(latest_ = Tick());
  }
  void reserve(std::size_t n) {
    states_.reserve(n);
    stamps_.reserve(n);
  }

  // When control `i` last changed, and the latest change of any.
  std::uint64_t stamp(std::size_t i) const { return stamps_[i]; }
  std::uint64_t latest() const { return latest_; }
  // The first control from `from` on that changed after `seen`, size() when
  // none did.
  std::size_t changedAfter(std::uint64_t seen, std::size_t from = 0) const {
    while (from < stamps_.size() && stamps_[from] <= seen) ++from;
    return from;
  }
  // The number of this set of states.
  std::uint64_t id() const { return id_; }

 private:
  static std::uint64_t Tick() noexcept;
  // What is left after a move: no controls, and a number of its own.
  void forget() noexcept {
    states_.clear();
    stamps_.clear();
    id_ = Tick();
  }

  std::vector<ControlState> states_;
  std::vector<std::uint64_t> stamps_;
  std::uint64_t latest_ = 0;
  std::uint64_t id_;
};

class LayoutCache;

// Where the view keeps the layout it worked out for a form (LayoutOf in
// view.h), so that it is worked out again only when the form changes. It
// belongs to the one form: a copy of the form starts without it.
class LayoutSlot {
 public:
  LayoutSlot() noexcept;
  ~LayoutSlot();
  LayoutSlot(const LayoutSlot&) noexcept;
  LayoutSlot(LayoutSlot&&) noexcept;
  LayoutSlot& operator=(const LayoutSlot&) noexcept;
  LayoutSlot& operator=(LayoutSlot&&) noexcept;

  LayoutCache& cache() const;

 private:
  mutable std::unique_ptr<LayoutCache> cache_;
};

struct FormState : FormShell {
  FormState() = default;
  // The form as it is loaded: hidden, where its definition puts it, every
  // control with its stored properties.
  explicit FormState(const FormDef& def);

  ControlStates controls;  // indexed by control index
  LayoutSlot layout;       // the view's, for LayoutOf alone
  // TabOrder, worked out once when the form is built: the definition fixes
  // it, and every Tab steps through it.
  std::vector<int> tab_order;
};

struct MessageBoxState {
  std::string title;               // empty: an empty title bar
  std::vector<std::string> lines;  // the text split at CR LF; a final CR LF gives a last empty line
  bool ok_pressed = false;         // OK drawn pushed in (mouse held on it)
  bool operator==(const MessageBoxState&) const = default;
};

// Why a form definition cannot be shown, or empty when it can: every
// control's index is its position plus one, each control lies in a container
// that comes before it (a menu item in a title, a title in the form), and
// every binding names the form or one of its controls.
std::string DefinitionFault(const FormDef& def);

// --- Queries shared by dispatch and painting. --------------------------------

// The definition of control `i`, or null when `i` names no control (the
// form, 0, included).
inline const ControlDef* DefOf(const FormState& form, int i) {
  return i > 0 && static_cast<std::size_t>(i) < form.controls.size() ? form.controls[static_cast<std::size_t>(i)].def
                                                                     : nullptr;
}
// The container of a control: containers come before what they contain, so
// anything else is taken as the form, which keeps every walk up finite.
inline int ContainerOf(const ControlDef& d) { return d.container > 0 && d.container < d.index ? d.container : 0; }
// Control `i` and every container around it are visible.
bool Shown(const FormState& form, int i);
// The number of controls of the form, the form itself at 0 included.
inline int Count(const FormState& form) { return static_cast<int>(form.controls.size()); }
// ... visible and enabled: it takes input and is not drawn dimmed.
bool Usable(const FormState& form, int i);
// The focus can rest on control `i`: it has a TabIndex, is usable, and is a
// scroll bar, a command button or the selected option button of its group.
bool IsTabStop(const FormState& form, int i);
// ... but for being usable: what IsTabStop asks before the dearer walk up
// the containers (inline, as every Tab asks it of each control it passes).
inline bool IsTabStopIfUsable(const FormState& form, int i) {
  const ControlDef* d = DefOf(form, i);
  if (d == nullptr || d->tab_index == kNoTabIndex || !TraitsOf(d->kind).tab_stop) return false;
  // Of an option group, only the selected button.
  return d->kind != Kind::OptionButton || form.controls[static_cast<std::size_t>(i)].value == -1;
}
// The controls that have a TabIndex, in TabIndex order (equal TabIndexes
// keep their index order).
std::vector<int> TabOrder(const FormState& form);
// Every option button, in TabIndex order.
std::vector<int> OptionButtons(const FormState& form);
// The option buttons of the same container as `option`, in TabIndex order.
std::vector<int> OptionGroup(const FormState& form, int option);
// Control `i` is a menu title that stands on the menu bar.
bool OnMenuBar(const FormState& form, int i);
// The first command button whose definition has `flag` set (is_default:
// the one Enter clicks; is_cancel: the one Esc clicks); 0 when none has.
int ButtonWith(const FormState& form, bool ControlDef::*flag);
// A visible item of menu title `title`: a row of its drop-down.
inline bool IsItemOf(const ControlDef& d, int title) {
  return d.kind == Kind::MenuItem && d.container == title && d.visible;
}

// The one step through a ring of `n` positions, 0 to n - 1, that skips what
// is unavailable: the first position after `from` (dir +1) or before it
// (-1), round past either end, that `ok` takes, `from` itself tried last.
// A `from` outside the ring steps in from the end: to the first position
// going forward, the last going back. -1 when `ok` takes none.
template <typename Ok>
int RingStep(int n, int from, int dir, Ok ok) {
  if (n <= 0) return -1;
  if (from < 0 || from >= n) from = dir > 0 ? n - 1 : 0;
  for (int i = 1; i <= n; ++i) {
    const int k = ((from + dir * i) % n + n) % n;
    if (ok(k)) return k;
  }
  return -1;
}

}  // namespace forms
