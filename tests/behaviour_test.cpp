// SPDX-License-Identifier: MIT
// The forms' behaviour driven directly, as functions of a form's state, with
// a host that only records what is asked of it: the rules that lie between
// a form's state and what lies beyond it (the mouse capture, the window
// commands that reach the program or the session).
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "behaviour.h"
#include "forms/view.h"

using namespace forms;

namespace {

// clang-format off
constexpr ControlDef kControls[] = {
    {.index = 1, .name = "Ok", .kind = Kind::CommandButton, .caption = "Ok", .top = 8, .left = 22, .width = 10,
     .height = 3, .tab_index = 0},
};
// clang-format on
constexpr Binding kBindings[] = {{1, EventName::Click, nullptr, "Ok_Click"}};
// Rows 2..15, columns 3..42 of an 80 by 25 screen.
// clang-format off
constexpr FormDef kForm{.name = "Win", .caption = "Win", .top = 2, .left = 3, .width = 40, .height = 14,
                        .controls = kControls, .bindings = kBindings};
// clang-format on
constexpr Size kScreen{80, 25};
constexpr int kOk = 1, kTitleY = 2;

// What the program and the session would do, written down; the capture and
// the hit test work as the session's do, over the forms the test shows.
struct Recorder final : Host {
  Scene scene;
  Capture cap;
  std::vector<std::string> calls;

