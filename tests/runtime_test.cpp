// SPDX-License-Identifier: MIT
// The run time's behaviour, driven through the headless backend with a small
// fixture form whose procedures write what they see into a log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/error.h"
#include "forms/headless.h"
#include "forms/runtime.h"
#include "forms/runtime_testing.h"
#include "forms/view.h"
#include "forms/view_testing.h"
#include "support/headless_drive.h"

using namespace forms;

namespace {

// Shared by the fixture's procedures, the hooks and the test bodies, which write to it in one
// sequence, so its order shows what ran inside what. Drive empties it before a run and again at
// the first display. A test that reads it after the run therefore sees what came after start-up,
// or the start-up entries themselves if the form ended before it was displayed.
std::vector<std::string> g_log;
// Drive empties this before a run but, unlike g_log, not at the first display, so the start-up
// procedures keep their entries here.
std::vector<int> g_frames;  // backend.frames() as each procedure started
// Borrowed, and valid while the backend of the current run lives. Enter dereferences it unchecked,
// so it has to be set before any fixture procedure can run: Drive does that, and a test that calls
// Run on the fixture directly has to do it itself.
HeadlessBackend* g_backend = nullptr;
// While empty, Ok_Click does no more than log. Drive empties both hooks after its run, so a test
// sets them anew for each case. They may capture a test's locals by reference, since they are
// called during the run.
std::function<void()> g_on_ok;  // extra work for Ok_Click
std::function<void()> g_on_d;   // extra work for OptD_Click

// Declared ahead to break a cycle: the procedures below read and set the form, while the form's
// binding table needs the addresses of those procedures.
const FormDef& Fixture();

// Reads through GetInt, the same call a form's code uses, and not from the state directly. An
// option reads -1 when selected and 0 when not.
std::string V(std::string_view name) { return std::to_string(GetInt(Fixture(), name, Prop::Value)); }
// The frame count is taken on entry, before the procedure does any work of its own. Tests also
// push entries straight into g_log, so the two vectors need not have the same length.
void Enter(std::string what) {
  g_frames.push_back(g_backend->frames());
  g_log.push_back(std::move(what));
}

// The caption set differs from the defined "Label1", so it raises Label1_Change before SetText
// returns. That is why the start-up log has "Label1 Loaded" directly after "Load visible=0".
void Form_Load() {
  Enter("Load visible=" + std::to_string(FormStateOf(Fixture())->visible));
  SetText(Fixture(), "Label1", Prop::Caption, "Loaded");
}
// Logs the Value of the whole group and not just its own, so a test sees that the option selected
// before was already cleared when the Click ran: choosing Beta gives "B 0 -1 0".
void OptA_Click() { Enter("A " + V("OptA") + " " + V("OptB") + " " + V("OptC")); }
void OptB_Click() { Enter("B " + V("OptA") + " " + V("OptB") + " " + V("OptC")); }
void OptC_Click() { Enter("C " + V("OptA") + " " + V("OptB") + " " + V("OptC")); }
// OptD is selected by its definition, so this also runs during start-up, before the first frame.
// Work put in g_on_d therefore runs there too, which the test that unloads the form early relies
// on.
void OptD_Click() {
  Enter("D " + V("OptD") + " " + V("OptE"));
  if (g_on_d) g_on_d();
}
void OptE_Click() { Enter("E " + V("OptD") + " " + V("OptE")); }
// Reads the Value back from inside the event, which shows that the new value is stored before
// Change is raised.
void Bar_Change() { Enter("Change " + V("Bar")); }
// Logs before the extra work, so "Ok" is on record even when the hook throws, ends the program or
// waits in a message box.
void Ok_Click() {
  Enter("Ok");
  if (g_on_ok) g_on_ok();
}
void Other_Click() { Enter("Other"); }
// The menu mode is taken while the procedure runs, so "Open menu=0" pins the state during the
// Click and not just the state after it.
void menOpen_Click() { Enter("Open menu=" + std::to_string(static_cast<int>(FormStateOf(Fixture())->menu.mode))); }
void menQuit_Click() { Enter("Quit"); }
// Slot 0 of the controls belongs to the form itself, so a control's slot equals its index and 12
// is Label1. The number has to follow if the table below is renumbered.
void Label1_Change() { Enter("Label1 " + FormStateOf(Fixture())->controls[12].caption); }

// clang-format off
constexpr ControlDef kControls[] = {
    {.index = 1, .name = "menFile", .kind = Kind::MenuTitle, .caption = "&File"},
    {.index = 2, .name = "menOpen", .kind = Kind::MenuItem, .container = 1, .caption = "&Open"},
    {.index = 3, .name = "menQuit", .kind = Kind::MenuItem, .container = 1, .caption = "&Quit"},
    {.index = 4, .name = "Frame1", .kind = Kind::Frame, .caption = "One", .top = 0, .left = 0, .width = 20,
     .height = 5, .tab_index = 0},
    {.index = 5, .name = "OptA", .kind = Kind::OptionButton, .container = 4, .caption = "Alpha", .top = 0,
     .left = 0, .width = 14, .height = 1, .tab_index = 3, .value = -1},
    {.index = 6, .name = "OptB", .kind = Kind::OptionButton, .container = 4, .caption = "Beta", .top = 1,
     .left = 0, .width = 14, .height = 1, .tab_index = 4},
    {.index = 7, .name = "OptC", .kind = Kind::OptionButton, .container = 4, .caption = "Gamma", .top = 2,
     .left = 0, .width = 14, .height = 1, .tab_index = 5},
    {.index = 8, .name = "Frame2", .kind = Kind::Frame, .caption = "Two", .top = 0, .left = 22, .width = 20,
     .height = 5, .tab_index = 6},
    {.index = 9, .name = "OptD", .kind = Kind::OptionButton, .container = 8, .caption = "Delta", .top = 0,
     .left = 0, .width = 14, .height = 1, .tab_index = 1, .value = -1},
    {.index = 10, .name = "OptE", .kind = Kind::OptionButton, .container = 8, .caption = "Epsilon", .top = 1,
     .left = 0, .width = 14, .height = 1, .tab_index = 2},
    {.index = 11, .name = "Bar", .kind = Kind::HScrollBar, .caption = "", .top = 6, .left = 1, .width = 20, .height = 1,
     .tab_index = 7, .value = 8, .min = 5, .max = 50, .small_change = 1, .large_change = 10},
    {.index = 12, .name = "Label1", .kind = Kind::Label, .caption = "Label1", .top = 8, .left = 1, .width = 30,
     .height = 1, .tab_index = 8},
    {.index = 13, .name = "Ok", .kind = Kind::CommandButton, .caption = "Ok", .top = 9, .left = 1, .width = 10,
     .height = 3, .tab_index = 9, .is_default = true, .is_cancel = true},
    {.index = 14, .name = "Other", .kind = Kind::CommandButton, .caption = "Other", .top = 9, .left = 14,
     .width = 10, .height = 3, .tab_index = 10},
};
// clang-format on

// clang-format off
constexpr Binding kBindings[] = {
    {0, EventName::Load, Form_Load, "Form_Load"},
    {5, EventName::Click, OptA_Click, "OptA_Click"},
    {6, EventName::Click, OptB_Click, "OptB_Click"},
    {7, EventName::Click, OptC_Click, "OptC_Click"},
    {9, EventName::Click, OptD_Click, "OptD_Click"},
    {10, EventName::Click, OptE_Click, "OptE_Click"},
    {11, EventName::Change, Bar_Change, "Bar_Change"},
    {13, EventName::Click, Ok_Click, "Ok_Click"},
    {14, EventName::Click, Other_Click, "Other_Click"},
    {2, EventName::Click, menOpen_Click, "menOpen_Click"},
    {3, EventName::Click, menQuit_Click, "menQuit_Click"},
    {12, EventName::Change, Label1_Change, "Label1_Change"},
};
// clang-format on
constexpr std::uint16_t kOkProcedure = 8;  // Ok_Click's binding number plus one

// Rows 1..18, columns 2..51 of an 80 by 25 screen.
// clang-format off
constexpr FormDef kForm{.name = "Fixture", .caption = "Fixture", .top = 1, .left = 2, .width = 50, .height = 18,
                        .controls = kControls, .bindings = kBindings};
// clang-format on
const FormDef& Fixture() { return kForm; }

// Gives the number that the index overloads take and that FormState keeps in fields such as focus
// and pressed.
int Idx(std::string_view name) { return ControlIndex(kForm, name); }

// The form as it stands at start-up, for the geometry of mouse tests.
FormState Shape() {
  // Built from the definition alone, without running anything: the bar still stands at 8 and
  // Label1 has its defined caption. No Show takes place here, so the form is marked visible by
  // hand.
  FormState s(kForm);
  s.visible = true;
  return s;
}

// A screen cell counted from 0 at the top left: column, then row.
struct Cellpos {
  int x, y;
};
// Halving rounds down, so the result lies inside any rectangle that is not empty: x 5 and width 20
// give column 15, and a width of 1 gives the cell itself.
Cellpos Middle(const Rect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }
// Uses the start-up layout, so the place holds for as long as a test has not moved the form.
Cellpos At(std::string_view control) { return Middle(ControlRect(Shape(), Idx(control))); }

// The -1 values mark what was not filled in. If the form is gone before the input is used up,
// focus stays empty and menu and pressed stay -1.
struct Outcome {
  int status = -1;
  std::vector<std::string> log;  // from after the first frame
  std::vector<std::string> startup;
  std::string focus;
  int menu = -1;
  int pressed = -1;
};

// Control indices start at 1 and the table at 0, hence the subtraction. Index 0 means that no
// control has the focus and has to be caught first, or the subtraction would read before the
// table.
std::string NameOf(int index) { return index == 0 ? "" : std::string(kControls[index - 1].name); }

// Runs the fixture on `b` after `script` has queued its input, noting the
// focus and the menu when the input is used up.
Outcome Drive(HeadlessBackend& b, const std::function<void()>& script, RunOptions options = {}) {
  // The order in here matters: the globals are reset, the split of the log is registered, the
  // script queues its input, and then the run consumes it. The hooks are emptied last.
  Outcome out;
  // The globals outlive a test, so entries of an earlier test or table case would otherwise show
  // up in this one.
  g_log.clear();
  g_frames.clear();
  // Has to happen before the run, because Form_Load already asks it for the frame count.
  g_backend = &b;
  // Replaces whatever module name the caller passed. The error reports are compared with
  // "FIXTURE".
  options.module = "FIXTURE";
  support::HeadlessDrive drive(b, options);
  // Cuts the log in two at the first display: what the procedures wrote until then moves to
  // startup, and the rest of the run starts from an empty log. When the form ends before it is
  // displayed, startup stays empty and the entries remain in g_log.
  drive.atFirstDisplay([&] {
    out.startup = g_log;
    g_log.clear();
  });
  // Queues input and steps without running them. They run inside drive.run below, so whatever the
  // steps capture by reference has to live until Drive returns.
  script();
  out.status = drive.run([] { Show(kForm); },
                         [&] {
                           // The state is null once the form has been unloaded, and the defaults
                           // of Outcome are then left as they are.
                           if (const FormState* s = FormStateOf(kForm)) {
                             out.focus = NameOf(s->focus);
                             out.menu = static_cast<int>(s->menu.mode);
                             out.pressed = s->pressed;
                           }
                         });
  // Copied after the run has ended, so entries written while the form was closing down are
  // included.
  out.log = g_log;
  // The hooks may hold references to locals of the test that is about to end, and a hook left in
  // place would also run in the next case that clicks Ok.
  g_on_ok = nullptr;
  g_on_d = nullptr;
  return out;
}

// The whole sequence is queued before the run, on a backend of its own, so one case cannot leave
// focus, values or input behind for the next.
Outcome Keys(const std::vector<Event>& keys) {
  HeadlessBackend b;
  return Drive(b, [&] {
    for (const Event& e : keys) b.push(e);
  });
}

using Log = std::vector<std::string>;
Event K(Key k, std::uint8_t mods = kModNone) { return Event::OfKey(k, mods); }
// The cast keeps a character above 127 from turning negative where char is signed. The letter is
// passed in the case given: C('F') without kModShift stands for Caps Lock, and with it for Shift.
Event C(char c, std::uint8_t mods = kModNone) { return Event::OfChar(static_cast<std::uint8_t>(c), mods); }

// --- Start-up and the ends. --------------------------------------------------

TEST(Startup, LoadHiddenThenFirstDisplayClicksInTabOrderBeforeAnyFrame) {
  HeadlessBackend b;
  // Starts at -1 so that a step that never ran cannot be mistaken for one that saw no frame.
  int frames_at_first_step = -1;
  std::string first_screen;
  Outcome out = Drive(b, [&] {
    // Runs from the event loop once the form is on the screen, so it sees exactly one frame: the
    // whole start-up was presented at once and not piece by piece.
    b.then([&] {
      frames_at_first_step = b.frames();
      first_screen = b.text();
    });
  });
  // OptD has the lower TabIndex, though OptA comes first in index order.
  EXPECT_EQ(out.startup, (Log{"Load visible=0", "Label1 Loaded", "D -1 0", "A -1 0 0"}));
  // One entry each for Load, Label1_Change and the two option clicks, all with no frame shown yet.
  EXPECT_EQ(g_frames, (std::vector<int>{0, 0, 0, 0}));
  EXPECT_EQ(frames_at_first_step, 1);
  // The caption set in Form_Load is already there in the first frame, and the defined caption is
  // never shown to the user.
  EXPECT_NE(first_screen.find("Loaded"), std::string::npos);
  EXPECT_EQ(first_screen.find("Label1"), std::string::npos);
  // Frame1 has the lowest TabIndex, 0, but a frame does not take the focus. OptD, with 1, is the
  // first control that does.
  EXPECT_EQ(out.focus, "OptD");
}

TEST(Startup, TraceSeesEventProceduresAndEveryCaptionSet) {
  HeadlessBackend b;
  // Both traces hand over string views. They are copied into strings here, because the comparison
  // happens after the run.
  Log procedures, captions;
  RunOptions options;
  options.trace.procedure = [&](std::string_view name) { procedures.emplace_back(name); };
  options.trace.caption = [&](int control, std::string_view text) {
    captions.push_back(std::to_string(control) + "=" + std::string(text));
  };
  Drive(
      b,
      [&] {
        // Form_Load has already set "Loaded". Setting it again appears a second time in captions,
        // while procedures still holds a single Label1_Change: the trace reports the set and not
        // the change.
        b.then([] {
          SetText(kForm, "Label1", Prop::Caption, "Loaded");  // the same text: traced, no Change
          // Target 0 is the form, which is why the trace shows "0=Title".
          SetText(kForm, 0, Prop::Caption, "Title");
        });
      },
      options);
  EXPECT_EQ(procedures, (Log{"Form_Load", "Label1_Change", "OptD_Click", "OptA_Click"}));
  EXPECT_EQ(captions, (Log{"12=Loaded", "12=Loaded", "0=Title"}));
}

TEST(Ends, StatusAndTerminalHandling) {
  // The input function may both install a hook and queue keys. It runs as Drive's script, after
  // the globals are reset and before the run begins.
  struct Case {
    const char* name;
    std::function<void(HeadlessBackend&)> input;
    // A signal ends the run with 128 plus its number: 128 + 15 = 143 for the Terminate event.
    // Input that runs out counts as a hang-up, signal 1, and gives 129.
    int status;
    // A normal end and a terminating signal clear the screen. A hang-up does not, not even with a
    // message box open.
    bool cleared;
  };
  // clang-format off
  const Case cases[] = {
      {"End in a procedure", [](HeadlessBackend& b) { g_on_ok = [] { End(); }; b.key(Key::Enter); }, 0, true},
      {"script runs out", [](HeadlessBackend&) {}, 129, false},
      {"script runs out in a message box",
       [](HeadlessBackend& b) { g_on_ok = [] { MsgBox("x"); }; b.key(Key::Enter); }, 129, false},
      {"terminate", [](HeadlessBackend& b) { Event e = Event::Of(EventType::Terminate); e.signal = 15; b.push(e); },
       143, true},
  };
  // clang-format on
  for (const Case& c : cases) {
    HeadlessBackend b;
    Outcome out = Drive(b, [&] { c.input(b); });
    EXPECT_EQ(out.status, c.status) << c.name;
    EXPECT_EQ(b.cleared(), c.cleared) << c.name;
    // The terminal is restored for all four ends. Keeping the screen belongs to an error report,
    // and none of these is one.
    EXPECT_TRUE(b.restored()) << c.name;
    EXPECT_FALSE(b.keptScreen()) << c.name;
  }
}

TEST(Ends, OtherExceptionsLeaveRunClearedAndGoOn) {
  HeadlessBackend b;
  // Run is called directly because the exception would pass straight through Drive and skip its
  // clean-up. The test therefore does Drive's work by hand: it sets the backend here and empties
  // the hook at the end.
  g_backend = &b;
  g_on_ok = [] { throw std::runtime_error("not the run time's"); };
  b.key(Key::Enter);
  // An exception the run time does not know is not turned into a report and a status: it reaches
  // the caller with its type intact. The screen is cleared on the way out.
  EXPECT_THROW(forms::Run(b, {}, [] { Show(kForm); }), std::runtime_error);
  EXPECT_TRUE(b.cleared());
  // Drive was not involved, so nothing else empties this hook before the next test.
  g_on_ok = nullptr;
}

// A run ends with its forms: the next run finds the form not loaded, read by
// index or by name, though the last read of the run before named it.
TEST(Ends, ARunAfterAnotherFindsItsFormsNotLoaded) {
  HeadlessBackend first;
  g_backend = &first;
  g_on_ok = [] {
    GetInt(kForm, ControlIndex(kForm, "Bar"), Prop::Value);
    End();
  };
  first.key(Key::Enter);
  EXPECT_EQ(forms::Run(first, {}, [] { Show(kForm); }), 0);
  g_on_ok = nullptr;
  HeadlessBackend second;
  g_backend = &second;
  std::string read;
  EXPECT_EQ(forms::Run(second, {},
                       [&] {
                         read = std::to_string(GetInt(kForm, ControlIndex(kForm, "Bar"), Prop::Value)) + " " +
                                std::to_string(GetInt(kForm, "Bar", Prop::Value));
                         End();
                       }),
            0);
  EXPECT_EQ(read, "0 0");
}

TEST(Ends, UnloadInAFirstDisplayClickEndsBeforeTheNextOne) {
  HeadlessBackend b;
  // OptD is clicked first at the first display, so the form is unloaded while the click for OptA
  // is still to come.
  g_on_d = [] { Unload(kForm); };
  Outcome out = Drive(b, [&] { b.key(Key::Enter); });
  EXPECT_EQ(out.status, 0);
  // The first frame would have followed the remaining click, so nothing was ever presented.
  EXPECT_EQ(b.frames(), 0);
  // The first display was not reached, so the log was not cut and still holds the start-up
  // entries. There is no "A" entry and no "Ok", although Enter was queued.
  EXPECT_EQ(g_log, (Log{"Load visible=0", "Label1 Loaded", "D -1 0"}));
}

TEST(Ends, UnloadEndsOnceBackInTheLoopAndNothingRunsAfter) {
  HeadlessBackend b;
  g_on_ok = [] {
    const int bar = ControlIndex(kForm, "Bar");
    GetInt(kForm, bar, Prop::Value);  // a read just before the unload, by index as well
    Unload(kForm);
    // The form is gone: reads give 0, by name and by index, sets do nothing
    // and raise nothing.
    SetInt(kForm, "Bar", Prop::Value, 9);
    g_log.push_back("after unload " + std::to_string(GetInt(kForm, "Bar", Prop::Value)) + " " +
                    std::to_string(GetInt(kForm, bar, Prop::Value)) + " " +
                    std::to_string(FormStateOf(kForm) == nullptr));
  };
  Outcome out = Drive(b, [&] {
    b.key(Key::Enter);
    b.key(Key::Tab);
    b.chr(' ');
    b.key(Key::Esc);
  });
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(b.cleared());
  EXPECT_EQ(out.log, (Log{"Ok", "after unload 0 0 1"}));
}

// --- Keys. -------------------------------------------------------------------

struct KeyCase {
  const char* name;
  std::vector<Event> keys;
  std::string focus;
  Log log;
};

// The tab stops in order are OptD, OptA, Bar, Ok and Other: a group has one stop, its selected
// option. Five Tabs from OptD therefore pass OptA, Bar, Ok and Other and end on OptD again. Arrow
// keys move within a group and select as they go: Down from OptD selects OptE, and a Tab from
// there leaves for OptA.
TEST(Keys, FocusOptionsButtons) {
  const KeyCase cases[] = {
      {"first tab stop", {}, "OptD", {}},
      {"tab skips unselected options", {K(Key::Tab)}, "OptA", {}},
      {"tab to bar", {K(Key::Tab), K(Key::Tab)}, "Bar", {}},
      {"tab wraps", {K(Key::Tab), K(Key::Tab), K(Key::Tab), K(Key::Tab), K(Key::Tab)}, "OptD", {}},
      {"shift tab wraps back", {K(Key::BackTab)}, "Other", {}},
      {"shift+tab chord", {K(Key::Tab, kModShift)}, "Other", {}},
      {"second option selected is the stop",
       {K(Key::Tab), K(Key::Down), K(Key::Tab), K(Key::BackTab)},
       "OptB",
       {"B 0 -1 0"}},
      {"tab from second option", {K(Key::Down), K(Key::Tab)}, "OptA", {"E 0 -1"}},
      {"back to selected of group", {K(Key::Down), K(Key::Tab), K(Key::BackTab)}, "OptE", {"E 0 -1"}},
      {"right wraps in group",
       {K(Key::Tab), K(Key::Right), K(Key::Right), K(Key::Right)},
       "OptA",
       {"B 0 -1 0", "C 0 0 -1", "A -1 0 0"}},
      {"left wraps", {K(Key::Tab), K(Key::Left)}, "OptC", {"C 0 0 -1"}},
      {"up wraps", {K(Key::Up)}, "OptE", {"E 0 -1"}},
      {"space on selected option", {C(' ')}, "OptD", {}},
      {"enter clicks default", {K(Key::Enter)}, "OptD", {"Ok"}},
      {"esc clicks cancel", {K(Key::Tab), K(Key::Tab), K(Key::Esc)}, "Bar", {"Ok"}},
      {"space clicks focused button", {K(Key::BackTab), C(' ')}, "Other", {"Other"}},
      {"enter on other button clicks default", {K(Key::BackTab), K(Key::Enter)}, "Other", {"Ok"}},
      {"letters do nothing", {C('a'), C('x'), K(Key::F1)}, "OptD", {}},
      // Only Alt+F4 closes the form.
      {"F4 does nothing", {K(Key::F4)}, "OptD", {}},
      {"Shift+F4 does nothing", {K(Key::F4, kModShift)}, "OptD", {}},
      {"Ctrl+F4 does nothing", {K(Key::F4, kModCtrl)}, "OptD", {}},
      {"Ctrl+Shift+F4 does nothing", {K(Key::F4, kModCtrl | kModShift)}, "OptD", {}},
  };
  // Each case is a run of its own that starts with the focus on OptD. Status 129 shows that the
  // form was still open when the keys ran out, which is the point of the F4 cases.
  for (const KeyCase& c : cases) {
    Outcome out = Keys(c.keys);
    EXPECT_EQ(out.focus, c.focus) << c.name;
    EXPECT_EQ(out.log, c.log) << c.name;
    EXPECT_EQ(out.status, 129) << c.name;
  }
}

// The bar runs from 5 to 50 and starts at 8, with steps of 1 and pages of 10. PgUp aims at -2 and
// stops at 5, and a second one changes nothing and so raises nothing. From the other end, PgUp
// goes from 50 to 40, PgDn back to 50, and one more PgDn is silent.
TEST(Keys, ScrollStepsStopAtEndsAndChangeOnlyWhenChanged) {
  // From OptD the first Tab goes to OptA and the second to the bar.
  const std::vector<Event> to_bar = {K(Key::Tab), K(Key::Tab)};
  struct Case {
    const char* name;
    std::vector<Event> keys;
    Log log;
    // clang-format off
  } cases[] = {
      {"left", {K(Key::Left)}, {"Change 7"}},
      {"right down", {K(Key::Right), K(Key::Down)}, {"Change 9", "Change 10"}},
      {"up", {K(Key::Up)}, {"Change 7"}},
      {"page down", {K(Key::PgDn)}, {"Change 18"}},
      {"page up stops at min", {K(Key::PgUp), K(Key::PgUp)}, {"Change 5"}},
      {"home then towards min", {K(Key::Home), K(Key::Left), K(Key::Up), K(Key::PgUp), K(Key::Home)},
       {"Change 5"}},
      {"end then towards max", {K(Key::End), K(Key::Right), K(Key::Down), K(Key::PgDn), K(Key::End)},
       {"Change 50"}},
      {"page down stops at max", {K(Key::End), K(Key::PgUp), K(Key::PgDn), K(Key::PgDn)},
       {"Change 50", "Change 40", "Change 50"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The two Tabs can be put in front without touching the expected logs, because moving the
    // focus raises no event of the fixture.
    std::vector<Event> keys = to_bar;
    keys.insert(keys.end(), c.keys.begin(), c.keys.end());
    Outcome out = Keys(keys);
    EXPECT_EQ(out.log, c.log) << c.name;
    EXPECT_EQ(out.focus, "Bar") << c.name;
  }
}

TEST(Keys, ReversedBarStepsTowardsMinAndMax) {
  HeadlessBackend b;
  Outcome out = Drive(b, [&] {
    b.then([] {
      // Min is now above Max. The Change for the pull to 50 comes before "min set", since it is
      // raised inside the set.
      SetInt(kForm, "Bar", Prop::Min, 60);  // 8 is pulled to 50, the lower end of 50..60
      g_log.push_back("min set");
    });
    b.key(Key::Tab);
    b.key(Key::Tab);
    // Left keeps meaning towards Min even though Min is the larger number, so 50 becomes 51. End
    // then goes to Max, which is 50.
    b.key(Key::Left);  // towards Min 60
    b.key(Key::End);   // Max 50
  });
  EXPECT_EQ(out.log, (Log{"Change 50", "min set", "Change 51", "Change 50"}));
}

TEST(Keys, RedrawAndResizePresentFull) {
  HeadlessBackend b;
  int full_before = -1;
  Outcome out = Drive(b, [&] {
    // Start-up has frames of its own, so the count is taken here and the checks below look at the
    // difference.
    b.then([&] { full_before = b.fullFrames(); });
    b.chr('l', kModCtrl);
    // A step runs after the input before it has been handled and presented, so one full frame per
    // request can be counted. A partial frame in its place would leave the count behind.
    b.then([&] { EXPECT_EQ(b.fullFrames(), full_before + 1); });
    b.resize(Size{60, 20});
    b.then([&] {
      EXPECT_EQ(b.fullFrames(), full_before + 2);
      // The backend's screen takes the new size together with the full frame.
      EXPECT_EQ(b.screen().size(), (Size{60, 20}));
    });
    b.push(Event::Of(EventType::Redraw));
    b.then([&] { EXPECT_EQ(b.fullFrames(), full_before + 3); });
  });
  EXPECT_EQ(out.status, 129);  // the script ran to its end, every step included
  EXPECT_EQ(out.log, Log{});
}

// Every modal state gets the same common handling from the one modal loop:
// Ctrl+L, a resize and a redraw each give a full frame and leave the state
// as it was; a hang-up or a terminating signal ends the program from it.
TEST(Keys, EveryModalStateRedrawsResizesAndEnds) {
  // One way into a modal state and one way to recognise it. The test itself is the same for the
  // three of them.
  struct State {
    const char* name;
    // Queues the input that leads into the state, and installs the hook where one is needed. For
    // the event loop there is nothing to do, as the run is in it already.
    std::function<void(HeadlessBackend&)> enter;
    std::function<bool()> still_in;  // the state is still the one entered
  };
  const State states[] = {
      {"event loop", [](HeadlessBackend&) {}, [] { return FormStateOf(kForm)->menu.mode == MenuMode::Closed; }},
      {"message box",
       [](HeadlessBackend& b) {
         g_on_ok = [] { MsgBox("x"); };
         b.key(Key::Enter);
       },
       [] { return g_log.back() == "Ok"; }},
      {"move by keys",
       [](HeadlessBackend& b) {
         // Alt+Space followed by m starts moving the form by keys, which the state reports as
         // Tracking::Move.
         b.chr(' ', kModAlt);
         b.chr('m');
       },
       [] { return FormStateOf(kForm)->tracking == Tracking::Move; }},
  };
  for (const State& st : states) {
    // 0 stands for no signal: no Terminate is queued and the script simply runs out inside the
    // state. With 15 the program is ended from inside it.
    for (const int signal : {0, 15}) {
      HeadlessBackend b;
      int full_before = -1, full_after = -1;
      bool stayed = false;
      Outcome out = Drive(b, [&] {
        st.enter(b);
        // Taken after entering, so that frames drawn on the way into the state are not counted.
        b.then([&] { full_before = b.fullFrames(); });
        // Each followed by a step, so that each is presented on its own.
        b.chr('l', kModCtrl);
        b.then([] {});
        b.resize(Size{70, 22});
        b.then([] {});
        b.push(Event::Of(EventType::Redraw));
        b.then([&] {
          // Read in a step before the end arrives, because afterwards the form state may be gone.
          full_after = b.fullFrames();
          stayed = st.still_in();
        });
        if (signal != 0) {
          Event e = Event::Of(EventType::Terminate);
          e.signal = signal;
          b.push(e);
        }
      });
      // One full frame each for Ctrl+L, the resize and the redraw.
      EXPECT_EQ(full_after, full_before + 3) << st.name;
      EXPECT_TRUE(stayed) << st.name;
      EXPECT_EQ(b.screen().size(), (Size{70, 22})) << st.name;
      // The script running out reads as a hang-up.
      EXPECT_EQ(out.status, signal == 0 ? 129 : 128 + signal) << st.name;
      EXPECT_EQ(b.cleared(), signal != 0) << st.name;
    }
  }
}

// --- Property sets. ----------------------------------------------------------

TEST(Properties, SetsRaiseChangeNestedInsideTheSet) {
  // Every case starts from Value 8 in 5..50. The "returned" line lists Value, Min and Max after
  // the set. With Min set to 20 the Value is pulled up, and "Change 20" stands between "set" and
  // "returned": the event has run before SetInt comes back.
  struct Case {
    const char* name;
    Prop prop;
    std::int16_t value;
    Log log;
  } cases[] = {
      {"min above value", Prop::Min, 20, {"set", "Change 20", "returned 20 20 50"}},
      {"max below value", Prop::Max, 6, {"set", "Change 6", "returned 6 5 6"}},
      {"min leaves value", Prop::Min, 1, {"set", "returned 8 1 50"}},
      {"max leaves value", Prop::Max, 8, {"set", "returned 8 5 8"}},
      {"value", Prop::Value, 9, {"set", "Change 9", "returned 9 5 50"}},
      {"present value", Prop::Value, 8, {"set", "returned 8 5 50"}},
      {"value at max", Prop::Value, 50, {"set", "Change 50", "returned 50 5 50"}},
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    Outcome out = Drive(b, [&] {
      b.then([&] {
        g_log.push_back("set");
        // Uses the overload that takes an index. The reads around it go by name, so both ways have
        // to reach the same control.
        SetInt(kForm, Idx("Bar"), c.prop, c.value);
        g_log.push_back("returned " + V("Bar") + " " + std::to_string(GetInt(kForm, "Bar", Prop::Min)) + " " +
                        std::to_string(GetInt(kForm, "Bar", Prop::Max)));
      });
    });
    EXPECT_EQ(out.log, c.log) << c.name;
  }
}

// Selecting OptC clears OptA without a Click for OptA, and the second set finds OptC selected
// already and raises nothing. One "C" entry is left, and it already shows the whole group updated.
TEST(Properties, OptionValueSetSelectsAndClicksOnce) {
  HeadlessBackend b;
  Outcome out = Drive(b, [&] {
    b.then([] {
      SetInt(kForm, "OptC", Prop::Value, -1);
      SetInt(kForm, "OptC", Prop::Value, -1);
      g_log.push_back("values " + V("OptA") + " " + V("OptB") + " " + V("OptC"));
    });
  });
  EXPECT_EQ(out.log, (Log{"C 0 0 -1", "values 0 0 -1"}));
}

// An option button's Value set by index on the form a read has just named
// selects it as by name: the others of its group lose theirs, then its Click.
TEST(Properties, OptionValueSetByIndexSelectsAndClicksOnce) {
  HeadlessBackend b;
  Outcome out = Drive(b, [&] {
    b.then([] {
      GetInt(kForm, Idx("Bar"), Prop::Value);
      SetInt(kForm, Idx("OptB"), Prop::Value, -1);
      SetInt(kForm, Idx("OptB"), Prop::Value, -1);
      SetInt(kForm, Idx("OptD"), Prop::Value, 0);
      g_log.push_back("values " + V("OptA") + " " + V("OptB") + " " + V("OptC") + " " + V("OptD"));
    });
  });
  EXPECT_EQ(out.log, (Log{"B 0 -1 0", "values 0 -1 0 0"}));
}

TEST(Properties, CaptionShownFromTheNextFrame) {
  HeadlessBackend b;
  Drive(b, [&] {
    b.then([] {
      SetText(kForm, "Label1", Prop::Caption, "Fresh text");
      SetText(kForm, "Label1", Prop::Caption, "Fresh text");  // the same text: no Change
      SetText(kForm, "Label1", Prop::Caption, "Fresh taxi");  // as long, but new: Change
      SetText(kForm, "Label1", Prop::Caption, "Fresh text");
    });
    b.then([&] { EXPECT_NE(b.text().find("Fresh text"), std::string::npos); });
  });
  EXPECT_EQ(g_log, (Log{"Label1 Fresh text", "Label1 Fresh taxi", "Label1 Fresh text"}));
  EXPECT_EQ(b.text().find("Loaded"), std::string::npos);
}

// The form (0), its first control and its last one take the properties
// their kinds have; one past the last is error 380 (ErrorReport below).
TEST(Properties, TheFormTheFirstAndTheLastControlAreTargets) {
  // Indices start at 1, so the number of controls is also the index of the last one, 14 here.
  const int last = static_cast<int>(std::size(kControls));
  // The test sets a Caption on the last control, which a scroll bar, for one, would refuse. This
  // stops the test if someone adds a control of another kind at the end of the table.
  ASSERT_EQ(kControls[last - 1].kind, Kind::CommandButton);
  HeadlessBackend b;
  Outcome out = Drive(b, [&] {
    b.then([&] {
      SetText(kForm, 0, Prop::Caption, "Renamed");
      // The ampersand is part of the stored caption and marks the access key. It is not drawn, so
      // the log below has "&Start" while the screen is searched for "Start".
      SetText(kForm, 1, Prop::Caption, "&Start");
      SetText(kForm, last, Prop::Caption, "Final");
      const FormState* s = FormStateOf(kForm);
      // Slot 0 is the form, and the others are addressed by control index.
      g_log.push_back(s->controls[0].caption + " " + s->controls[1].caption + " " +
                      s->controls[static_cast<std::size_t>(last)].caption);
    });
    // Waits for the next frame, which is the first one to show the three captions.
    b.then([&] {
      for (const char* shown : {"Renamed", "Start", "Final"})
        EXPECT_NE(b.text().find(shown), std::string::npos) << shown;
    });
  });
  EXPECT_EQ(out.status, 129);
  EXPECT_EQ(out.log, Log{"Renamed &Start Final"});
}

// A Caption set by index on the form the last call named, keeping its
// length, is compared and copied in place: every length, a difference at
// every place, shown from the next frame within its damage; the same text
// again changes nothing; a label's Change still runs.
TEST(Properties, SameLengthCaptionsByIndexTakeEveryDifference) {
  HeadlessBackend b;
  b.verifyDamage(true);
  const int frame = Idx("Frame1"), label = Idx("Label1");
  Drive(b, [&] {
    for (std::size_t n = 1; n <= 16; ++n) {
      const std::string base(n, 'a');
      b.then([&, base] { SetText(kForm, frame, Prop::Caption, base + "?"); });  // another length first
      b.then([&, base] { SetText(kForm, frame, Prop::Caption, base); });
      for (std::size_t at = 0; at < n; ++at) {
        std::string text = base;
        text[at] = 'Z';
        b.then([&, text] {
          SetText(kForm, frame, Prop::Caption, text);
          EXPECT_EQ(FormStateOf(kForm)->controls[static_cast<std::size_t>(frame)].caption, text);
        });
        b.then([&, text] { EXPECT_NE(b.text().find(text), std::string::npos) << text; });
      }
    }
    b.then([&] {
      g_log.clear();
      const int frames = b.frames();
      SetText(kForm, frame, Prop::Caption, std::string(15, 'a') + "Z");  // as it stands
      SetText(kForm, label, Prop::Caption, "Loaded");                    // as it stands: no Change
      SetText(kForm, label, Prop::Caption, "Loader");
      b.then([&, frames] { EXPECT_EQ(b.frames(), frames + 1); });
    });
  });
  EXPECT_EQ(g_log, Log{"Label1 Loader"});
  EXPECT_EQ(b.undamagedChanges(), 0);
}

// Reads the whole of the temporary file behind `fd`.
std::string Contents(int fd) {
  std::string out;
  char buf[256];
  for (off_t at = 0;;) {
    // pread takes its own position and leaves the descriptor's offset alone. With read, the shared
    // offset would move and later output would land in the wrong place.
    ssize_t n = pread(fd, buf, sizeof buf, at);
    // End of file and a read error both end the loop, with whatever has been collected so far.
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
    // Moves on by what was actually read, so a short read loses nothing.
    at += n;
  }
}

// The bytes are kept as written, with their CR LF pairs, since the line breaks are part of what is
// tested.
struct Report {
  int status;
  std::string bytes;
};

// Runs the fixture with `fail` as Ok_Click's extra work, reported to a
// temporary file as standard output.
Report Fail(std::function<void()> fail, HeadlessBackend& b, bool console = false,
            std::function<void(int fd)> during_wait = nullptr) {
  // A temporary file without a name, which disappears when it is closed. The caller need not
  // remove anything.
  std::FILE* file = std::tmpfile();
  int fd = fileno(file);
  // Set before Drive, which empties the hook again after the run.
  g_on_ok = std::move(fail);
  RunOptions options;
  options.stdout_fd = fd;
  // Decides whether the report asks for a key before it returns.
  options.console = console;
  Outcome out = Drive(
      b,
      [&] {
        // Enter clicks Ok, the default button, and so runs the failing code.
        b.key(Key::Enter);
        // Queued behind Enter and ahead of the key, so it runs while the report waits and can look
        // at what has been written so far.
        if (during_wait) b.then([&] { during_wait(fd); });
        // Answers the key wait when there is one. The Tab behind it is spare input that must have
        // no effect after the error.
        b.chr('k');
        b.key(Key::Tab);
      },
      options);
  // The contents have to be fetched before fclose, which deletes the file.
  Report r{out.status, Contents(fd)};
  std::fclose(file);
  return r;
}

// The segment is the number of the running procedure, or 0 when none runs. Using the run time's
// own formatter keeps the layout of an address out of the expectations.
std::string Address(std::uint16_t segment, unsigned line) {
  return FormatLocation(Location{segment, static_cast<std::uint16_t>(line)});
}

TEST(ErrorReport, InvalidValueNamesTheCallersLine) {
  HeadlessBackend b;
  // Set by the hook on the same source line as the failing SetInt, so the expected address follows
  // when lines are added above. The two statements have to stay on one line, which is why
  // formatting is switched off around them.
  unsigned line = 0;
  // clang-format off
  Report r = Fail([&] { line = forms::SourceLocation::current().line(); SetInt(kForm, "Bar", Prop::Value, 51); }, b);
  // clang-format on
  EXPECT_EQ(r.status, 255);
  // 51 is one above Max. The address combines Ok_Click's number, 8, with the line of the SetInt
  // call in this test and not one inside the run time.
  EXPECT_EQ(r.bytes, "\r\nInvalid property value in module FIXTURE at address " + Address(kOkProcedure, line) + "\r\n");
  EXPECT_TRUE(b.keptScreen());
  EXPECT_EQ(b.keptRow(), 19);  // just below the form's bottom border on row 18
  EXPECT_TRUE(b.restored());
  EXPECT_FALSE(b.cleared());
  // Without a console there is nobody to prompt, so no key is asked for.
  EXPECT_EQ(b.keyWaits(), 0);
  EXPECT_NE(b.text().find("Fixture"), std::string::npos);  // the form stays on the screen
  EXPECT_EQ(g_log, Log{"Ok"});                             // nothing ran after the error
}

TEST(ErrorReport, ConsolePromptsAroundTheKeyWait) {
  HeadlessBackend b;
  // Filled during the key wait, to tell what is written before the key from what follows it.
  std::string during;
  Report r = Fail([] { RaiseError(kErrOverflow, forms::SourceLocation::current()); }, b, true,
                  [&](int fd) { during = Contents(fd); });
  // The report begins with a CR LF. Searching from position 2 skips that one and finds the one
  // that ends the message, and the 2 added takes it into the substring.
  std::string line = r.bytes.substr(0, r.bytes.find("\r\n", 2) + 2);
  // rfind with position 0 can match at the very start alone, so this is a test for a prefix. The
  // line number after the colon is left open.
  EXPECT_EQ(line.rfind("\r\nOverflow in module FIXTURE at address 0008:", 0), 0u) << line;
  // The prompt has no line break while it waits. That break is written after the key, which is the
  // sole difference between this and the full contents.
  EXPECT_EQ(during, line + "\r\nPress any key to return to system");
  EXPECT_EQ(r.bytes, during + "\r\n");
  EXPECT_EQ(b.keyWaits(), 1);
  EXPECT_EQ(r.status, 255);
}

TEST(ErrorReport, Texts) {
  // An error number without a text of its own, such as 1234, is reported as "Unprintable error". A
  // std::bad_alloc thrown by a procedure is reported like the run time's own Out of memory and
  // does not leave Run as other exceptions do.
  struct Case {
    std::function<void()> fail;
    std::string text;
  } cases[] = {
      {[] { RaiseError(kErrOverflow); }, "Overflow"},
      {[] { RaiseError(kErrOutOfMemory); }, "Out of memory"},
      {[] { RaiseError(kErrDivisionByZero); }, "Division by zero"},
      {[] { RaiseError(kErrIllegalFunctionCall); }, "Illegal function call"},
      {[] { RaiseError(1234); }, "Unprintable error"},
      {[] { throw std::bad_alloc(); }, "Out of memory"},
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    Report r = Fail(c.fail, b);
    EXPECT_EQ(r.status, 255) << c.text;
    // Compared up to the colon: the procedure is Ok_Click in each case, while the line differs
    // from case to case.
    EXPECT_EQ(r.bytes.rfind("\r\n" + c.text + " in module FIXTURE at address 0008:", 0), 0u) << r.bytes;
  }
}

TEST(ErrorReport, PropertiesAKindDoesNotHave) {
  const std::function<void()> cases[] = {
      [] { GetInt(kForm, "Label1", Prop::Value); },
      [] { GetInt(kForm, "Nothing", Prop::Value); },
      [] { GetInt(kForm, 99, Prop::Value); },
      // One past the last control.
      [] { SetText(kForm, static_cast<int>(std::size(kControls)) + 1, Prop::Caption, "x"); },
      [] { GetInt(kForm, static_cast<int>(std::size(kControls)) + 1, Prop::Value); },
      [] { GetInt(kForm, "OptA", Prop::Min); },
      [] { SetInt(kForm, "Ok", Prop::Value, 1); },
      [] { SetInt(kForm, "OptA", Prop::Value, 1); },
      [] { SetText(kForm, "Bar", Prop::Caption, "x"); },
      [] { SetText(kForm, "Label1", Prop::Value, "x"); },
      [] { SetInt(kForm, "Bar", Prop::Value, 4); },
      // Caption is no integer, whatever has one; the form has no integers.
      [] { GetInt(kForm, "Label1", Prop::Caption); },
      // ... by index too, on the form a read has just named.
      [] {
        GetInt(kForm, ControlIndex(kForm, "Bar"), Prop::Value);
        GetInt(kForm, ControlIndex(kForm, "Label1"), Prop::Caption);
      },
      [] { SetInt(kForm, "OptA", Prop::Caption, -1); },
      [] { GetInt(kForm, 0, Prop::Value); },
      [] { SetInt(kForm, 0, Prop::Min, 1); },
      [] { GetInt(kForm, -1, Prop::Value); },
      [] { SetText(kForm, -1, Prop::Caption, "x"); },
      // Sets by index on the form a read has just named.
      [] {
        GetInt(kForm, Idx("Bar"), Prop::Value);
        SetInt(kForm, Idx("Bar"), Prop::Value, 4);
      },
      [] {
        GetInt(kForm, Idx("Bar"), Prop::Value);
        SetInt(kForm, Idx("OptA"), Prop::Value, 1);
      },
      [] {
        GetInt(kForm, Idx("Bar"), Prop::Value);
        SetInt(kForm, Idx("Bar"), Prop::Caption, 1);
      },
      [] {
        GetInt(kForm, Idx("Bar"), Prop::Value);
        SetInt(kForm, Idx("Label1"), Prop::Min, 1);
      },
  };
  for (const auto& fail : cases) {
    HeadlessBackend b;
    Report r = Fail(fail, b);
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.bytes.rfind("\r\nInvalid property value in module FIXTURE", 0), 0u) << r.bytes;
  }
}

TEST(ErrorReport, InLoadStandsAtTheTop) {
  // An error in the entry itself, before any form is visible. Neither fd
  // is a terminal, so there is no prompt.
  std::FILE* file = std::tmpfile();
  HeadlessBackend b;
  RunOptions options;
  // console is left unset, so the run time has to find out about the terminal itself. Both
  // descriptors point at the file.
  options.stdout_fd = fileno(file);
  options.stdin_fd = fileno(file);
  options.module = "M";
  // As in the test for the caller's line, the number is taken on the very line that raises the
  // error.
  unsigned line = 0;
  // clang-format off
  int status = forms::Run(b, options, [&] {
    line = SourceLocation::current().line(); RaiseError(kErrDivisionByZero);
  });
  // clang-format on
  EXPECT_EQ(status, 255);
  // No event procedure was running, so the segment is 0 and not a binding number.
  EXPECT_EQ(Contents(fileno(file)), "\r\nDivision by zero in module M at address " + Address(0, line) + "\r\n");
  // No form was ever displayed, so there is no border to stand below and the message goes to the
  // first row.
  EXPECT_EQ(b.keptRow(), 0);
  EXPECT_EQ(b.frames(), 0);
  EXPECT_EQ(b.keyWaits(), 0);
  std::fclose(file);
}

// --- The menu. ---------------------------------------------------------------

TEST(Menu, Keys) {
  const int closed = static_cast<int>(MenuMode::Closed), bar = static_cast<int>(MenuMode::BarActive),
            open = static_cast<int>(MenuMode::Open);
  struct Case {
    const char* name;
    std::vector<Event> keys;
    Log log;
    int menu;
    std::string focus = "OptD";
  } cases[] = {
      {"alt+f enter", {C('f', kModAlt), K(Key::Enter)}, {"Open menu=0"}, closed},
      {"alt+f down enter", {C('f', kModAlt), K(Key::Down), K(Key::Enter)}, {"Quit"}, closed},
      {"down wraps", {C('f', kModAlt), K(Key::Down), K(Key::Down), K(Key::Enter)}, {"Open menu=0"}, closed},
      {"up wraps", {C('f', kModAlt), K(Key::Up), K(Key::Enter)}, {"Quit"}, closed},
      {"access key", {C('f', kModAlt), C('q')}, {"Quit"}, closed},
      {"alt access key", {C('f', kModAlt), C('q', kModAlt)}, {"Quit"}, closed},
      {"a ctrl chord chooses nothing", {C('f', kModAlt), C('q', kModCtrl), C('o', kModCtrl)}, {}, open},
      {"f10 highlights", {K(Key::F10)}, {}, bar},
      {"f10 enter opens", {K(Key::F10), K(Key::Enter)}, {}, open},
      {"f10 down enter", {K(Key::F10), K(Key::Down), K(Key::Enter)}, {"Open menu=0"}, closed},
      {"f10 esc", {K(Key::F10), K(Key::Esc)}, {}, closed},
      {"f10 closes the open menu", {C('f', kModAlt), K(Key::F10)}, {}, closed},
      {"f10 closes the menu opened from the bar", {K(Key::F10), K(Key::Enter), K(Key::F10)}, {}, closed},
      // Without Alt, a title's letter is the focused control's key.
      {"a title's letter alone opens nothing", {C('f'), K(Key::Enter)}, {"Ok"}, closed},
      {"esc closes, keys go back to focus", {C('f', kModAlt), K(Key::Esc), K(Key::Down)}, {"E 0 -1"}, closed, "OptE"},
      {"keys go to the open menu", {C('f', kModAlt), K(Key::Tab), C(' '), K(Key::Right), K(Key::Left)}, {}, open},
      {"enter in the menu is not the default button", {K(Key::F10), K(Key::Enter), K(Key::Esc)}, {}, closed},
      // Access keys typed in upper case, with Shift or with Caps Lock on.
      {"shift+alt+F opens", {C('F', kModAlt | kModShift), K(Key::Enter)}, {"Open menu=0"}, closed},
      {"caps alt+F opens", {C('F', kModAlt), K(Key::Enter)}, {"Open menu=0"}, closed},
      {"shift Q in the open menu", {C('f', kModAlt), C('Q', kModShift)}, {"Quit"}, closed},
      {"caps Q in the open menu", {C('f', kModAlt), C('Q')}, {"Quit"}, closed},
      {"caps F on the active bar", {K(Key::F10), C('F'), C('O')}, {"Open menu=0"}, closed},
  };
  for (const Case& c : cases) {
    Outcome out = Keys(c.keys);
    EXPECT_EQ(out.log, c.log) << c.name;
    EXPECT_EQ(out.menu, c.menu) << c.name;
    EXPECT_EQ(out.focus, c.focus) << c.name;
  }
}

TEST(Menu, Mouse) {
  FormState shape = Shape();
  Cellpos title = Middle(MenuTitleRect(shape, Idx("menFile")));
  Cellpos item_quit = Middle(MenuItemRect(shape, Idx("menQuit"), Size{80, 25}));
  Cellpos other = At("Other");
  const int closed = static_cast<int>(MenuMode::Closed), open = static_cast<int>(MenuMode::Open);
  struct Case {
    const char* name;
    std::vector<Cellpos> clicks;
    Log log;
    int menu;
  } cases[] = {
      {"press on title opens", {title}, {}, open},
      {"press on open title closes", {title, title}, {}, closed},
      {"click on item chooses", {title, item_quit}, {"Quit"}, closed},
      {"press outside closes and does nothing else", {title, other}, {}, closed},
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    Outcome out = Drive(b, [&] {
      for (Cellpos p : c.clicks) b.click(p.x, p.y);
    });
    EXPECT_EQ(out.log, c.log) << c.name;
    EXPECT_EQ(out.menu, c.menu) << c.name;
    EXPECT_EQ(out.focus, "OptD") << c.name;
  }
}

TEST(Menu, DragFromTitleToItemChoosesOnRelease) {
  HeadlessBackend b;
  FormState shape = Shape();
  Cellpos title = Middle(MenuTitleRect(shape, Idx("menFile")));
  Cellpos item = Middle(MenuItemRect(shape, Idx("menOpen"), Size{80, 25}));
  Outcome out = Drive(b, [&] {
    b.press(title.x, title.y);
    b.drag(item.x, item.y);
    b.release(item.x, item.y);
  });
  EXPECT_EQ(out.log, Log{"Open menu=0"});
}

// --- The mouse on controls. --------------------------------------------------

TEST(Mouse, OptionsScrollBarButtons) {
  FormState shape = Shape();
  Rect bar = ControlRect(shape, Idx("Bar"));
  // The column of the thumb at the starting value 8. The page areas lie on either side of it,
  // between the two arrows at the ends.
  int thumb = bar.x + ScrollThumbOffset(shape.controls[static_cast<std::size_t>(Idx("Bar"))], bar.w);
  // The page-left case clicks one cell left of the thumb. If that cell were the arrow at bar.x,
  // the case would test a single step in place of a page.
  ASSERT_GT(thumb - 1, bar.x) << "the page area left of the thumb";
  Cellpos ok = At("Ok"), other = At("Other"), b_opt = At("OptB"), a_opt = At("OptA");
  // One mouse event with the left button. Keeping press, drag and release apart lets a case let go
  // somewhere other than where it pressed.
  struct Step {
    MouseAction action;
    Cellpos at;
  };
  // The plain case: press and release on the same cell.
  auto click = [](Cellpos p) { return std::vector<Step>{{MouseAction::Press, p}, {MouseAction::Release, p}}; };
  // From 8 an arrow steps to 7 or 9, the page areas give 5 (stopped at Min) and 18, and the thumb
  // alone changes nothing. A button clicks when the release falls on the button that was pressed.
  // Pressing Other and letting go over Ok clicks neither of them, though Other has taken the
  // focus.
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::string focus;
    Log log;
  } cases[] = {
      {"option selects", click(b_opt), "OptB", {"B 0 -1 0"}},
      {"selected option raises nothing", click(a_opt), "OptA", {}},
      {"left arrow", click({bar.x, bar.y}), "Bar", {"Change 7"}},
      {"right arrow", click({bar.x + bar.w - 1, bar.y}), "Bar", {"Change 9"}},
      {"page left stops at min", click({thumb - 1, bar.y}), "Bar", {"Change 5"}},
      {"page right", click({thumb + 1, bar.y}), "Bar", {"Change 18"}},
      {"thumb click without moving", click({thumb, bar.y}), "Bar", {}},
      {"button click", click(ok), "Ok", {"Ok"}},
      {"button released elsewhere", {{MouseAction::Press, ok}, {MouseAction::Release, other}}, "Ok", {}},
      {"button off and back on",
       {{MouseAction::Press, ok}, {MouseAction::Drag, other}, {MouseAction::Drag, ok}, {MouseAction::Release, ok}},
       "Ok",
       {"Ok"}},
      {"capture keeps the release", {{MouseAction::Press, other}, {MouseAction::Release, ok}}, "Other", {}},
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    Outcome out = Drive(b, [&] {
      for (const Step& s : c.steps) b.push(Event::OfMouse(s.action, MouseButton::Left, s.at.x, s.at.y));
    });
    EXPECT_EQ(out.focus, c.focus) << c.name;
    EXPECT_EQ(out.log, c.log) << c.name;
  }
}

TEST(Mouse, ButtonDrawnPushedWhileHeldOverIt) {
  HeadlessBackend b;
  Cellpos ok = At("Ok"), other = At("Other");
  std::vector<int> pressed;
  // Samples the pushed button between events, which the state at the end of the run could not
  // show.
  auto note = [&] { pressed.push_back(FormStateOf(kForm)->pressed); };
  Drive(b, [&] {
    b.press(ok.x, ok.y);
    b.then(note);
    b.drag(other.x, other.y);
    b.then(note);
    b.drag(ok.x, ok.y);
    b.then(note);
    b.release(ok.x, ok.y);
    b.then(note);
  });
  // Held over Ok, off it, back on it, released. The 0 in the second place shows that dragging away
  // lifts the button without ending the press, since coming back pushes it again.
  EXPECT_EQ(pressed, (std::vector<int>{Idx("Ok"), 0, Idx("Ok"), 0}));
}

TEST(Mouse, ThumbDragChangesOnceOnRelease) {
  HeadlessBackend b;
  FormState shape = Shape();
  int i = Idx("Bar");
  Rect bar = ControlRect(shape, i);
  const ControlState& state = shape.controls[static_cast<std::size_t>(i)];
  int thumb = bar.x + ScrollThumbOffset(state, bar.w);
  // The last cell of the bar is its right arrow, so this is three cells to the left of it, well
  // away from the thumb at 8.
  int to = bar.x + bar.w - 4;
  // The mapping from a cell to a value is taken from the library, so the test does not depend on
  // how it rounds.
  std::int16_t expected = ScrollValueAt(state, bar.w, to - bar.x);
  // If the target stood for 8 as well, no Change would be due and the test would prove nothing.
  ASSERT_NE(expected, state.value);
  std::string during;
  Outcome out = Drive(b, [&] {
    b.press(thumb, bar.y);
    // A stop on the way. A Change raised for each movement would show up in the log here.
    b.drag(thumb + 2, bar.y);
    b.drag(to, bar.y + 3);  // off the bar: the capture keeps it
    // In the middle of the drag the thumb has moved on the screen, but Value still reads 8 and no
    // event has been raised. The new value is stored when the button is let go.
    b.then([&] {
      EXPECT_EQ(g_log, Log{});
      EXPECT_EQ(V("Bar"), "8");
      during = b.screen().row(bar.y);
    });
    b.release(to, bar.y + 3);
  });
  // Two movements and a release make one Change, with the final value.
  EXPECT_EQ(out.log, Log{"Change " + std::to_string(expected)});
  // The thumb is drawn at the dragged place during the drag, as after it.
  EXPECT_EQ(during, b.screen().row(bar.y));
}

// Frame by frame the dragged thumb is drawn, and the cursor rests, where the
// value the pointer stands for puts it, each frame within its damage; back on
// the cell where it was taken it stands for its Value again, and letting it
// go there changes nothing.
TEST(Mouse, DraggedThumbIsDrawnFrameByFrame) {
  HeadlessBackend b;
  // Makes the backend check each frame against the damage reported for it. Cells that changed
  // outside the damage are counted and read at the end of the test.
  b.verifyDamage(true);
  FormState shape = Shape();
  const int i = Idx("Bar");
  const Rect bar = ControlRect(shape, i);
  const ControlState& state = shape.controls[static_cast<std::size_t>(i)];
  const int thumb = bar.x + ScrollThumbOffset(state, bar.w);
  // Where the thumb lands for the pointer at `x`.
  auto lands = [&](int x) {
    ControlState held = state;
    held.value = ScrollValueAt(state, bar.w, x - bar.x);
    return bar.x + ScrollThumbOffset(held, bar.w);
  };
  // The positions have to differ from one step to the next, or a thumb that never moved would
  // pass.
  ASSERT_NE(lands(thumb + 3), thumb);
  ASSERT_NE(lands(thumb + 7), lands(thumb + 3));
  std::vector<int> drawn, cursor;
  // The search for the thumb's character starts at the bar's left end, so that nothing further
  // left on the row is found. A cursor that is not shown is noted as -1 and cannot match a column.
  auto note = [&] {
    drawn.push_back(static_cast<int>(b.screen().row(bar.y).find('\xDB', static_cast<std::size_t>(bar.x))));
    cursor.push_back(b.cursor() ? b.cursor()->x : -1);
  };
  Outcome out = Drive(b, [&] {
    b.press(thumb, bar.y);
    b.then(note);
    b.drag(thumb + 3, bar.y);
    b.then(note);
    b.drag(thumb + 7, bar.y + 2);  // off the bar: the capture keeps it
    b.then(note);
    b.drag(thumb, bar.y);
    b.then(note);
    b.release(thumb, bar.y);
  });
  // The place for the press, the two drags and the return to the start, in the order in which the
  // steps note them.
  const std::vector<int> want{thumb, lands(thumb + 3), lands(thumb + 7), thumb};
  EXPECT_EQ(drawn, want);
  EXPECT_EQ(cursor, want);
  // The thumb was let go where it was taken, so it stands for 8 again and there is no Change to
  // raise.
  EXPECT_EQ(out.log, Log{});
  EXPECT_EQ(b.undamagedChanges(), 0);
}

TEST(Mouse, WheelStepsTheBarUnderThePointer) {
  HeadlessBackend b;
  // The pointer is over the bar while the focus is on OptD. The wheel goes by the pointer and
  // leaves the focus where it was.
  Cellpos mid = At("Bar");
  Outcome out = Drive(b, [&] {
    b.push(Event::OfMouse(MouseAction::WheelDown, MouseButton::None, mid.x, mid.y));
    b.push(Event::OfMouse(MouseAction::WheelUp, MouseButton::None, mid.x, mid.y));
    b.push(Event::OfMouse(MouseAction::WheelUp, MouseButton::None, mid.x, mid.y));
  });
  // From 8, one step down the wheel adds 1, and the two steps up lead back through 8 to 7.
  EXPECT_EQ(out.log, (Log{"Change 9", "Change 8", "Change 7"}));
  EXPECT_EQ(out.focus, "OptD");
}

// --- The message box. ----------------------------------------------------------

constexpr std::string_view kBoxText = "First line\r\nSecond line\r\n";

TEST(MessageBox, ModalUntilClosed) {
  HeadlessBackend b;
  // The entry is written when MsgBox returns, so the absence of "box" in the log means that the
  // box is still open. The 1 is the result for OK.
  g_on_ok = [] { g_log.push_back("box " + std::to_string(MsgBox(kBoxText))); };
  Cellpos other = At("Other");
  int full = 0;
  Outcome out = Drive(b, [&] {
    b.key(Key::Enter);  // opens the box
    b.then([&] {
      std::string text = b.text();
      EXPECT_NE(text.find("First line"), std::string::npos);
      EXPECT_NE(text.find("Second line"), std::string::npos);
    });
    // None of the inputs from here to the click closes the box or reaches the form behind it. That
    // includes Enter, although it was Enter that opened the box by way of the default button.
    b.key(Key::Enter);
    b.key(Key::Tab);
    b.key(Key::Down);
    b.chr('f', kModAlt);
    b.key(Key::F10);
    b.click(other.x, other.y);
    b.then([&] {
      // Nothing was logged since "Ok", and the focus and the menu are as they were. The one beep
      // is for the click on Other, which lies outside the box; the keys are ignored without a
      // sound.
      EXPECT_EQ(g_log, Log{"Ok"});
      EXPECT_EQ(b.beeps(), 1);
      const FormState* s = FormStateOf(kForm);
      EXPECT_EQ(s->focus, Idx("OptD"));
      EXPECT_EQ(s->menu.mode, MenuMode::Closed);
    });
    // The baseline for the full frame that Ctrl+L asks for next.
    b.then([&] { full = b.fullFrames(); });
    b.chr('l', kModCtrl);  // repaints; the box stays
    b.then([&] {
      EXPECT_EQ(b.fullFrames(), full + 1);
      EXPECT_NE(b.text().find("First line"), std::string::npos);
    });
    // Space closes the box, MsgBox returns, and the hook can write its entry.
    b.chr(' ');
  });
  EXPECT_EQ(out.log, (Log{"Ok", "box 1"}));
  // The box has been taken off the screen and has not just stopped taking input.
  EXPECT_EQ(b.text().find("First line"), std::string::npos);
}

TEST(MessageBox, Closers) {
  MessageBoxState shape;
  // The lines that kBoxText splits into, including the empty one after its last line break. They
  // have to match, because the place of the OK button depends on them.
  shape.lines = {"First line", "Second line", ""};
  Cellpos ok = Middle(MessageBoxButtonRect(shape, Size{80, 25}));
  struct Case {
    const char* name;
    std::function<void(HeadlessBackend&)> input;
  } cases[] = {
      {"space", [](HeadlessBackend& b) { b.chr(' '); }},
      {"esc", [](HeadlessBackend& b) { b.key(Key::Esc); }},
      {"click on ok", [&](HeadlessBackend& b) { b.click(ok.x, ok.y); }},
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    // Set inside the loop, because Drive empties the hook at the end of each run.
    g_on_ok = [] { g_log.push_back("box " + std::to_string(MsgBox(kBoxText))); };
    Outcome out = Drive(b, [&] {
      b.key(Key::Enter);
      c.input(b);
    });
    EXPECT_EQ(out.log, (Log{"Ok", "box 1"})) << c.name;
    // What closes the box does not beep.
    EXPECT_EQ(b.beeps(), 0) << c.name;
  }
}

// Only a left click on OK closes the box by mouse: a press elsewhere that
// is released on OK, a press on OK released elsewhere, a release alone or
// another button leave it open. A press outside the box beeps; one on the
// box does not.
TEST(MessageBox, MouseSequencesThatLeaveItOpen) {
  MessageBoxState shape;
  shape.lines = {"First line", "Second line", ""};
  const Rect box = MessageBoxRect(shape, Size{80, 25});
  const Cellpos ok = Middle(MessageBoxButtonRect(shape, Size{80, 25}));
  const Cellpos text{box.x + 3, box.y + 2};  // on "First line"
  // Five cells beyond the right edge, on the box's top row.
  const Cellpos outside{box.x + box.w + 5, box.y};
  // A box grown wider would push this place off the 80 columns, and the cases that press outside
  // would then no longer test what they say.
  ASSERT_LT(outside.x, 80);
  // Shorthand for the left button. The case with the right button builds its events in full.
  auto left = [](MouseAction a, Cellpos p) { return Event::OfMouse(a, MouseButton::Left, p.x, p.y); };
  // The mouse events are sent while the box is open, and beeps is the count right after them. What
  // counts is the press: a drag or a release outside the box makes no sound.
  struct Case {
    const char* name;
    std::vector<Event> mouse;
    int beeps;
    // clang-format off
  } cases[] = {
      {"press on its text, dragged to OK and released there",
       {left(MouseAction::Press, text), left(MouseAction::Drag, ok), left(MouseAction::Release, ok)}, 0},
      {"press on its text, released on OK",
       {left(MouseAction::Press, text), left(MouseAction::Release, ok)}, 0},
      {"press outside, dragged to OK and released there",
       {left(MouseAction::Press, outside), left(MouseAction::Drag, ok), left(MouseAction::Release, ok)}, 1},
      {"press on OK, released on its text",
       {left(MouseAction::Press, ok), left(MouseAction::Drag, text), left(MouseAction::Release, text)}, 0},
      {"press on OK, released elsewhere, then a release on OK",
       {left(MouseAction::Press, ok), left(MouseAction::Release, outside), left(MouseAction::Release, ok)}, 0},
      {"a release on OK alone", {left(MouseAction::Release, ok)}, 0},
      {"the right button on OK",
       {Event::OfMouse(MouseAction::Press, MouseButton::Right, ok.x, ok.y),
        Event::OfMouse(MouseAction::Release, MouseButton::Right, ok.x, ok.y)},
       0},
      {"a click outside", {left(MouseAction::Press, outside), left(MouseAction::Release, outside)}, 1},
      {"a click on its text", {left(MouseAction::Press, text), left(MouseAction::Release, text)}, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    HeadlessBackend b;
    g_on_ok = [] { g_log.push_back("box " + std::to_string(MsgBox(kBoxText))); };
    // Filled in by the step below, before the box is closed. The starting values let the checks
    // fail if that step never runs.
    bool open = false;
    int beeps = -1;
    Outcome out = Drive(b, [&] {
      b.key(Key::Enter);
      for (const Event& e : c.mouse) b.push(e);
      b.then([&] {
        open = b.text().find("First line") != std::string::npos;
        beeps = b.beeps();
      });
      // Esc then closes the box for certain, so the log ends with a single "box 1". A box closed
      // too early would be caught by open.
      b.key(Key::Esc);
    });
    EXPECT_TRUE(open) << c.name;
    EXPECT_EQ(beeps, c.beeps) << c.name;
    EXPECT_EQ(out.log, (Log{"Ok", "box 1"})) << c.name;
  }
}

// The box on `b`'s screen is the box of `lines` and `title` painted alone,
// OK not pressed.
void ExpectBoxOf(const HeadlessBackend& b, const std::vector<std::string>& lines, std::string_view what,
                 std::string_view title = {}) {
  // The reference picture is made by the library itself: the same Paint, with a scene that has
  // nothing but the box. The check is therefore about the contents and the place of the box and
  // not about how a box is drawn.
  MessageBoxState expected;
  expected.title = title;
  expected.lines = lines;
  // Worked out for the size of the screen under test, so that both boxes lie at the same place.
  Rect r = MessageBoxRect(expected, b.screen().size());
  Screen alone(b.screen().size());
  Scene scene;
  scene.box = &expected;
  Paint(scene, alone);
  for (int y = r.y; y < r.y + r.h; ++y) {
    // Compares the box's own columns row by row. What the form shows around the box is left out,
    // as the reference screen has no form.
    std::string want = alone.row(y).substr(static_cast<std::size_t>(r.x), static_cast<std::size_t>(r.w));
    EXPECT_EQ(b.screen().row(y).substr(static_cast<std::size_t>(r.x), static_cast<std::size_t>(r.w)), want) << what;
  }
}

TEST(MessageBox, LineSplitting) {
  // LF and CR LF both end a line, and a break at the end leaves an empty line after it. "\r\n\n"
  // holds two breaks and so gives three empty lines. In "one\r\r\ntwo\r" the first CR stays in its
  // line, the second belongs to the break, and the last one has no LF behind it and stays too.
  struct Case {
    std::string_view text;
    std::vector<std::string> lines;
  } cases[] = {
      {"one", {"one"}},
      {"one\r\ntwo", {"one", "two"}},
      {"one\r\n", {"one", ""}},
      {"one\ntwo", {"one", "two"}},
      {"", {""}},
      {"\r\n\n", {"", "", ""}},
      // A CR breaks a line only before an LF; else it is one of its characters.
      {"one\rtwo", {"one\rtwo"}},
      {"one\r\r\ntwo\r", {"one\r", "two\r"}},
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    std::vector<std::string> shown;
    g_on_ok = [&] { MsgBox(c.text); };
    Drive(b, [&] {
      b.key(Key::Enter);
      // Queued between opening and closing, so it sees the box on the screen.
      b.then([&] { ExpectBoxOf(b, c.lines, c.text); });
      b.key(Key::Esc);
    });
  }
}

// Boxes one after another, each closed by a click on OK: each shows its own
// title and lines alone, fewer than the box before it or more, the same
// text again or another as long, with OK not pressed.
TEST(MessageBox, EachOfBoxesInTurnShowsItsOwn) {
  struct Box {
    std::string_view title;
    std::vector<std::string> lines;
  };
  const Box boxes[] = {{"Title", {"one", "two", "three"}},
                       {"", {"four"}},
                       {"", {"five", "six"}},
                       {"", {"five", "six"}},
                       {"", {"five", "sax"}},
                       {"Again", {"one", "two", "three"}}};
  HeadlessBackend b;
  g_on_ok = [] {
    MsgBox("one\r\ntwo\r\nthree", 0, "Title");
    MsgBox("four");
    MsgBox("five\r\nsix");
    MsgBox("five\r\nsix");
    MsgBox("five\r\nsax");
    MsgBox("one\r\ntwo\r\nthree", 0, "Again");
  };
  Outcome out = Drive(b, [&] {
    b.key(Key::Enter);
    for (const Box& box : boxes) {
      b.then([&] { ExpectBoxOf(b, box.lines, box.lines.front(), box.title); });
      MessageBoxState shape;
      shape.lines = box.lines;
      const Cellpos ok = Middle(MessageBoxButtonRect(shape, Size{80, 25}));
      b.click(ok.x, ok.y);
    }
  });
  EXPECT_EQ(out.log, Log{"Ok"});
  EXPECT_EQ(b.text().find("five"), std::string::npos);
}

// A box opened while another is open shows its own lines, the outer one its
// own again once the inner is closed; each text opened afresh afterwards
// shows its own.
TEST(MessageBox, ABoxWithinABoxAndBothAgain) {
  const std::vector<std::string> outer = {"outer one", "outer two"}, inner = {"inner"};
  HeadlessBackend b;
  g_on_ok = [] {
    MsgBox("outer one\r\nouter two");
    MsgBox("inner");
    MsgBox("outer one\r\nouter two");
  };
  Drive(b, [&] {
    b.key(Key::Enter);
    b.then([&] { MsgBox("inner"); });  // within the outer box
    b.then([&] { ExpectBoxOf(b, inner, "inner, within"); });
    b.key(Key::Esc);
    b.then([&] { ExpectBoxOf(b, outer, "outer, after the inner"); });
    b.key(Key::Esc);
    b.then([&] { ExpectBoxOf(b, inner, "inner, again"); });
    b.key(Key::Esc);
    b.then([&] { ExpectBoxOf(b, outer, "outer, again"); });
    b.key(Key::Esc);
  });
}

// --- A disabled menu title. --------------------------------------------------

std::vector<std::string> g_menu_log;
// These write to a log of their own and do not use Enter, since the tests of this form call Run
// directly and set no backend for it.
void menUndo_Click() { g_menu_log.emplace_back("Undo"); }
void menQuit2_Click() { g_menu_log.emplace_back("Quit"); }

// "&File" is disabled, "&Edit" is not; the keys and the mouse agree that
// File cannot be opened.
// clang-format off
constexpr ControlDef kTwoMenus[] = {
    {.index = 1, .name = "menFile", .kind = Kind::MenuTitle, .caption = "&File", .enabled = false},
    {.index = 2, .name = "menQuit", .kind = Kind::MenuItem, .container = 1, .caption = "&Quit"},
    {.index = 3, .name = "menEdit", .kind = Kind::MenuTitle, .caption = "&Edit"},
    {.index = 4, .name = "menUndo", .kind = Kind::MenuItem, .container = 3, .caption = "&Undo"},
    {.index = 5, .name = "Ok", .kind = Kind::CommandButton, .caption = "Ok", .top = 1, .left = 1, .width = 10,
     .height = 3, .tab_index = 0},
};
// clang-format on
constexpr Binding kTwoMenusBindings[] = {
    {2, EventName::Click, menQuit2_Click, "menQuit_Click"},
    {4, EventName::Click, menUndo_Click, "menUndo_Click"},
};
// clang-format off
constexpr FormDef kTwoMenusForm{.name = "Menus", .caption = "Menus", .top = 1, .left = 2, .width = 40, .height = 10,
                                .controls = kTwoMenus, .bindings = kTwoMenusBindings};
// clang-format on

TEST(Menu, DisabledTitleOpensNeitherByKeysNorByMouse) {
  // Used for the places to click; control 1 is the disabled File and 3 is Edit.
  FormState shape(kTwoMenusForm);
  shape.visible = true;
  const Rect file = MenuTitleRect(shape, 1);
  // A disabled title still takes up its place on the bar. Were its rectangle empty, the click
  // meant for it would land somewhere else.
  ASSERT_FALSE(file.empty());  // on the bar, drawn dimmed
  const Cellpos on_file = Middle(file);
  const Cellpos on_edit = Middle(MenuTitleRect(shape, 3));
  const int closed = static_cast<int>(MenuMode::Closed), bar = static_cast<int>(MenuMode::BarActive),
            open = static_cast<int>(MenuMode::Open);
  // With File out of reach, Edit is the one title left: F10 starts on it, and Left goes round and
  // comes back to it. In the case with two Enters, the first opens Edit and the second chooses
  // Undo.
  struct Case {
    const char* name;
    std::function<void(HeadlessBackend&)> input;
    int menu;
    int title;  // the highlighted title while the menu is active
    Log log;
    // clang-format off
  } cases[] = {
      {"click on it", [&](HeadlessBackend& b) { b.click(on_file.x, on_file.y); }, closed, 0, {}},
      {"alt+its key", [](HeadlessBackend& b) { b.chr('f', kModAlt); }, closed, 0, {}},
      {"alt+its key then its item's key", [](HeadlessBackend& b) { b.chr('f', kModAlt); b.chr('q'); }, closed, 0, {}},
      {"f10 starts on the next title", [](HeadlessBackend& b) { b.key(Key::F10); }, bar, 3, {}},
      {"f10 enter opens the next title",
       [](HeadlessBackend& b) { b.key(Key::F10); b.key(Key::Enter); b.key(Key::Enter); }, closed, 0, {"Undo"}},
      {"f10 its key", [](HeadlessBackend& b) { b.key(Key::F10); b.chr('f'); }, bar, 3, {}},
      {"f10 left skips it", [](HeadlessBackend& b) { b.key(Key::F10); b.key(Key::Left); }, bar, 3, {}},
      {"left from the open next title skips it",
       [](HeadlessBackend& b) { b.chr('e', kModAlt); b.key(Key::Left); }, open, 3, {}},
      // Like the bar between titles: the open menu stays as it is.
      {"click on it while the next title is open",
       [&](HeadlessBackend& b) { b.click(on_edit.x, on_edit.y); b.click(on_file.x, on_file.y); }, open, 3, {}},
      {"the next title by mouse", [&](HeadlessBackend& b) { b.click(on_edit.x, on_edit.y); }, open, 3, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    HeadlessBackend b;
    // No Drive here, so the test empties the log itself for each case.
    g_menu_log.clear();
    int menu = -1, title = -1;
    // Queues the input before Run starts. The step after it reads the state while the form is
    // still open.
    c.input(b);
    b.then([&] {
      const FormState* s = FormStateOf(kTwoMenusForm);
      menu = static_cast<int>(s->menu.mode);
      // A closed menu has no highlighted title, so 0 is noted whatever the field holds then.
      title = s->menu.mode == MenuMode::Closed ? 0 : s->menu.title;
    });
    EXPECT_EQ(forms::Run(b, {}, [] { Show(kTwoMenusForm); }), 129) << c.name;
    EXPECT_EQ(menu, c.menu) << c.name;
    EXPECT_EQ(title, c.title) << c.name;
    EXPECT_EQ(g_menu_log, c.log) << c.name;
  }
}

// --- An event bound more than once. --------------------------------------------

std::vector<std::string> g_twice_log;
// CurrentProcedure gives the number of the binding that is running, its place in the table counted
// from 1. Second_Click stands in two bindings, so the number also tells them apart.
void First_Click() { g_twice_log.push_back("First " + std::to_string(CurrentProcedure())); }
void Second_Click() { g_twice_log.push_back("Second " + std::to_string(CurrentProcedure())); }
void Load_Twice() { g_twice_log.push_back("Load " + std::to_string(CurrentProcedure())); }

// clang-format off
constexpr ControlDef kTwiceControls[] = {
    {.index = 1, .name = "Ok", .kind = Kind::CommandButton, .caption = "Ok", .top = 1, .left = 1, .width = 10,
     .height = 3, .tab_index = 0},
};
// The order is what is being tested. The entry without a procedure comes first, then one for the
// same control but another event, and after that two that fit. First_Click is the third entry and
// so number 3, and Load_Twice is the fourth.
constexpr Binding kTwiceBindings[] = {
    {1, EventName::Click, nullptr, "Unset_Click"},
    {1, EventName::Change, Second_Click, "Ok_Change"},
    {1, EventName::Click, First_Click, "First_Click"},
    {0, EventName::Load, Load_Twice, "Form_Load"},
    {1, EventName::Click, Second_Click, "Second_Click"},
};
constexpr FormDef kTwiceForm{.name = "Twice", .caption = "Twice", .top = 1, .left = 2, .width = 40, .height = 10,
                             .controls = kTwiceControls, .bindings = kTwiceBindings};
// clang-format on

// The first binding of the event that has a procedure runs, numbered by
// its place among the bindings; one without a procedure is passed over.
TEST(Bindings, TheFirstWithAProcedureRuns) {
  HeadlessBackend b;
  g_twice_log.clear();
  // The form's one button has the focus, so each Space clicks it. The second shows that the choice
  // is the same every time.
  b.chr(' ');
  b.chr(' ');
  EXPECT_EQ(forms::Run(b, {}, [] { Show(kTwiceForm); }), 129);
  EXPECT_EQ(g_twice_log, (Log{"Load 4", "First 3", "First 3"}));
}

// Two forms loaded at once, used in turn: each read and set reaches its own
// form, and each form's events run its own procedures.
TEST(Bindings, TwoFormsAtOnceEachKeepItsOwn) {
  HeadlessBackend b;
  g_twice_log.clear();
  // The second form is shown from inside a Click of the first, so both are loaded while the steps
  // below run.
  g_on_ok = [] { Show(kTwiceForm); };
  std::string seen;
  Outcome out = Drive(b, [&] {
    b.key(Key::Enter);  // Ok_Click shows the second form, which then gets the input
    b.then([&] {
      // Both forms are used in the same step. A set that went to whichever form was shown last
      // would miss the bar, which the second form does not have.
      SetText(kTwiceForm, "Ok", Prop::Caption, "Yes");
      SetInt(kForm, "Bar", Prop::Value, 9);
      seen = FormStateOf(kTwiceForm)->controls[1].caption + " " + V("Bar");
    });
    b.chr(' ');  // on the second form's Ok
  });
  // The bar's Change reached the first form's procedure although the second form is the one taking
  // input.
  EXPECT_EQ(out.log, (Log{"Ok", "Change 9"}));
  EXPECT_EQ(seen, "Yes 9");
  EXPECT_EQ(g_twice_log, (Log{"Load 4", "First 3"}));
}

// --- An option group with disabled buttons. ------------------------------------

// Beta and Delta cannot be chosen: the arrow keys pass over them, both
// ways and around the end, and a click on them does nothing.
// clang-format off
constexpr ControlDef kGroup[] = {
    {.index = 1, .name = "Frame1", .kind = Kind::Frame, .caption = "Group", .top = 0, .left = 0, .width = 20,
     .height = 6},
    {.index = 2, .name = "OptA", .kind = Kind::OptionButton, .container = 1, .caption = "Alpha", .top = 0,
     .left = 0, .width = 14, .height = 1, .tab_index = 0, .value = -1},
    {.index = 3, .name = "OptB", .kind = Kind::OptionButton, .container = 1, .caption = "Beta", .top = 1,
     .left = 0, .width = 14, .height = 1, .tab_index = 1, .enabled = false},
    {.index = 4, .name = "OptC", .kind = Kind::OptionButton, .container = 1, .caption = "Gamma", .top = 2,
     .left = 0, .width = 14, .height = 1, .tab_index = 2},
    {.index = 5, .name = "OptD", .kind = Kind::OptionButton, .container = 1, .caption = "Delta", .top = 3,
     .left = 0, .width = 14, .height = 1, .tab_index = 3, .enabled = false},
};
// clang-format on
std::vector<std::string> g_group_log;
// Each option has its own letter and its own procedure. B and D are bound as well, so that a
// disabled option chosen by mistake would leave an entry and not go unnoticed.
void GroupA_Click() { g_group_log.emplace_back("A"); }
void GroupB_Click() { g_group_log.emplace_back("B"); }
void GroupC_Click() { g_group_log.emplace_back("C"); }
void GroupD_Click() { g_group_log.emplace_back("D"); }
constexpr Binding kGroupBindings[] = {
    {2, EventName::Click, GroupA_Click, "OptA_Click"},
    {3, EventName::Click, GroupB_Click, "OptB_Click"},
    {4, EventName::Click, GroupC_Click, "OptC_Click"},
    {5, EventName::Click, GroupD_Click, "OptD_Click"},
};
// clang-format off
constexpr FormDef kGroupForm{.name = "Group", .caption = "Group", .top = 1, .left = 2, .width = 30, .height = 10,
                             .controls = kGroup, .bindings = kGroupBindings};
// clang-format on

TEST(Keys, ArrowsPassOverDisabledOptionsOfTheGroup) {
  // For the places of the two disabled options, 3 and 5.
  FormState shape(kGroupForm);
  shape.visible = true;
  const Cellpos on_b = Middle(ControlRect(shape, 3)), on_d = Middle(ControlRect(shape, 5));
  // From Alpha, Down passes Beta and selects Gamma. Down again passes Delta, wraps, and comes back
  // to Alpha, hence "C" and then "A". Up from Alpha goes round the other way, passes Delta and
  // also ends on Gamma.
  struct Case {
    const char* name;
    std::function<void(HeadlessBackend&)> input;
    int selected;  // the control index of the selected option, which has the focus
    Log log;
    // clang-format off
  } cases[] = {
      {"down skips Beta", [](HeadlessBackend& b) { b.key(Key::Down); }, 4, {"C"}},
      {"right skips Beta", [](HeadlessBackend& b) { b.key(Key::Right); }, 4, {"C"}},
      {"down again skips Delta and wraps", [](HeadlessBackend& b) { b.key(Key::Down); b.key(Key::Down); }, 2,
       {"C", "A"}},
      {"up wraps past Delta", [](HeadlessBackend& b) { b.key(Key::Up); }, 4, {"C"}},
      {"left from Gamma skips Beta", [](HeadlessBackend& b) { b.key(Key::Up); b.key(Key::Left); }, 2, {"C", "A"}},
      {"a click on Beta or Delta",
       [&](HeadlessBackend& b) { b.click(on_b.x, on_b.y); b.click(on_d.x, on_d.y); }, 2, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    HeadlessBackend b;
    // The drive is used directly because the helper Drive above is tied to the first fixture and
    // its globals.
    support::HeadlessDrive drive(b);
    drive.atFirstDisplay([] { g_group_log.clear(); });  // the first display's Click of Alpha
    c.input(b);
    int selected = -1, focus = -1;
    std::vector<int> values;
    EXPECT_EQ(drive.run([] { Show(kGroupForm); },
                        [&] {
                          const FormState* s = FormStateOf(kGroupForm);
                          focus = s->focus;
                          // Controls 2 to 5 are the options; 1 is the frame around them.
                          for (int i = 2; i <= 5; ++i) {
                            values.push_back(s->controls[static_cast<std::size_t>(i)].value);
                            if (s->controls[static_cast<std::size_t>(i)].value == -1) selected = i;
                          }
                        }),
              129)
        << c.name;
    EXPECT_EQ(selected, c.selected) << c.name;
    EXPECT_EQ(focus, c.selected) << c.name;
    // selected would hold the last of several options with -1, so the count makes sure that there
    // is exactly one.
    EXPECT_EQ(std::count(values.begin(), values.end(), -1), 1) << c.name;
    EXPECT_EQ(g_group_log, c.log) << c.name;
  }
}

// A group whose TabIndexes run against the index order and tie, with one
// button without a TabIndex: the arrows go by TabIndex, equal ones in index
// order, the one without first, round past either end (o5 o3 o4 o2).
// clang-format off
constexpr ControlDef kOrdered[] = {
    {.index = 1, .name = "G", .kind = Kind::Frame, .caption = "G", .top = 0, .left = 0, .width = 20, .height = 6},
    {.index = 2, .name = "o2", .kind = Kind::OptionButton, .container = 1, .caption = "o2", .top = 0, .left = 1,
     .width = 9, .height = 1, .tab_index = 3},
    {.index = 3, .name = "o3", .kind = Kind::OptionButton, .container = 1, .caption = "o3", .top = 1, .left = 1,
     .width = 9, .height = 1, .tab_index = 1, .value = -1},
    {.index = 4, .name = "o4", .kind = Kind::OptionButton, .container = 1, .caption = "o4", .top = 2, .left = 1,
     .width = 9, .height = 1, .tab_index = 1},
    {.index = 5, .name = "o5", .kind = Kind::OptionButton, .container = 1, .caption = "o5", .top = 3, .left = 1,
     .width = 9, .height = 1},
};
void Ordered_Click() {}
constexpr Binding kOrderedBindings[] = {
    {2, EventName::Click, Ordered_Click, "o2_Click"},
    {3, EventName::Click, Ordered_Click, "o3_Click"},
    {4, EventName::Click, Ordered_Click, "o4_Click"},
    {5, EventName::Click, Ordered_Click, "o5_Click"},
};
constexpr FormDef kOrderedForm{.name = "Ordered", .caption = "Ordered", .top = 1, .left = 2, .width = 30,
                               .height = 10, .controls = kOrdered, .bindings = kOrderedBindings};
// clang-format on

TEST(Keys, OptionArrowsGoByTabIndexWithinTheGroup) {
  const struct Case {
    Key key;
    int times;
    std::vector<std::string> clicks;
  } cases[] = {
      {Key::Down, 4, {"o4_Click", "o2_Click", "o5_Click", "o3_Click"}},
      {Key::Up, 4, {"o5_Click", "o2_Click", "o4_Click", "o3_Click"}},
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    support::HeadlessDrive drive(b);
    for (int i = 0; i < c.times; ++i) b.key(c.key);
    EXPECT_EQ(drive.run([] { Show(kOrderedForm); }), 129);
    EXPECT_EQ(drive.procedures(), c.clicks);
  }
}

// --- Menu entries that are not enabled. ---------------------------------------

std::vector<std::string> g_entry_log;
void menSave_Click() { g_entry_log.emplace_back("Save"); }
void menQuit3_Click() { g_entry_log.emplace_back("Quit"); }
// Bound to each of the disabled items. No case expects "disabled" in the log, so any of them being
// chosen fails the test.
void menNone_Click() { g_entry_log.emplace_back("disabled"); }

// "&File" holds Open (disabled), Save, Print (disabled) and Quit; every item
// of "&Edit" is disabled.
constexpr ControlDef kEntries[] = {
    {.index = 1, .name = "menFile", .kind = Kind::MenuTitle, .caption = "&File"},
    {.index = 2, .name = "menOpen", .kind = Kind::MenuItem, .container = 1, .caption = "&Open", .enabled = false},
    {.index = 3, .name = "menSave", .kind = Kind::MenuItem, .container = 1, .caption = "&Save"},
    {.index = 4, .name = "menPrint", .kind = Kind::MenuItem, .container = 1, .caption = "&Print", .enabled = false},
    {.index = 5, .name = "menQuit", .kind = Kind::MenuItem, .container = 1, .caption = "&Quit"},
    {.index = 6, .name = "menEdit", .kind = Kind::MenuTitle, .caption = "&Edit"},
    {.index = 7, .name = "menUndo", .kind = Kind::MenuItem, .container = 6, .caption = "&Undo", .enabled = false},
    {.index = 8, .name = "menRedo", .kind = Kind::MenuItem, .container = 6, .caption = "&Redo", .enabled = false},
};
constexpr Binding kEntriesBindings[] = {
    {2, EventName::Click, menNone_Click, "menOpen_Click"},  {3, EventName::Click, menSave_Click, "menSave_Click"},
    {4, EventName::Click, menNone_Click, "menPrint_Click"}, {5, EventName::Click, menQuit3_Click, "menQuit_Click"},
    {7, EventName::Click, menNone_Click, "menUndo_Click"},  {8, EventName::Click, menNone_Click, "menRedo_Click"},
};
// clang-format off
constexpr FormDef kEntriesForm{.name = "Entries", .caption = "Entries", .top = 1, .left = 2, .width = 40,
                               .height = 12, .controls = kEntries, .bindings = kEntriesBindings};
// clang-format on

// Up and Down step over the entries that are not enabled, round past either
// end, and stay where they are when none is; neither Enter, an access key
// nor the mouse chooses such an entry, and the menu stays open.
TEST(Menu, EntriesThatAreNotEnabled) {
  FormState shape(kEntriesForm);
  shape.visible = true;
  const Cellpos file = Middle(MenuTitleRect(shape, 1)), print = Middle(MenuItemRect(shape, 4, Size{80, 25}));
  const int closed = static_cast<int>(MenuMode::Closed), open = static_cast<int>(MenuMode::Open);
  constexpr int kOpen = 0, kSave = 1, kQuit = 3;  // rows of File's drop-down
  auto keys = [](std::vector<Event> events) {
    return [events](HeadlessBackend& b) {
      for (const Event& e : events) b.push(e);
    };
  };
  const Event alt_f = C('f', kModAlt), alt_e = C('e', kModAlt), down = K(Key::Down), up = K(Key::Up);
  struct Case {
    const char* name;
    std::function<void(HeadlessBackend&)> input;
    int menu;
    int title, item;  // while the menu is open
    Log log;
  } cases[] = {
      {"it opens on the top entry", keys({alt_f}), open, 1, kOpen, {}},
      {"Enter on a disabled entry", keys({alt_f, K(Key::Enter)}), open, 1, kOpen, {}},
      {"Down to the next enabled entry", keys({alt_f, down}), open, 1, kSave, {}},
      {"Down skips Print", keys({alt_f, down, down}), open, 1, kQuit, {}},
      {"Down wraps past the end and skips Open", keys({alt_f, down, down, down}), open, 1, kSave, {}},
      {"Up skips Open and wraps past the top", keys({alt_f, down, up}), open, 1, kQuit, {}},
      {"Enter on an enabled entry chooses it", keys({alt_f, down, K(Key::Enter)}), closed, 0, 0, {"Save"}},
      {"a disabled entry's access key", keys({alt_f, down, C('p'), C('o')}), open, 1, kSave, {}},
      {"an enabled entry's access key", keys({alt_f, C('q')}), closed, 0, 0, {"Quit"}},
      {"a click on a disabled entry",
       [&](HeadlessBackend& b) {
         b.click(file.x, file.y);
         b.click(print.x, print.y);
       },
       open,
       1,
       kOpen,
       {}},
      {"a drag over a disabled entry",
       [&](HeadlessBackend& b) {
         b.press(file.x, file.y);
         b.drag(print.x, print.y);
         b.release(print.x, print.y);
       },
       open,
       1,
       kOpen,
       {}},
      {"none enabled: Down and Up stay", keys({alt_e, down, down, up}), open, 6, 0, {}},
      {"none enabled: Enter and the keys do nothing", keys({alt_e, K(Key::Enter), C('u'), C('r')}), open, 6, 0, {}},
  };
  for (const Case& c : cases) {
    HeadlessBackend b;
    g_entry_log.clear();
    int menu = -1, title = -1, item = -1;
    c.input(b);
    b.then([&] {
      const FormState* s = FormStateOf(kEntriesForm);
      menu = static_cast<int>(s->menu.mode);
      title = s->menu.mode == MenuMode::Closed ? 0 : s->menu.title;
      item = s->menu.mode == MenuMode::Closed ? 0 : s->menu.item;
    });
    EXPECT_EQ(forms::Run(b, {}, [] { Show(kEntriesForm); }), 129) << c.name;
    EXPECT_EQ(menu, c.menu) << c.name;
    EXPECT_EQ(title, c.title) << c.name;
    EXPECT_EQ(item, c.item) << c.name;
    EXPECT_EQ(g_entry_log, c.log) << c.name;
  }
}

// --- Form definitions are checked when shown. --------------------------------

TEST(Definition, FaultsStopTheShowBeforeAnythingRuns) {
  // Each case breaks one rule: an index equals its place in the table counted from 1, a container
  // comes before what it holds, items belong in a title and labels do not, and a binding names the
  // form (0) or an existing control.
  struct Case {
    const char* name;
    std::vector<ControlDef> controls;
    std::vector<Binding> bindings;
  };
  // Sound definitions that serve as the other control in several cases, so that the fault is the
  // one named and no second one comes with it.
  const ControlDef title{.index = 1, .name = "menT", .kind = Kind::MenuTitle, .caption = "&T"};
  const ControlDef frame{.index = 1, .name = "Frame", .kind = Kind::Frame, .width = 10, .height = 4};
  // clang-format off
  const Case cases[] = {
      {"index out of place", {ControlDef{.index = 2, .name = "L", .kind = Kind::Label}}, {}},
      {"container after it",
       {ControlDef{.index = 1, .name = "L", .kind = Kind::Label, .container = 2}, frame}, {}},
      {"container is itself", {ControlDef{.index = 1, .name = "F", .kind = Kind::Frame, .container = 1}}, {}},
      {"negative container", {ControlDef{.index = 1, .name = "L", .kind = Kind::Label, .container = -1}}, {}},
      {"item outside a title", {ControlDef{.index = 1, .name = "I", .kind = Kind::MenuItem}}, {}},
      {"label in a title", {title, ControlDef{.index = 2, .name = "L", .kind = Kind::Label, .container = 1}}, {}},
      {"binding past the controls", {frame}, {Binding{2, EventName::Click, nullptr, "X_Click"}}},
      {"binding below the form", {frame}, {Binding{-1, EventName::Click, nullptr, "X_Click"}}},
  };
  // clang-format on
  for (const Case& c : cases) {
    // clang-format off
    const FormDef def{.name = "Bad", .caption = "Bad", .width = 20, .height = 8, .controls = c.controls,
                      .bindings = c.bindings};
    // clang-format on
    EXPECT_FALSE(DefinitionFault(def).empty()) << c.name;
    HeadlessBackend b;
    // Input is waiting, so a form shown in spite of its fault would have something to act on.
    b.key(Key::Enter);
    // A faulty definition is an error of the program and not one to report to its user: it leaves
    // Run as an exception, with the screen cleared and no frame ever shown.
    EXPECT_THROW(forms::Run(b, {}, [&] { Show(def); }), std::invalid_argument) << c.name;
    EXPECT_TRUE(b.cleared()) << c.name;
    EXPECT_EQ(b.frames(), 0) << c.name;
  }
  // The fixture and a form without controls are sound.
  EXPECT_EQ(DefinitionFault(kForm), "");
  EXPECT_EQ(DefinitionFault(kTwoMenusForm), "");
  EXPECT_EQ(DefinitionFault(FormDef{.name = "Empty"}), "");
}

// --- The error report's address and end, and the form named by its name. ------

// The address is the number of the procedure that failed and the line given,
// each as four upper-case hexadecimal digits; a procedure that ran nested
// inside it and returned is no longer the one named.
TEST(ErrorReport, TheAddressNamesTheFailingProcedureInUpperCaseHex) {
  struct Case {
    const char* name;
    std::function<void()> fail;
    const char* address;
  };
  // clang-format off
  const Case cases[] = {
      {"hexadecimal letters", [] { RaiseError(kErrOverflow, SourceLocation::current(0xBEEF)); }, "0008:BEEF"},
      {"after a nested Change returned",
       [] { SetInt(kForm, "Bar", Prop::Value, 9); RaiseError(kErrOverflow, SourceLocation::current(0xA1)); },
       "0008:00A1"},
      {"after a nested Click returned",
       [] { SetInt(kForm, "OptE", Prop::Value, -1); RaiseError(kErrOverflow, SourceLocation::current(0xFFFF)); },
       "0008:FFFF"},
  };
  // clang-format on
  for (const Case& c : cases) {
    HeadlessBackend b;
    Report r = Fail(c.fail, b);
    EXPECT_EQ(r.status, 255) << c.name;
    EXPECT_EQ(r.bytes, std::string("\r\nOverflow in module FIXTURE at address ") + c.address + "\r\n") << c.name;
  }
}

// A terminal that hangs up, or a terminating signal, while the prompt waits
// for its key: the wait ends without a key, and the program ends as the
// hang-up or the signal would have ended it.
TEST(ErrorReport, AnEndDuringTheKeyWaitGivesItsOwnStatus) {
  // The wait ends at once, leaving what ended it to be read.
  struct EndsTheWait : HeadlessBackend {
    bool waitAnyKey() override { return false; }
  };
  Event terminate = Event::Of(EventType::Terminate);
  terminate.signal = 15;
  struct Case {
    const char* name;
    Event end;
    int status;
  } cases[] = {
      {"hang-up", Event::Of(EventType::Hangup), 129},
      {"terminating signal", terminate, 143},
  };
  for (const Case& c : cases) {
    std::FILE* file = std::tmpfile();
    EndsTheWait b;
    g_on_ok = [] { RaiseError(kErrOverflow); };
    RunOptions options;
    options.stdout_fd = fileno(file);
    options.console = true;
    Outcome out = Drive(
        b,
        [&] {
          b.key(Key::Enter);
          b.push(c.end);
        },
        options);
    const std::string bytes = Contents(fileno(file));
    std::fclose(file);
    EXPECT_EQ(out.status, c.status) << c.name;
    EXPECT_NE(bytes.find("Press any key to return to system"), std::string::npos) << c.name;
    EXPECT_TRUE(b.keptScreen()) << c.name;
  }
}

// The form is control 0, also when named: its name reaches its caption.
TEST(Properties, TheFormNamedByItsOwnName) {
  struct Case {
    std::string_view name;
    int index;
  } cases[] = {{"Fixture", 0}, {"menFile", 1}, {"Other", 14}, {"Nothing", -1}};
  for (const Case& c : cases) EXPECT_EQ(ControlIndex(kForm, c.name), c.index) << c.name;
  HeadlessBackend b;
  Outcome out = Drive(b, [&] {
    b.then([] { SetText(kForm, "Fixture", Prop::Caption, "Renamed"); });
    b.then([&] { EXPECT_NE(b.text().find("Renamed"), std::string::npos); });
  });
  EXPECT_EQ(out.status, 129);
  EXPECT_EQ(out.log, Log{});
}

// Over a bar, the wheel steps it only while no menu is active: an open
// drop-down, the active menu bar or the control menu takes it instead.
TEST(Mouse, WheelStepsNoBarWhileAMenuIsActive) {
  // The bar's right arrow, clear of both menus that drop down over the form.
  const Rect bar_rect = ControlRect(Shape(), Idx("Bar"));
  const Cellpos bar{bar_rect.x + bar_rect.w - 1, bar_rect.y};
  const Cellpos title = Middle(MenuTitleRect(Shape(), Idx("menFile")));
  for (const MenuState menu : {MenuState{MenuMode::Open, Idx("menFile"), 0}, MenuState{MenuMode::ControlMenu, 0, 1}}) {
    FormState s = Shape();
    s.menu = menu;
    ASSERT_FALSE(LayoutOf(s, Size{80, 25}).open.rect.contains(bar.x, bar.y));
  }
  struct Case {
    const char* name;
    std::function<void(HeadlessBackend&)> menu;
    Log log;
    // clang-format off
  } cases[] = {
      {"no menu", [](HeadlessBackend&) {}, {"Change 9"}},
      {"the drop-down opened by keys", [](HeadlessBackend& b) { b.chr('f', kModAlt); }, {}},
      {"the drop-down opened by a click", [&](HeadlessBackend& b) { b.click(title.x, title.y); }, {}},
      {"the menu bar", [](HeadlessBackend& b) { b.key(Key::F10); }, {}},
      {"the control menu", [](HeadlessBackend& b) { b.chr(' ', kModAlt); }, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    HeadlessBackend b;
    Outcome out = Drive(b, [&] {
      c.menu(b);
      b.push(Event::OfMouse(MouseAction::WheelDown, MouseButton::None, bar.x, bar.y));
      b.then([] { g_log.push_back("Bar " + V("Bar")); });
    });
    Log want = c.log;
    want.push_back(c.log.empty() ? "Bar 8" : "Bar 9");
    EXPECT_EQ(out.log, want) << c.name;
  }
}

}  // namespace
