// SPDX-License-Identifier: MIT
// How forms look and where everything of them lies: the layout of a form
// (worked out from its state in formstate.h and kept with the form until
// that changes), the menus, hit testing for the mouse, and painting into a
// Screen. Drawing never writes escape sequences; it only fills cells. The
// Painter keeps what it drew, to paint again only where that changed.
// What only the tests ask of the view is in view_testing.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/formdef.h"
#include "forms/formstate.h"
#include "forms/screen.h"

namespace forms {

// The window's limits: a sized form keeps at least the border, the
// control-menu box, a few cells of caption and both buttons, and one row of
// its inside below the menu bar; a moved form keeps its title row on the
// screen and at least kTitleKeep cells of it in sight, enough to take hold
// of it again by the title bar on either side.
inline constexpr int kMinFormWidth = 16;
inline constexpr int kMinFormHeight = 4;
inline constexpr int kMaxFormSize = 255;
inline constexpr int kTitleKeep = 8;

// A line of the run time's own on the desktop, in the desktop's colours,
// from the left edge of row `row` and cut at the screen's width; none while
// `text` is empty. It is painted with the desktop, under everything else,
// so whoever sets it keeps that row clear of the forms, their menus and the
// message box (FitNote does).
struct DesktopNote {
  int row = 0;
  std::string text;
  bool operator==(const DesktopNote&) const = default;
};
// The cells it takes on a screen of size `screen`; empty when none.
Rect NoteRect(const DesktopNote& note, Size screen);

// Everything on the screen, bottom to top: the desktop (with its note), the
// forms, the menus open on them (over every form), a message box.
struct Scene {
  std::vector<const FormState*> forms;
  const MessageBoxState* box = nullptr;
  DesktopNote note{};
};

// The note for `scene` on a screen of size `screen` while its top-most form
// is neither minimized nor maximized and does not fit on the screen (some of
// its rectangle lies beyond an edge): the size of screen it needs where it
// stands, and the keys that help, "Window needs 78x22: Alt+Space to
// Move/Maximize, Esc: Cancel" (the cancel button's caption; each part only
// when the form has the control menu, the maximize button or a cancel
// button), or "Needs 78x22: Alt+Space menu, Esc: Cancel" where the screen
// is narrower than that. It goes on the top-most row that no form, icon,
// open menu, message box or box shadow lies on; none when the form fits or
// there is no such row.
DesktopNote FitNote(const Scene& scene, Size screen);
// Whether FitNote may give a note: the top-most form is neither minimized
// nor maximized and does not fit. Asked for every frame, and most find it
// fits.
bool NoteDue(const Scene& scene, Size screen);

// A caption with its "&" markers removed: "&&" stands for one "&", and the
// character after a single "&" is the access key.
struct Caption {
  std::string text;
  int access = -1;  // position of the access key in text, -1 none
  // The access key as a lower-case letter or digit, 0 none.
  char key() const;
};

// Geometry, in screen cells: a control's own rectangle (unclipped), as the
// form's layout (FormLayout below) has it.
Rect ControlRect(const FormState& form, int index);

// The window. A minimized form's rect is its icon, which IconRect places at
// the bottom-left of a screen of size `screen`.
Rect IconRect(const FormState& form, Size screen);
// Whether the control menu's `item` is available to the form as it stands.
bool WindowCommandEnabled(const FormState& form, WindowCommand item);
// `rect` moved as little as possible so that its title row lies on the
// screen and at least kTitleKeep of its cells (all, if narrower) are in sight.
Rect KeepTitleOnScreen(Rect rect, Size screen);
bool TitleOnScreen(const Rect& rect, Size screen);

// The menus that drop down over the form, a title's drop-down and the
// control menu, are one model: a box with a border, an entry on each row
// inside it from the top, and the highlighted entry (MenuState::item while
// the menu is open). One set of rules serves both, and the menu bar's titles
// too (FormLayout::bar_menu): Up and Down (on the bar Left and Right) step
// over the entries that are not enabled, an access key names the first entry
// that has it, and only an enabled entry is hit by the mouse or chosen.
struct MenuEntry {
  Caption caption;
  bool enabled = false;
  // What choosing it does: an item of a drop-down raises its Click (this is
  // its control index), an entry of the control menu runs its WindowCommand.
  int action = 0;
  std::string_view shortcut;  // shown at the row's right end
};

struct Menu {
  bool control_menu = false;  // the actions are WindowCommands
  Rect rect;                  // the box, border included; empty: no menu
  std::vector<MenuEntry> entries;
  int lit = -1;  // the highlighted entry, -1 none

