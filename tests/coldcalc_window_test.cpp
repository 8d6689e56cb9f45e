// SPDX-License-Identifier: MIT
// The calculator's window handled as a window: no procedure of the
// calculator runs for it, its readouts and Values stay as they were, it
// goes on working in every state, and Close ends it like a normal end.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "form/coldcalc.h"
#include "forms/headless.h"
#include "forms/runtime.h"
#include "forms/runtime_testing.h"
#include "forms/view.h"
#include "support/headless_drive.h"

namespace {

using forms::HeadlessBackend;
using forms::Key;
using forms::kModAlt;
using namespace coldcalc;

// What the calculator holds: every Value and every readout.
struct Held {
  std::vector<int> values;
  std::vector<std::string> readouts;
  bool operator==(const Held&) const = default;
};

Held Now() {
  Held h;
  const forms::FormState* s = forms::FormStateOf(Coldcalc);
  for (const forms::ControlState& c : s->controls) h.values.push_back(c.value);
  for (int label : {Label1, Label2, Label3}) h.readouts.push_back(s->controls[static_cast<std::size_t>(label)].caption);
  return h;
}

struct Session {
  HeadlessBackend backend{forms::Size{80, 25}};
  std::vector<std::string> calls;  // procedures run after the first display
  Held at_start, after;