  void raise(FormState& s, int control, EventName event) override {
    calls.push_back(std::string(s.def->name) + " raise " + std::to_string(control) + " " +
                    std::to_string(static_cast<int>(event)));
  }
  void close(FormState&) override { calls.push_back("close"); }
  void track(FormState&, Tracking kind) override {
    calls.push_back(kind == Tracking::Move ? "track Move" : "track Size");
  }
  void release(FormState& s) override {
    if (cap.form == &s) EndCapture(cap);
  }
  Hit hitAt(int x, int y) override { return HitTest(scene, kScreen, x, y); }
  // With keeps_tables, the option groups and what is usable as the run time
  // keeps them, from the view's OptionGroup and Usable; otherwise none, and
  // the behaviour asks the form.
  bool keeps_tables = false;
  std::vector<int> group;
  std::vector<std::uint8_t> usable_table;
  std::span<const int> optionGroup(const FormState& s, int option) override {
    if (!keeps_tables) return {};
    group = OptionGroup(s, option);
    return group;
  }
  std::span<const std::uint8_t> usable(const FormState& s) override {
    if (!keeps_tables) return {};
    usable_table.clear();
    for (int c = 0; c < Count(s); ++c) usable_table.push_back(Usable(s, c) ? 1 : 0);
    return usable_table;
  }
};

FormState Shown(const FormDef& def = kForm) {
  FormState s(def);
  s.visible = true;
  return s;
}

KeyEvent Alt(char ch) { return KeyEvent{Key::Char, static_cast<std::uint8_t>(ch), kModAlt}; }
KeyEvent Char(char ch) { return KeyEvent{Key::Char, static_cast<std::uint8_t>(ch), kModNone}; }
MouseEvent Mouse(MouseAction action, int x, int y) { return MouseEvent{action, MouseButton::Left, x, y, kModNone}; }

// A title-bar drag in progress while the form is minimized by the keys: the
// drag is over with it, and what the mouse does next leaves the icon alone.
TEST(Behaviour, MinimizingEndsADragOfTheTitleBar) {
  FormState s = Shown();
  Recorder host;
  host.scene.forms = {&s};
  OnMouse(s, Mouse(MouseAction::Press, 20, kTitleY), host.cap, kScreen, host);
  ASSERT_EQ(s.tracking, Tracking::Move);
  OnKey(s, Alt(' '), kScreen, host);
  OnKey(s, Char('n'), kScreen, host);
  ASSERT_EQ(s.window, WindowState::Minimized);
  EXPECT_EQ(s.tracking, Tracking::None);
  EXPECT_EQ(host.cap.kind, CaptureKind::None);
  const Rect icon = s.rect;
  OnMouse(s, Mouse(MouseAction::Drag, 30, 12), host.cap, kScreen, host);
  OnMouse(s, Mouse(MouseAction::Release, 30, 12), host.cap, kScreen, host);
  EXPECT_EQ(s.rect, icon);
  EXPECT_EQ(s.rect, IconRect(s, kScreen));
  EXPECT_TRUE(host.calls.empty());
}

// A button held on one form and let go while another form gets the input
// (a procedure showed it): the capture is dropped, and nothing is clicked on
// either form.
TEST(Behaviour, ACaptureOfAnotherFormIsDroppedNotApplied) {
  // clang-format off
  constexpr FormDef kOther{.name = "Other", .caption = "Other", .top = 2, .left = 3, .width = 40, .height = 14,
                           .controls = kControls, .bindings = kBindings};
  // clang-format on
  FormState a = Shown(), b = Shown(kOther);
  Recorder host;
  host.scene.forms = {&a};
  const Rect ok = ControlRect(a, kOk);
  OnMouse(a, Mouse(MouseAction::Press, ok.x + 1, ok.y + 1), host.cap, kScreen, host);
  ASSERT_EQ(a.pressed, kOk);
  host.scene.forms = {&a, &b};
  OnMouse(b, Mouse(MouseAction::Release, ok.x + 1, ok.y + 1), host.cap, kScreen, host);
  EXPECT_EQ(host.cap.kind, CaptureKind::None);
  EXPECT_EQ(b.pressed, 0);
  EXPECT_TRUE(host.calls.empty());
}

// Each command of the control menu closes the menu; one that is not
// available in the window state does nothing else; Move, Size and Close
// are asked of the host; none raises an event.
TEST(Behaviour, WindowCommandsAskTheHostOnlyWhenAvailable) {
  struct Case {
    WindowState from;
    WindowCommand cmd;
    WindowState to;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {WindowState::Normal, WindowCommand::Move, WindowState::Normal, {"track Move"}},
      {WindowState::Normal, WindowCommand::Size, WindowState::Normal, {"track Size"}},
      {WindowState::Maximized, WindowCommand::Move, WindowState::Maximized, {}},
      {WindowState::Maximized, WindowCommand::Size, WindowState::Maximized, {}},
      {WindowState::Minimized, WindowCommand::Move, WindowState::Minimized, {}},
      {WindowState::Normal, WindowCommand::Restore, WindowState::Normal, {}},
      {WindowState::Maximized, WindowCommand::Restore, WindowState::Normal, {}},
      {WindowState::Minimized, WindowCommand::Minimize, WindowState::Minimized, {}},
      {WindowState::Maximized, WindowCommand::Maximize, WindowState::Maximized, {}},
      {WindowState::Normal, WindowCommand::Close, WindowState::Normal, {"close"}},
      {WindowState::Minimized, WindowCommand::Close, WindowState::Minimized, {"close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("from " + std::to_string(static_cast<int>(c.from)) + " command " +
                 std::to_string(static_cast<int>(c.cmd)));
    FormState s = Shown();
    Recorder host;
    host.scene.forms = {&s};
    if (c.from == WindowState::Maximized) Maximize(s, kScreen);
    if (c.from == WindowState::Minimized) Minimize(s, kScreen, host);
    ASSERT_EQ(s.window, c.from);
    OpenControlMenu(s, kScreen);
    ASSERT_EQ(s.menu.mode, MenuMode::ControlMenu);
    RunCommand(s, c.cmd, kScreen, host);
    EXPECT_EQ(s.menu.mode, MenuMode::Closed);
    EXPECT_EQ(s.window, c.to);
    if (c.to == WindowState::Normal) {
      EXPECT_EQ(s.rect, (Rect{3, 2, 40, 14}));
    }
    EXPECT_EQ(host.calls, c.calls);
  }
}

// Enter and Esc click the default and the cancel button only when it can be
// used, and Space only a usable button: a disabled one is never clicked, and
// a form without such a button raises nothing of its own.
TEST(Behaviour, KeysClickOnlyAUsableButton) {
  // clang-format off
  static constexpr ControlDef kDisabledDefault[] = {
      {.index = 1, .name = "Ok", .kind = Kind::CommandButton, .caption = "Ok", .top = 1, .left = 1, .width = 10,
       .height = 3, .tab_index = 0, .is_default = true, .is_cancel = true, .enabled = false},
      {.index = 2, .name = "Other", .kind = Kind::CommandButton, .caption = "Other", .top = 1, .left = 14,
       .width = 10, .height = 3, .tab_index = 1},
  };
  static constexpr ControlDef kNoDefault[] = {
      {.index = 1, .name = "Other", .kind = Kind::CommandButton, .caption = "Other", .top = 1, .left = 14,
       .width = 10, .height = 3, .tab_index = 0},
  };
  constexpr FormDef kDisabledForm{.name = "Disabled", .caption = "Disabled", .top = 2, .left = 3, .width = 40,
                                  .height = 14, .controls = kDisabledDefault, .bindings = kBindings};
  constexpr FormDef kNoDefaultForm{.name = "Plain", .caption = "Plain", .top = 2, .left = 3, .width = 40,
                                   .height = 14, .controls = kNoDefault, .bindings = kBindings};
  // clang-format on
  const KeyEvent enter{Key::Enter, 0, kModNone}, esc{Key::Esc, 0, kModNone};
  struct Case {
    const char* name;
    const FormDef* def;
    int focus;
    KeyEvent key;
    std::vector<std::string> calls;
  } cases[] = {
      {"Enter, the default button disabled", &kDisabledForm, 2, enter, {}},
      {"Esc, the cancel button disabled", &kDisabledForm, 2, esc, {}},
      {"Space on the disabled button", &kDisabledForm, 1, Char(' '), {}},
      {"Space on the other button", &kDisabledForm, 2, Char(' '), {"Disabled raise 2 2"}},
      {"Enter, no default button", &kNoDefaultForm, 1, enter, {}},
      {"Esc, no cancel button", &kNoDefaultForm, 1, esc, {}},
  };
  for (const Case& c : cases) {
    FormState s = Shown(*c.def);
    s.focus = c.focus;
    Recorder host;
    host.scene.forms = {&s};
    OnKey(s, c.key, kScreen, host);
    EXPECT_EQ(host.calls, c.calls) << c.name;
  }
}

// A form without a control box has no control menu: neither Alt+Space nor a
// press where the box would stand opens one.
TEST(Behaviour, NoControlBoxNoControlMenu) {
  // clang-format off
  constexpr FormDef kBare{.name = "Bare", .caption = "Bare", .top = 2, .left = 3, .width = 40, .height = 14,
                          .control_box = false, .controls = kControls, .bindings = kBindings};
  // clang-format on
  struct Case {
    const char* name;
    const FormDef* def;
    MenuMode menu;
  } cases[] = {
      {"with its box", &kForm, MenuMode::ControlMenu},
      {"without", &kBare, MenuMode::Closed},
  };
  for (const Case& c : cases) {
    FormState s = Shown(*c.def);
    Recorder host;
    host.scene.forms = {&s};
    OnKey(s, Alt(' '), kScreen, host);
    EXPECT_EQ(s.menu.mode, c.menu) << c.name << ", Alt+Space";
    s.menu = MenuState{};
    OnMouse(s, Mouse(MouseAction::Press, 5, kTitleY), host.cap, kScreen, host);
    OnMouse(s, Mouse(MouseAction::Release, 5, kTitleY), host.cap, kScreen, host);
    EXPECT_EQ(s.menu.mode, c.menu) << c.name << ", a click at the box's place";
    EXPECT_TRUE(host.calls.empty()) << c.name;
  }
}

// A form whose TabIndexes tie, skip and run against the index order, with a
// disabled button and a hidden option: the focus and the option arrows go
// by TabIndex, equal ones in index order, round past either end.
// clang-format off
constexpr ControlDef kTabbed[] = {
    {.index = 1, .name = "A", .kind = Kind::Frame, .caption = "A", .top = 0, .left = 0, .width = 20, .height = 8},
    {.index = 2, .name = "a1", .kind = Kind::OptionButton, .container = 1, .caption = "a1", .top = 0, .left = 1,
     .width = 9, .height = 1, .tab_index = 3},
    {.index = 3, .name = "a2", .kind = Kind::OptionButton, .container = 1, .caption = "a2", .top = 1, .left = 1,
     .width = 9, .height = 1, .tab_index = 1, .value = -1},
    {.index = 4, .name = "B", .kind = Kind::Frame, .caption = "B", .top = 0, .left = 20, .width = 15, .height = 8},
    {.index = 5, .name = "b1", .kind = Kind::OptionButton, .container = 4, .caption = "b1", .top = 0, .left = 1,
     .width = 9, .height = 1, .tab_index = 1, .value = -1},
    {.index = 6, .name = "a3", .kind = Kind::OptionButton, .container = 1, .caption = "a3", .top = 2, .left = 1,
     .width = 9, .height = 1, .tab_index = 1},
    {.index = 7, .name = "Bar", .kind = Kind::HScrollBar, .top = 9, .left = 0, .width = 20, .height = 1,
     .tab_index = 0, .min = 0, .max = 10},
    {.index = 8, .name = "Ok", .kind = Kind::CommandButton, .caption = "Ok", .top = 10, .left = 0, .width = 8,
     .height = 3, .tab_index = 3},
    {.index = 9, .name = "Text", .kind = Kind::Label, .caption = "text", .top = 10, .left = 10, .width = 8,
     .height = 1},
    {.index = 10, .name = "Off", .kind = Kind::CommandButton, .caption = "Off", .top = 10, .left = 20, .width = 8,
     .height = 3, .tab_index = 2, .enabled = false},
    {.index = 11, .name = "a4", .kind = Kind::OptionButton, .container = 1, .caption = "a4", .top = 3, .left = 1,
     .width = 9, .height = 1, .tab_index = 2, .visible = false},
};
constexpr FormDef kTabbedForm{.name = "Tabbed", .caption = "Tabbed", .top = 2, .left = 3, .width = 40,
                              .height = 16, .controls = kTabbed, .bindings = kBindings};
// clang-format on

// The order is 7, 3 5 6, 10 11, 2 8; of these the tab stops are the bar,
// the selected options 3 and 5 and Ok (10 is disabled, 11 hidden).
TEST(Behaviour, TabGoesByTabIndexToTheTabStops) {
  struct Case {
    int from, dir, to;
  } cases[] = {
      {0, +1, 7}, {7, +1, 3}, {3, +1, 5}, {5, +1, 8},  {8, +1, 7},   // forward, round past the end
      {0, -1, 8}, {8, -1, 5}, {5, -1, 3}, {3, -1, 7},  {7, -1, 8},   // back, round past the start
      {6, +1, 8}, {6, -1, 5}, {2, +1, 8}, {10, -1, 5}, {11, +1, 8},  // from a place that is no tab stop
      {9, +1, 7}, {9, -1, 8},                                        // from one without a TabIndex
  };
  for (const Case& c : cases) {
    FormState s = Shown(kTabbedForm);
    s.focus = c.from;
    MoveFocus(s, c.dir);
    EXPECT_EQ(s.focus, c.to) << "from " << c.from << " dir " << c.dir;
    // The same with what the run time keeps of the form.
    Recorder host;
    host.keeps_tables = true;
    s.focus = c.from;
    MoveFocus(s, c.dir, host);
    EXPECT_EQ(s.focus, c.to) << "from " << c.from << " dir " << c.dir << ", tables kept";
  }
  // The only tab stop keeps the focus.
  FormState one = Shown();
  one.focus = kOk;
  MoveFocus(one, +1);
  EXPECT_EQ(one.focus, kOk);
}

// Group A is 3 6 11 2 by TabIndex; 11 is hidden. From the selected one, an
// arrow selects the next usable one of the group, round past either end; a
// group of one does nothing. The same whether the host keeps the groups or
// the behaviour looks for them.
TEST(Behaviour, OptionArrowsGoByTabIndexWithinTheGroup) {
  struct Case {
    int from, dir, to;
  } cases[] = {
      {3, +1, 6}, {6, +1, 2}, {2, +1, 3}, {3, -1, 2}, {2, -1, 6}, {6, -1, 3}, {5, +1, 0}, {5, -1, 0},
  };
  for (const bool keeps_tables : {false, true})
    for (const Case& c : cases) {
      FormState s = Shown(kTabbedForm);
      Recorder host;
      host.keeps_tables = keeps_tables;
      if (c.from != 5)
        for (int o : {2, 3, 6, 11}) s.controls.change(static_cast<std::size_t>(o)).value = o == c.from ? -1 : 0;
      s.focus = c.from;
      MoveInGroup(s, c.from, c.dir, host);
      const std::string where = "from " + std::to_string(c.from) + " dir " + std::to_string(c.dir) +
                                (keeps_tables ? ", groups kept" : "");
      if (c.to == 0) {
        EXPECT_EQ(s.focus, c.from) << where;
        EXPECT_TRUE(host.calls.empty()) << where;
        continue;
      }
      EXPECT_EQ(s.focus, c.to) << where;
      EXPECT_EQ(host.calls, (std::vector<std::string>{"Tabbed raise " + std::to_string(c.to) + " 2"})) << where;
      // The group has one selected option, the other group keeps its own.
      for (int o : {2, 3, 6, 11}) EXPECT_EQ(s.controls[static_cast<std::size_t>(o)].value, o == c.to ? -1 : 0) << where;
      EXPECT_EQ(s.controls[5].value, -1) << where;
    }
}

}  // namespace