  int count() const { return static_cast<int>(entries.size()); }
  // Entry k, which must be one of them.
  const MenuEntry& entry(int k) const { return entries[static_cast<std::size_t>(k)]; }

  // Entry k's row inside the border; empty when there is no entry k.
  Rect entryRect(int k) const;
  // The entry on cell (x, y), -1 none.
  int entryAt(int x, int y) const;
  // The next enabled entry from entry `from` down (dir +1) or up (-1),
  // round past either end (RingStep); `from` when no entry is enabled.
  int step(int from, int dir) const;
  // The first entry whose access key is `key` (lower case), -1 none.
  int byKey(char key) const;
};

// Each is placed by one rule: below its title (the control menu's is the
// form's title row), or above it when it does not fit below but does
// above, and moved left, right, up or down as far as it takes to lie on the
// screen. A menu is so seen wherever its title lies, off the screen too.
//
// The control menu, under the control-menu box.
Menu ControlMenuOf(const FormState& form, Size screen);
// The menu open on the form, the drop-down of its open title or its control
// menu; none when neither is open.
const Menu& OpenMenuOf(const FormState& form, Size screen);
// The form's menu bar as a menu (FormLayout::bar_menu).
const Menu& MenuBarOf(const FormState& form, Size screen);

// Scroll bars: the arrows are the first and last cells, the track between
// them, the thumb one cell of the track. A dragged thumb (FormShell::drag)
// is drawn, hit and focused where the value it is held at puts it.
// A bar narrower than 3 cells has no track: no thumb (-1), and dragging keeps
// its value.
std::int16_t ScrollValueAt(const ControlState& bar, int width,
                           int offset);  // value a thumb dragged to `offset` stands for

// Where everything of a form lies on a screen of size `screen`, worked out
// at once from the form as it stands: hit testing, painting, the focus cell
// and the painter's damage all read it, so they agree cell for cell.
struct FormLayout {
  Size screen;
  // The title row: the control-menu box at the left, the minimize and
  // maximize buttons at the right (each empty when the form has none or
  // there is no room for it), and the room for the caption between them.
  Rect box, minimize, maximize, caption;
  // While minimized, the form's rect is its icon: its caption's room, the
  // row inside the border a blank in from either side.
  Rect icon_caption;
  Rect bar;     // the menu bar's row inside the border; empty: no title stands on it
  Rect inside;  // InsideRect
  // What the layout holds of each control, the form itself at 0.
  struct Control {
    Caption caption;  // its caption with the "&" markers parsed
    // ControlRect and ControlClip: the form's rect at 0, a title's cells on
    // the menu bar, an item's row in its title's drop-down, any other
    // control placed in its container's inside and clipped by every
    // container around it.
    Rect rect, clip;
    // Where a change of its value, range or caption can show: a label's
    // lines (the cells its text covers, within the clip; the rest of it is
    // blank whatever it says), anything else's whole clip.
    Rect ink;
    int thumb = -1;                      // a scroll bar's thumb cell within the bar (ThumbAt), -1 none or no bar
    bool alone = false;                  // painted, and no control painted after it meets its clip
    bool one_line = false;               // a label whose caption is one line that fits its width
    bool shown = false, usable = false;  // Shown and Usable
    // How its caption changed lately, so that whoever drew it from an
    // earlier layout learns what to draw again without a copy of its own.
    // Stamps are those of the states (ControlStates::latest) the layout was
    // worked out for.
    struct CaptionChange {
      // The layout holds the caption as it is since it was worked out for
      // the states at `held`, ...
      std::uint64_t held = 0;
      // ... and the one it held when worked out for the states at `since` or
      // later differs from it only in the characters [first, last) of the
      // text, each taken as blanks past its end, in the access key only when
      // `access_moved` and in its length only when `resized`.
      std::uint64_t since = 0;
      int first = 0, last = 0;
      bool access_moved = false, resized = false;
    };
    CaptionChange changed;
  };
  std::vector<Control> controls;  // indexed by control
  // The controls whose states changed after the states' latest change
  // (ControlStates::latest) was `changed_after`, and no others since, in
  // index order: those the layout found changed when it last found any.
  std::vector<int> changed;
  std::uint64_t changed_after = kNever;
  static constexpr std::uint64_t kNever = ~std::uint64_t{0};
  // Control `i` (0 the form), which must be one of the form's.
  const Control& at(int i) const { return controls[static_cast<std::size_t>(i)]; }
  // Whether `i` is one of the form's controls (the form itself too).
  bool has(int i) const { return i >= 0 && static_cast<std::size_t>(i) < controls.size(); }
  std::vector<int> titles;  // the titles on the menu bar, left to right
  // The menu bar in the menus' model: an entry for each title that can be
  // opened (on the bar and enabled), left to right, whose action is the
  // title; stepped through and keyed as the other menus are. Where each lies
  // is its title's rect; its own rect is the bar.
  Menu bar_menu;
  // The controls that draw on the form, in the order they are painted: shown,
  // no menu, and with a clip that is not empty.
  struct Painted {
    int index;
    Rect clip;
  };
  std::vector<Painted> painted;
  Menu open;  // OpenMenuOf: the open drop-down or control menu, or none
  // Where the focus is drawn while this form is the top-most one and no
  // message box is open (Painter::focus).
  std::optional<Point> focus;
  // Where the terminal's cursor rests meanwhile (Painter::cursor): the focus
  // cell; when that is not on the screen, the first cell on the screen of
  // what has the focus (the lit menu entry or title, the focused control
  // within its clip), and when nothing of it is, the first cell on the
  // screen of the title row (of the icon, when minimized). None when none
  // of these is on the screen.
  std::optional<Point> cursor;
};

// The layout of `form` on a screen of size `screen`. It is kept with the
// form and worked out again only where the form or the size changed since
// the last call, so the reference stays valid, and up to date from the next
// call on, for as long as the form lives. The form's definition must not
// change meanwhile.
const FormLayout& LayoutOf(const FormState& form, Size screen);

// clang-format off
enum class HitPart : std::uint8_t {
  None,
  Desktop,
  TitleBar, ControlMenuBox, MinimizeButton, MaximizeButton, Border,
  MenuBar,      // the menu bar row outside any title
  MenuTitle,    // control = the title
  MenuItem,     // an enabled entry of the open drop-down or control menu: control = its action
  MenuDropdown, // an open menu's border or an entry that is not enabled
  Inside,       // the form's inside, not on a control
  Control,      // control = a frame, label, option button or command button
  ScrollLeftArrow, ScrollRightArrow, ScrollPageLeft, ScrollPageRight, ScrollThumb,  // control = the bar
  BoxButton, BoxBody,  // message box
  Icon,             // a minimized form
};
// clang-format on

// Which edges a Border hit lies on; two bits at a corner.
enum Edge : std::uint8_t { kEdgeNone = 0, kEdgeLeft = 1, kEdgeRight = 2, kEdgeTop = 4, kEdgeBottom = 8 };

struct Hit {
  HitPart part = HitPart::None;
  int control = 0;
  std::uint8_t edges = kEdgeNone;  // Border: the edges under the pointer
};

// What is under screen cell (x, y), top-most first: the message box, then
// the menus open on the forms (the top-most form's first), then the forms
// themselves. Visible, enabled controls only; a control hides the ones it
// contains only where they are not.
Hit HitTest(const Scene& scene, Size screen, int x, int y);

// What painting keeps from one paint to the next, so that once warm it
// allocates nothing: the layers of the scene (bottom to top: the desktop,
// each form with its controls, the open menus, the message box) and the
// areas still to paint.
struct PaintMemory {
  struct Layer {
    enum class What : std::uint8_t { Desktop, Window, Menu, Box } what;
    const FormState* form;
    const FormLayout* layout;  // the form's
    bool active;               // a window that has the input
    // It paints every cell of `solid` (within the drawing area) and nothing
    // outside `reach`. A window's controls lie over it, each painting every
    // cell of its clip and nothing outside.
    Rect reach, solid;
    // The controls over it, bottom to top: those of a window that is not
    // minimized (FormLayout::painted); none over anything else.
    std::span<const FormLayout::Painted> controls;
  };
  std::vector<Layer> layers;
  std::vector<Rect> pending;
  std::vector<std::size_t> over;  // the controls over a layer that meet the area being painted
};

// Paints scene after scene into the same screen, each time only where the
// picture may differ from the last one it painted there, and says where
// that was (damage()):
//   - a control whose Value, range or caption was changed (marked by
//     ControlStates::change): the cells that change with it, as far as the
//     control's kind tells them: a scroll bar's old and new thumb cells, the
//     characters of a one-line label that differ, an option button's marker
//     when its caption stayed; else where its caption showed then and shows
//     now (its ink);
//   - the focus moving: where it shows on the control it leaves and on the
//     one it reaches (a scroll bar's or an option button's row, a command
//     button's caption, anything else whole); the pressed button: the old
//     and the new button; a dragged thumb: its old and new cells;
//   - a menu opening, closing or moving its highlight: the titles whose
//     highlight changed and the old and new drop-down or control menu;
//   - a form moved, sized, minimized, maximized, restored or its move or
//     size shown: its old and new rectangles with their open menus;
//   - the form's caption: its title row (or icon); a menu's captions: the
//     menu bar and its drop-downs;
//   - the message box opening, closing or changing: its old and new
//     rectangles with their shadows (an opening box's shadow dims what the
//     screen shows under it), and the caption of the form that loses or
//     gets back the input; OK pressed or let go: the button;
//   - the desktop's note appearing, going or changing: its old and new
//     cells;
//   - everything the first time, after forget(), when the screen's size or
//     the forms shown (or their order) changed.
// Within each damaged rectangle everything is painted again, so whatever
// lies over a change comes out on top as before (a rectangle that shows one
// control's change, with nothing over it, is painted from that control
// alone); every cell comes out as Paint would draw it. The screen must be
// changed by nothing else in between.
class Painter {
 public:
  // Brings `screen` to show `scene`. False when nothing needed painting.
  bool paint(const Scene& scene, Screen& screen);
  // The next paint draws everything.
  void forget() { painted_ = false; }