  int run(const std::function<void(HeadlessBackend&)>& script) {
    support::HeadlessDrive drive(backend);
    drive.options.module = "COLDCALC";
    drive.options.console = false;
    drive.atFirstDisplay([this] { at_start = Now(); });
    script(backend);
    int status = drive.run(Main, [this] { after = Now(); });
    calls = drive.procedures();
    return status;
  }
};

// The calculator's title row is screen row 2: control-menu box at 4..6,
// minimize button at 75, maximize at 76.
constexpr int kTitleY = 2, kMinX = 75, kMaxX = 76;

TEST(Window, NoProcedureRunsAndNothingTheCalculatorHoldsChanges) {
  const struct {
    const char* what;
    std::function<void(HeadlessBackend&)> script;
    // clang-format off
  } cases[] = {
      {"maximize and restore by the button", [](auto& b) { b.click(kMaxX, kTitleY); b.click(78, 0); }},
      {"minimize, Esc and Tab on the icon, restore by Enter",
       [](auto& b) { b.click(kMinX, kTitleY); b.key(Key::Esc); b.key(Key::Tab); b.key(Key::Enter); }},
      {"move by keys", [](auto& b) { b.chr(' ', kModAlt); b.chr('m'); b.key(Key::Left); b.key(Key::Enter); }},
      {"size by a drag to the minimum", [](auto& b) { b.press(77, 21); b.drag(0, 0); b.release(0, 0); }},
      {"the control menu, closed by Esc", [](auto& b) { b.chr(' ', kModAlt); b.key(Key::Esc); }},
      {"a title drag, Enter and Esc while held, then the release",
       [](auto& b) { b.press(20, kTitleY); b.drag(30, 8); b.key(Key::Enter); b.key(Key::Esc); b.release(30, 8); }},
      {"a terminal resize while maximized",
       [](auto& b) { b.click(kMaxX, kTitleY); b.resize(forms::Size{100, 40}); b.resize(forms::Size{80, 25}); }},
  };
  // clang-format on
  for (const auto& c : cases) {
    Session s;
    int status = s.run([&](HeadlessBackend& b) { c.script(b); });
    EXPECT_EQ(status, 129) << c.what;  // still running when the input ran out
    EXPECT_TRUE(s.calls.empty()) << c.what << ": " << (s.calls.empty() ? "" : s.calls.front());
    EXPECT_EQ(s.after, s.at_start) << c.what;
  }
}

TEST(Window, TheCalculatorWorksTheSameMaximizedAndSizedSmall) {
  const struct {
    const char* what;
    std::function<void(HeadlessBackend&)> script;
  } cases[] = {
      {"normal", [](auto&) {}},
      {"maximized", [](auto& b) { b.click(kMaxX, kTitleY); }},
      {"sized to the minimum",
       [](auto& b) {
         b.press(77, 21);
         b.drag(0, 0);
         b.release(0, 0);
       }},
      {"restored from the icon",
       [](auto& b) {
         b.click(kMinX, kTitleY);
         b.click(2, 23);
       }},
  };
  for (const auto& c : cases) {
    Session s;
    std::string label1, label3;
    s.run([&](HeadlessBackend& b) {
      c.script(b);
      b.key(Key::Tab);
      b.key(Key::Tab);
      b.key(Key::Right);  // HScroll1 from 5 to 6 miles per hour
      b.then([&] {
        label1 = Now().readouts[0];
        label3 = Now().readouts[2];
      });
    });
    EXPECT_EQ(s.calls, (std::vector<std::string>{"HScroll1_Change"})) << c.what;
    EXPECT_EQ(label1, " 6 MPH") << c.what;
    EXPECT_EQ(label3, "WindChill Index is  46 \370F") << c.what;
  }
}

// Minimized, the calculator is an icon at the bottom-left as wide as its
// title with a blank either side, inside a border; while it has the input
// its title is lit, the blanks are not.
TEST(Window, TheIconHoldsTheTitleLitWithABlankEitherSide) {
  Session s;
  s.run([](HeadlessBackend& b) { b.click(kMinX, kTitleY); });
  const forms::Screen& screen = s.backend.screen();
  EXPECT_EQ(screen.row(22).substr(0, 21), "\xDA" + std::string(18, '\xC4') + "\xBF\xB0");
  EXPECT_EQ(screen.row(23).substr(0, 21), "\xB3 Wind Chill Index \xB3\xB0");
  EXPECT_EQ(screen.row(24).substr(0, 21), "\xC0" + std::string(18, '\xC4') + "\xD9\xB0");
  const forms::Cell lit{0, forms::kBlack, forms::kLightGrey}, plain{0, forms::kRed, forms::kBlue};
  struct Case {
    int x;
    forms::Cell colours;
  } cases[] = {{1, plain}, {2, lit}, {10, lit}, {17, lit}, {18, plain}, {19, plain}};
  for (const Case& c : cases) {
    const forms::Cell got = screen.at(c.x, 23);
    EXPECT_EQ(got.fg, c.colours.fg) << "column " << c.x;
    EXPECT_EQ(got.bg, c.colours.bg) << "column " << c.x;
  }
}

TEST(Window, CloseEndsNormallyWithoutAProcedure) {
  const struct {
    const char* what;
    std::function<void(HeadlessBackend&)> script;
    // clang-format off
  } cases[] = {
      {"Alt+F4", [](auto& b) { b.key(Key::F4, kModAlt); }},
      {"Close on the control menu", [](auto& b) { b.chr(' ', kModAlt); b.chr('c'); }},
      {"Close on the control menu by mouse", [](auto& b) { b.click(5, kTitleY); b.click(7, 9); }},
      {"Close on the icon's control menu", [](auto& b) { b.click(kMinX, kTitleY); b.chr(' ', kModAlt); b.chr('c'); }},
  };
  // clang-format on
  for (const auto& c : cases) {
    Session s;
    int status = s.run([&](HeadlessBackend& b) { c.script(b); });
    EXPECT_EQ(status, forms::kExitNormal) << c.what;
    EXPECT_TRUE(s.backend.cleared()) << c.what;
    EXPECT_FALSE(s.backend.keptScreen()) << c.what;
    EXPECT_TRUE(s.calls.empty()) << c.what << ": " << (s.calls.empty() ? "" : s.calls.front());
  }
}

// The desktop's note, read off the screen: the row whose first cell holds
// something other than the desktop's shade in the desktop's colours, and
// the run of such cells it starts with. Row -1 when no row has one.
struct Note {
  int row = -1;
  std::string text;
  bool operator==(const Note&) const = default;
};

void PrintTo(const Note& n, std::ostream* os) { *os << "row " << n.row << " \"" << n.text << "\""; }

Note NoteOn(const forms::Screen& s) {
  constexpr std::uint8_t kShade = 0xB0;
  Note note;
  for (int y = 0; y < s.rows(); ++y) {
    auto written = [&](int x) {
      const forms::Cell& c = s.at(x, y);
      return c.fg == forms::kLightGrey && c.bg == forms::kBlack && c.ch != kShade;
    };
    if (s.cols() == 0 || !written(0)) continue;
    if (note.row >= 0) return Note{-2, "more than one row"};
    note.row = y;
    for (int x = 0; x < s.cols() && written(x); ++x) note.text += static_cast<char>(s.at(x, y).ch);
  }
  return note;
}

// Moves the window by the keyboard (Alt+Space, M): `times` of each key, in
// turn, then Enter.
void MoveByKeys(HeadlessBackend& b, std::initializer_list<std::pair<Key, int>> steps) {
  b.chr(' ', kModAlt);
  b.chr('m');
  for (const auto& [key, times] : steps)
    for (int k = 0; k < times; ++k) b.key(key);
  b.key(Key::Enter);
}

// While the window does not fit on the screen the top-most free row of the
// desktop says what it needs and which keys help, in the desktop's colours;
// it goes once the window fits, is never drawn where a menu or the help box
// lies, and never appears while the window fits.
TEST(Window, ANoteSaysWhatTheWindowNeedsWhileItDoesNotFit) {
  const std::string wide = "Window needs 78x22: Alt+Space to Move/Maximize, Esc: Cancel";
  const struct {
    const char* what;
    forms::Size size;
    std::function<void(HeadlessBackend&)> script;
    Note want;
    // clang-format off
  } cases[] = {
      {"60x18", {60, 18}, [](auto&) {}, {0, wide}},
      {"40x12, in fewer words", {40, 12}, [](auto&) {}, {0, "Needs 78x22: Alt+Space menu, Esc: Cancel"}},
      {"80x25", {80, 25}, [](auto&) {}, {}},
      {"60x18, then 80x25", {60, 18}, [](auto& b) { b.resize(forms::Size{80, 25}); }, {}},
      {"60x18, sized until it fits", {60, 18},
       [](auto& b) {
         b.chr(' ', kModAlt);
         b.chr('s');
         for (int k = 0; k < 18; ++k) b.key(Key::Left);
         for (int k = 0; k < 4; ++k) b.key(Key::Up);
         b.key(Key::Enter);
       }, {}},
      {"76x21, moved one cell left", {76, 21}, [](auto& b) { MoveByKeys(b, {{Key::Left, 1}}); },
       {0, "Window needs 77x22: Alt+Space to Move/Maximize, Esc: Cancel"}},
      {"76x21, moved until it fits", {76, 21},
       [](auto& b) { MoveByKeys(b, {{Key::Left, 3}, {Key::Up, 2}}); }, {}},
      // The note follows a move from where the window fits to where it
      // does not, and back.
      {"80x25, moved three cells right", {80, 25},
       [](auto& b) { MoveByKeys(b, {{Key::Right, 3}}); },
       {0, "Window needs 81x22: Alt+Space to Move/Maximize, Esc: Cancel"}},
      {"80x25, moved three cells right and back", {80, 25},
       [](auto& b) {
         MoveByKeys(b, {{Key::Right, 3}});
         MoveByKeys(b, {{Key::Left, 3}});
       }, {}},
      {"60x18, maximized", {60, 18}, [](auto& b) { b.chr(' ', kModAlt); b.chr('x'); }, {}},
      {"60x18, the Help menu open", {60, 18}, [](auto& b) { b.chr('h', kModAlt); }, {0, wide}},
      // The box with its shadow takes every row.
      {"60x11, the help box open", {60, 11}, [](auto& b) { b.chr('h', kModAlt); b.chr('h'); }, {}},
      {"60x11, the help box closed", {60, 11},
       [](auto& b) { b.chr('h', kModAlt); b.chr('h'); b.key(Key::Esc); }, {0, wide}},
      {"60x16, moved down to row 8", {60, 16},
       [](auto& b) { MoveByKeys(b, {{Key::Down, 6}}); },
       {0, "Window needs 78x28: Alt+Space to Move/Maximize, Esc: Cancel"}},
      // The control menu opens above the window, over rows 0 to 7.
      {"60x16, moved down to row 8, the control menu open", {60, 16},
       [](auto& b) {
         MoveByKeys(b, {{Key::Down, 6}});
         b.chr(' ', kModAlt);
       }, {}},
  };
  // clang-format on
  for (const auto& c : cases) {
    HeadlessBackend b(c.size);
    support::HeadlessDrive drive(b);
    drive.options.console = false;
    b.verifyDamage(true);
    c.script(b);
    Note got{-3, "never looked"};
    b.then([&] { got = NoteOn(b.screen()); });
    EXPECT_EQ(drive.run(Main), 129) << c.what;  // still running when the input ran out
    EXPECT_EQ(got, c.want) << c.what;
    EXPECT_EQ(b.undamagedChanges(), 0) << c.what;
  }
}

}  // namespace