  // What the last paint painted: everything, or only within damage()
  // (on the screen; empty when nothing needed painting).
  bool full() const { return full_; }
  const std::vector<Rect>& damage() const { return damage_; }

  // Where the focus is drawn in the scene last given to paint(), the cell a terminal's cursor should rest on so
  // that tools which follow the cursor follow the focus: the message box's OK;
  // else, on the top-most form, the highlighted item of the open control menu
  // or drop-down menu, the highlighted title on an active menu bar, the icon's
  // caption, or the focused control (the marker of an option button, the thumb
  // of a scroll bar, the first character of a button's caption, the top-left
  // cell of anything else). None when there is no focus or it lies off the
  // screen or outside the control's clip.
  const std::optional<Point>& focus() const { return focus_; }
  // Where the terminal's cursor should rest after the last paint, so that it
  // always means something: focus() when there is one; else the first cell
  // on the screen of the message box, or of the top-most form's focused
  // control, title row or icon (FormLayout::cursor); else the screen's
  // top-left cell. None only on a screen without cells.
  const std::optional<Point>& cursor() const { return cursor_; }

 private:
  void record(const Scene& scene, Size size);
  void recordBox(const MessageBoxState* box);
  // Adds `r` to the damage; `owner` is the control of the top-most form
  // whose change it shows, -1 when it is not one control's alone.
  void add(Rect r, int owner = -1);
  void merge(std::size_t i, Rect on, int owner);
  void addMenus(const FormState& f, const FormShell& w, const Rect& menu);
  void addControl(const FormState& f, const FormLayout& layout, int i);
  // The owner of what form `k`'s control `i` adds: the control, on the
  // top-most form (paintOwnChanges).
  int ownerOf(std::size_t k, int i) const { return owner_form_ == static_cast<int>(k) ? i : -1; }
  void addFocus(std::size_t k, const FormState& f, const FormLayout& layout, int i);
  void compareForm(std::size_t k, const FormState& now, bool active_changed);
  bool paintOwnChanges(const FormState& top, Screen& screen);

  // A control as it was last painted: as much of its layout as tells which
  // of its cells a change of its state redraws.
  struct DrawnControl {
    Rect ink;        // FormLayout::Control::ink
    int thumb = -1;  // a scroll bar's thumb cell
    bool one_line = false;
  };
  // A form as it was last painted: its window, and which of its controls'
  // states, up to which change.
  struct Snapshot {
    FormShell window;
    std::size_t controls = 0;
    std::uint64_t states = 0, seen = 0;
    Rect menu;                        // the menu it had open (OpenMenuOf), empty none
    std::vector<DrawnControl> drawn;  // its controls, indexed by control
  };
  void addChange(std::size_t k, const FormState& f, const FormLayout& layout, int i, std::uint64_t seen,
                 DrawnControl& was);
  void addThumb(std::size_t k, const FormLayout& layout, int i, Snapshot& was);

  bool painted_ = false;
  bool full_ = false;
  Size size_{};
  std::vector<Snapshot> forms_;             // the visible forms last painted, bottom to top
  std::vector<const FormLayout*> layouts_;  // the layouts of the forms being painted
  // The message box last painted, while box_shown_: its title and lines,
  // each after its length, in one string (kept when the box closes, so that
  // the next one is written into the room it had), and whether OK was
  // pushed in.
  std::string box_text_;
  bool box_pressed_ = false;
  Rect box_at_;  // where it was laid out
  bool box_shown_ = false;
  DesktopNote note_;  // the desktop's note last painted
  std::optional<Point> focus_, cursor_;
  std::vector<Rect> damage_;
  std::vector<int> owners_;  // for each rectangle of the damage: its owner (add), -1 none
  int owner_form_ = -1;      // the form compareForm looks at when it is the top-most one, else -1
  PaintMemory memory_;
};

}  // namespace forms
