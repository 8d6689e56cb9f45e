// SPDX-License-Identifier: MIT
// The built program in a pseudo-terminal, seen through a real terminal
// emulator: what a person sees after start-up and after keys and mouse, what
// the terminal is left with by every way out and by signals, that resizes,
// noise and a large paste leave the screen right, and the run-time error
// report on the terminal and in a file. Without a terminal the program
// says so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "calc/windchill.h"
#include "support/terminal_session.h"
#include "support/text.h"
#include "support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using support::TrimRight;
using support::VtermScreen;

std::vector<std::string> StartupSnapshot() {
  std::ifstream in(SNAPSHOT_DIR "/startup_80x25.txt", std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The rows that differ from `want`, numbered, for a failure message.
std::string Differences(const std::vector<std::string>& got, const std::vector<std::string>& want) {
  std::string out;
  for (std::size_t row = 0; row < std::max(got.size(), want.size()); ++row) {
    const std::string& g = row < got.size() ? got[row] : std::string("(none)");
    const std::string& w = row < want.size() ? want[row] : std::string("(none)");
    if (g != w) out += "row " + std::to_string(row) + "\n  got:  " + g + "\n  want: " + w + "\n";
  }
  return out;
}

// SGR mouse reports of the left button at a 0-based screen cell.
std::string Press(int row, int col, int button = 0) {
  return "\x1b[<" + std::to_string(button) + ";" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + "M";
}
std::string Release(int row, int col) {
  return "\x1b[<0;" + std::to_string(col + 1) + ";" + std::to_string(row + 1) + "m";
}
std::string Drag(int row, int col) { return Press(row, col, 32); }
std::string Click(int row, int col) { return Press(row, col) + Release(row, col); }

// Where the readouts and a few landmarks stand on the 80x25 screen.
struct Area {
  int row, col, width;
};
constexpr Area kSpeedReadout{13, 11, 14};
constexpr Area kTempReadout{13, 44, 14};
constexpr Area kIndexReadout{16, 4, 63};
constexpr int kCancelRow = 19, kCancelCol = 58;
constexpr int kMenuTitleRow = 3, kMenuTitleCol = 6;
constexpr int kHelpItemRow = 5, kExitItemRow = 6, kMenuItemCol = 6;
constexpr int kTitleRow = 2, kControlMenuBoxCol = 5, kCloseItemRow = 9;

const char* const kHelpLines[] = {
    "Use the scroll bars to select wind", "speed and air tempurature. The ", "calulated WindChill Index is",
    "displayed below. You may select",    "metric units if desired.",
};

// Test names for the tables.
template <typename Case>
std::string NameOf(const ::testing::TestParamInfo<Case>& c) {
  return c.param.name;
}
std::string SignalName(const ::testing::TestParamInfo<int>& c) {
  switch (c.param) {
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGSTOP: return "SIGSTOP";
    case SIGTSTP: return "SIGTSTP";
    default: return "signal" + std::to_string(c.param);
  }
}

// The program on a pty in cooked settings, seen through libvterm, with the
// landmarks of this suite.
class Session : public support::TerminalSession {
 public:
  explicit Session(const char* path = PROGRAM_PATH) : TerminalSession(path) {}

  bool untilStartupScreen() {
    static const std::vector<std::string> want = StartupSnapshot();
    return until([&] { return screen().lines() == want; }, kLimit, "the start-up screen");
  }
  bool untilReads(Area a, const std::string& text) {
    return until([&] { return read(a) == text; }, kLimit, "'" + text + "' in a readout");
  }
  std::string read(Area a) { return TrimRight(screen().cells(a.row, a.col, a.width)); }

  // Types `bytes`, then waits until the terminal has rung its bell once more
  // than before: the program has handled everything typed before it.
  bool typeThenBeep(const std::string& bytes) {
    auto bells = [&] { return std::count(output().begin(), output().end(), '\a'); };
    auto was = bells();
    type(bytes);
    return until([&] { return bells() > was; }, kLimit, "a bell");
  }
};

// What every end leaves: the terminal as it was found, the screen blank in
// light grey on black, the cursor top-left and shown, no mouse reports and
// no bracketed paste.
void ExpectTerminalGivenBack(Session& s) { EXPECT_EQ(s.notGivenBack({.blank = true}), ""); }

void ExpectNormalEnd(Session& s) {
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still running";
  ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  ExpectTerminalGivenBack(s);
}

struct Coldcalc : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.untilStartupScreen()) << Differences(s.screen().lines(), StartupSnapshot());
  }
  Session s;
};

// --- The start-up screen. ------------------------------------------------------

TEST(Startup, SnapshotIsTheReviewedLayout) {
  // The snapshot itself: 25 rows of 80 cells, the form on rows 2-21 and
  // columns 3-77 over the desktop.
  std::vector<std::string> snap = StartupSnapshot();
  ASSERT_EQ(snap.size(), 25u);
  VtermScreen vt(80, 25);
  for (std::size_t row = 0; row < snap.size(); ++row) vt.feed("\x1b[" + std::to_string(row + 1) + "H" + snap[row]);
  for (int row = 0; row < 25; ++row) {
    bool on_form_row = row >= 2 && row <= 21;
    EXPECT_EQ(vt.codePoint(row, 2), U'\u2591') << row;
    EXPECT_EQ(vt.codePoint(row, 78), U'\u2591') << row;
    EXPECT_EQ(vt.codePoint(row, 3) != U'\u2591', on_form_row) << row;
    EXPECT_EQ(vt.codePoint(row, 77) != U'\u2591', on_form_row) << row;
  }
}

struct CellCase {
  const char* what;
  int row, col;
  char32_t ch;
  int fg, bg;
};

TEST_F(Coldcalc, ColoursOfTheCellsThatMatter) {
  const CellCase cases[] = {
      {"desktop", 0, 0, U'\u2591', 7, 0},
      {"desktop right of the form", 10, 79, U'\u2591', 7, 0},
      {"desktop below the form", 24, 40, U'\u2591', 7, 0},
      {"form border", 2, 3, U'\u250C', 4, 1},
      {"form border", 21, 77, U'\u2518', 4, 1},
      {"form inside", 17, 70, U' ', 4, 1},
      {"title", 2, 33, U'W', 0, 7},
      {"menu bar access key", 3, 6, U'H', 4, 7},
      {"menu bar", 3, 7, U'e', 0, 7},
      {"frame border", 5, 4, U'\u250C', 0, 7},
      {"frame caption", 5, 5, U'W', 0, 7},
      {"selected speed marker", 7, 7, U'\u2022', 0, 7},
      {"cleared speed marker", 9, 7, U' ', 0, 7},
      {"selected temperature marker", 7, 39, U'\u2022', 0, 7},
      {"focus on Miles/Hour", 7, 10, U'M', 15, 0},
      {"Fahrenheit without focus", 7, 42, U'F', 0, 7},
      {"speed bar thumb at the minimum", 11, 7, U'\u2588', 0, 7},
      {"speed bar track", 11, 8, U'\u2592', 0, 7},
      {"speed bar right arrow", 11, 30, U'\u25BA', 0, 7},
      {"temperature bar thumb", 11, 55, U'\u2588', 0, 7},
      {"speed readout", 13, 12, U'5', 0, 7},
      {"temperature readout degree sign", 13, 48, U'\u00B0', 0, 7},
      {"index readout", 16, 4, U'W', 0, 7},
      {"index readout's label", 16, 66, U' ', 0, 7},
      {"Cancel", 19, 55, U'C', 0, 7},
      {"Cancel's face", 18, 52, U'\u2554', 0, 7},
  };
  for (const CellCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(s.screen().codePoint(c.row, c.col), c.ch) << c.row << "," << c.col;
    EXPECT_EQ(s.screen().fg(c.row, c.col), c.fg) << c.row << "," << c.col;
    EXPECT_EQ(s.screen().bg(c.row, c.col), c.bg) << c.row << "," << c.col;
  }
  EXPECT_EQ(s.read(kSpeedReadout), " 5 MPH");
  EXPECT_EQ(s.read(kTempReadout), " 50 \u00B0F");
  EXPECT_EQ(s.read(kIndexReadout), "WindChill Index is  48 \u00B0F");
  EXPECT_FALSE(s.screen().cursorVisible());
  EXPECT_NE(s.screen().mouseMode(), VTERM_PROP_MOUSE_NONE);
  EXPECT_TRUE(s.screen().privateMode(2004));
}

TEST_F(Coldcalc, StartsWithTheModesItNeedsAndNeverAllMotion) {
  const std::string& out = s.output();
  for (const char* mode : {"\x1b[?25l", "\x1b[?1000h", "\x1b[?1002h", "\x1b[?1006h", "\x1b[?2004h"})
    EXPECT_NE(out.find(mode), std::string::npos) << mode + 1;
  EXPECT_EQ(out.find("\x1b[?1003h"), std::string::npos) << "all-motion mouse reports";
  s.type("\x1b");
  ExpectNormalEnd(s);
}

// --- Keys and mouse on the controls. ----------------------------------------

struct Shown {
  Area area;
  const char* text;
};
struct InputCase {
  const char* name;
  std::vector<std::string> input;
  std::vector<Shown> shows;
};

void PrintTo(const InputCase& c, std::ostream* os) { *os << c.name; }

struct Controls : Coldcalc, ::testing::WithParamInterface<InputCase> {};

TEST_P(Controls, ReadoutsFollow) {
  for (const std::string& bytes : GetParam().input) s.type(bytes);
  for (const Shown& want : GetParam().shows)
    EXPECT_TRUE(s.untilReads(want.area, want.text)) << "want '" << want.text << "'";
  s.type("\x1b");
  ExpectNormalEnd(s);
}

const InputCase kControlCases[] = {
    {"DownOnMilesSelectsKilometers", {"\x1b[B"}, {{kSpeedReadout, " 8 KPH"}, {{9, 7, 1}, "\u2022"}, {{7, 7, 1}, ""}}},
    {"UpOnFahrenheitWrapsToCelsius",
     {"\t\x1b[A"},
     {{kTempReadout, " 10 \u00B0C"}, {kIndexReadout, "WindChill Index is  9 \u00B0C"}}},
    {"EndOnTheSpeedBar", {"\t\t\x1b[F"}, {{kSpeedReadout, " 50 MPH"}, {{11, 29, 2}, "\u2588\u25BA"}}},
    {"RightOnTheSpeedBar",
     {"\t\t\x1b[C"},
     {{kSpeedReadout, " 6 MPH"}, {kIndexReadout, "WindChill Index is  46 \u00B0F"}}},
    {"PgUpOnTheTemperatureBar", {"\t\t\t\x1b[5~"}, {{kTempReadout, " 40 \u00B0F"}}},
    {"HomeOnTheTemperatureBar", {"\t\t\t\x1b[H"}, {{kTempReadout, "-50 \u00B0F"}}},
    {"ShiftTabTwiceReachesTheTemperatureBar", {"\x1b[Z\x1b[Z\x1b[C"}, {{kTempReadout, " 51 \u00B0F"}}},
    {"CelsiusClicked",
     {Click(9, 40)},
     {{kTempReadout, " 10 \u00B0C"}, {kIndexReadout, "WindChill Index is  9 \u00B0C"}}},
    {"KilometersClickedOnItsCaption", {Click(9, 14)}, {{kSpeedReadout, " 8 KPH"}}},
    {"SpeedBarRightArrowClicked", {Click(11, 30)}, {{kSpeedReadout, " 6 MPH"}}},
    {"SpeedBarTrackClicked", {Click(11, 20)}, {{kSpeedReadout, " 15 MPH"}}},
    {"SpeedBarThumbDraggedToTheEnd", {Press(11, 7) + Drag(11, 29) + Release(11, 29)}, {{kSpeedReadout, " 50 MPH"}}},
    {"WheelDownOnTheSpeedBar", {Press(11, 20, 65)}, {{kSpeedReadout, " 6 MPH"}}},
    {"TemperatureBarLeftArrowClicked", {Click(11, 39)}, {{kTempReadout, " 49 \u00B0F"}}},
};

INSTANTIATE_TEST_SUITE_P(E2e, Controls, ::testing::ValuesIn(kControlCases), NameOf<InputCase>);

// --- The menu and the help box. ---------------------------------------------

struct HelpOpener {
  const char* name;
  std::vector<std::string> steps;  // each step waits for the one before to show
  std::vector<const char*> then_shows;
};
void PrintTo(const HelpOpener& c, std::ostream* os) { *os << c.name; }

struct HelpBox : Coldcalc, ::testing::WithParamInterface<HelpOpener> {
  // Opens the box; checks its five lines, in order, one under the other.
  void Open() {
    const HelpOpener& p = GetParam();
    for (std::size_t i = 0; i < p.steps.size(); ++i) {
      s.type(p.steps[i]);
      if (i < p.then_shows.size()) {
        ASSERT_TRUE(s.untilShows(p.then_shows[i]));
      }
    }
    ASSERT_TRUE(s.untilShows(kHelpLines[4]));
    int first = s.screen().rowOf(kHelpLines[0]);
    ASSERT_GT(first, 0);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(s.screen().rowOf(kHelpLines[i]), first + i) << kHelpLines[i];
    EXPECT_TRUE(s.screen().contains("[ OK ]")) << s.screen().text();
  }
};

TEST_P(HelpBox, ShowsTheHelpTextAndTakesTheFormsInputUntilEsc) {
  Open();
  if (HasFatalFailure()) return;
  // Enter does not close it, and a click on Cancel, outside the box, only
  // rings the bell.
  ASSERT_TRUE(s.typeThenBeep("\r" + Click(kCancelRow, kCancelCol)));
  EXPECT_TRUE(s.running());
  EXPECT_TRUE(s.screen().contains(kHelpLines[0]));
  s.type("\x1b");
  ASSERT_TRUE(s.untilStartupScreen()) << Differences(s.screen().lines(), StartupSnapshot());
  EXPECT_TRUE(s.running()) << "Esc in the box ended the program";
  s.type("\x1b");
  ExpectNormalEnd(s);
}

const HelpOpener kHelpOpeners[] = {
    {"AltHThenH", {"\x1bh", "h"}, {"Exit"}},
    {"F10ThenEnterTwice", {"\x1b[21~", "\r", "\r"}, {"Help", "Exit"}},
    {"MouseOnTheMenu", {Click(kMenuTitleRow, kMenuTitleCol), Click(kHelpItemRow, kMenuItemCol)}, {"Exit"}},
};
INSTANTIATE_TEST_SUITE_P(E2e, HelpBox, ::testing::ValuesIn(kHelpOpeners), NameOf<HelpOpener>);

struct HelpCloser {
  const char* name;
  std::string input;
};
void PrintTo(const HelpCloser& c, std::ostream* os) { *os << c.name; }
struct HelpBoxClose : Coldcalc, ::testing::WithParamInterface<HelpCloser> {};

TEST_P(HelpBoxClose, ClosesTheBoxAndTheFormIsBack) {
  s.type("\x1bh");
  ASSERT_TRUE(s.untilShows("Exit"));
  s.type("h");
  ASSERT_TRUE(s.untilShows(kHelpLines[0]));
  int ok_row = s.screen().rowOf("[ OK ]");
  ASSERT_GT(ok_row, 0);
  s.type(GetParam().input == "click" ? Click(ok_row, 40) : GetParam().input);
  ASSERT_TRUE(s.untilStartupScreen()) << Differences(s.screen().lines(), StartupSnapshot());
  EXPECT_TRUE(s.running());
  s.type("\x1b");
  ExpectNormalEnd(s);
}

const HelpCloser kHelpClosers[] = {{"Esc", "\x1b"}, {"Space", " "}, {"ClickOnOk", "click"}};
INSTANTIATE_TEST_SUITE_P(E2e, HelpBoxClose, ::testing::ValuesIn(kHelpClosers), NameOf<HelpCloser>);

// --- Every way out. ------------------------------------------------------------

struct WayOut {
  const char* name;
  std::vector<std::string> steps;
  std::vector<const char*> then_shows;
};
void PrintTo(const WayOut& c, std::ostream* os) { *os << c.name; }
struct WaysOut : Coldcalc, ::testing::WithParamInterface<WayOut> {};

TEST_P(WaysOut, EndWithStatusZeroAndTheTerminalGivenBack) {
  const WayOut& p = GetParam();
  for (std::size_t i = 0; i < p.steps.size(); ++i) {
    s.type(p.steps[i]);
    if (i < p.then_shows.size()) {
      ASSERT_TRUE(s.untilShows(p.then_shows[i]));
    }
  }
  ExpectNormalEnd(s);
}

const WayOut kWaysOut[] = {
    {"CancelClicked", {Click(kCancelRow, kCancelCol)}, {}},
    {"Enter", {"\r"}, {}},
    {"EnterOnTheSpeedBar", {"\t\t\r"}, {}},
    {"Esc", {"\x1b"}, {}},
    {"SpaceOnCancel", {"\x1b[Z "}, {}},
    {"HelpExitByKeys", {"\x1bh", "x"}, {"Exit"}},
    {"HelpExitByMouse", {Click(kMenuTitleRow, kMenuTitleCol), Click(kExitItemRow, kMenuItemCol)}, {"Exit"}},
    {"AltF4", {"\x1b[1;3S"}, {}},
    {"ControlMenuCloseByKeys", {"\x1b ", "c"}, {"Alt+F4"}},
    {"ControlMenuCloseByMouse", {Click(kTitleRow, kControlMenuBoxCol), Click(kCloseItemRow, kMenuItemCol)}, {"Alt+F4"}},
};
INSTANTIATE_TEST_SUITE_P(E2e, WaysOut, ::testing::ValuesIn(kWaysOut), NameOf<WayOut>);

// --- Break keys and signals. ---------------------------------------------------

TEST_F(Coldcalc, BreakKeysDoNothing) {
  // Ctrl+C, Ctrl+\ and Ctrl+Z, then a key whose effect shows that they have
  // been read.
  s.type("\x03\x1c\x1a\x1b[B");
  ASSERT_TRUE(s.untilReads(kSpeedReadout, " 8 KPH"));
  EXPECT_TRUE(s.running());
  EXPECT_FALSE(s.waitStopped(0ms)) << "stopped";
  s.type("\x1b[A");
  ASSERT_TRUE(s.untilStartupScreen()) << Differences(s.screen().lines(), StartupSnapshot());
  s.type("\x1b");
  ExpectNormalEnd(s);
}

struct Ending : Coldcalc, ::testing::WithParamInterface<int> {};

TEST_P(Ending, SignalEndsItWithTheTerminalGivenBack) {
  int sig = GetParam();
  ASSERT_EQ(::kill(s.pid(), sig), 0);
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE((WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + sig) ||
              (WIFSIGNALED(*status) && WTERMSIG(*status) == sig))
      << "status " << *status;
  ExpectTerminalGivenBack(s);
}
INSTANTIATE_TEST_SUITE_P(E2e, Ending, ::testing::Values(SIGTERM, SIGHUP), SignalName);

TEST_F(Coldcalc, HangUpEndsItWithinASecond) {
  s.pty().closeMaster();
  EXPECT_TRUE(s.waitExit(1s).has_value()) << "still running a second after the hang-up";
}

// Stopped by SIGSTOP, which it cannot see, and continued, it draws the
// whole screen again. (SIGTSTP stops it only under job control, which a
// session of its own lacks; terminal_robustness_test stops it from a
// job-control shell.)
struct Stop : Coldcalc, ::testing::WithParamInterface<int> {};

TEST_P(Stop, ContinuedItRedraws) {
  int sig = GetParam();
  ASSERT_EQ(::kill(s.pid(), sig), 0);
  ASSERT_TRUE(s.waitStopped(5s)) << "did not stop";
  s.screen().wipe();
  ASSERT_EQ(::kill(s.pid(), SIGCONT), 0);
  ASSERT_TRUE(s.untilStartupScreen()) << Differences(s.screen().lines(), StartupSnapshot());
  EXPECT_FALSE(s.screen().cursorVisible());
  EXPECT_NE(s.screen().mouseMode(), VTERM_PROP_MOUSE_NONE);
  EXPECT_TRUE(s.screen().privateMode(2004));
  // And it still answers.
  s.type("\x1b[B");
  EXPECT_TRUE(s.untilReads(kSpeedReadout, " 8 KPH"));
  s.type("\x1b");
  ExpectNormalEnd(s);
}
INSTANTIATE_TEST_SUITE_P(E2e, Stop, ::testing::Values(SIGSTOP), SignalName);

// --- Resizes. --------------------------------------------------------------------

// The start-up screen on a terminal of any size: the form where it was,
// clipped at the edges, and desktop beyond the 80x25 cells; on a terminal
// too small for the whole form, the top row says what it needs.
bool ShowsStartupAtAnySize(const VtermScreen& vt) {
  static const std::vector<std::u32string> want = [] {
    std::vector<std::string> snap = StartupSnapshot();
    VtermScreen decoded(80, 25);
    std::vector<std::u32string> cells;
    for (std::size_t row = 0; row < snap.size(); ++row) {
      decoded.feed("\x1b[" + std::to_string(row + 1) + "H" + snap[row]);
      std::u32string line;
      for (int col = 0; col < 80; ++col) line += decoded.codePoint(static_cast<int>(row), col);
      cells.push_back(line);
    }
    return cells;
  }();
  const bool fits = vt.cols() >= 78 && vt.rows() >= 22;
  const std::u32string note = vt.cols() >= 59 ? U"Window needs 78x22: Alt+Space to Move/Maximize, Esc: Cancel"
                                              : U"Needs 78x22: Alt+Space menu, Esc: Cancel";
  for (int row = 0; row < vt.rows(); ++row) {
    for (int col = 0; col < vt.cols(); ++col) {
      bool in_snapshot = row < 25 && col < 80;
      char32_t expected = in_snapshot ? want[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)] : U'\u2591';
      if (!fits && row == 0 && static_cast<std::size_t>(col) < note.size())
        expected = note[static_cast<std::size_t>(col)];
      if (vt.codePoint(row, col) != expected) return false;
    }
  }
  return true;
}

TEST_F(Coldcalc, ResizedLargerSmallerAndBack) {
  // Down to one cell, where only the program going on and drawing again is
  // asked for; at the other sizes the form stays where it was.
  struct Resize {
    int cols, rows;
    bool form_in_place;
  };
  for (Resize r : {Resize{120, 40, true}, Resize{40, 10, true}, Resize{1, 1, false}, Resize{80, 25, true}}) {
    // Each resize draws the whole screen again: wait for that before looking.
    std::size_t from = s.mark();
    s.resize(r.cols, r.rows);
    ASSERT_TRUE(s.until([&] { return s.mark() > from && (!r.form_in_place || ShowsStartupAtAnySize(s.screen())); }))
        << r.cols << "x" << r.rows;
    ASSERT_TRUE(s.running());
  }
  ASSERT_TRUE(s.untilStartupScreen()) << Differences(s.screen().lines(), StartupSnapshot());
  // Still answering, in the right places.
  s.type(Click(9, 40));
  EXPECT_TRUE(s.untilReads(kTempReadout, " 10 \u00B0C"));
  s.type("\x1b");
  ExpectNormalEnd(s);
}

// --- Noise and a large paste. ------------------------------------------------

// Random bytes, keys and SGR mouse reports from a fixed seed. Nothing in it
// can end the program or move the form: no Enter, Space or lone ESC, and
// no press on Cancel, the menu bar or the form's title bar and border.
std::vector<std::string> Noise(unsigned seed, int count) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const char* const keys[] = {"\t",      "\x1b[Z", "\x1b[A", "\x1b[B", "\x1b[C",    "\x1b[D", "\x1b[5~",
                              "\x1b[6~", "\x1b[H", "\x1b[F", "\x1bOA", "\x1b[1;5C", "\x0c"};
  const int buttons[] = {0, 1, 2, 32, 34, 64, 65};
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) {
    switch (pick(0, 2)) {
      case 0: {
        std::string bytes;
        for (int n = pick(1, 8); n > 0; --n) {
          char c = static_cast<char>(pick(0, 255));
          if (c == '\r' || c == '\n' || c == ' ' || c == '\x1b') c = 'a';
          bytes += c;
        }
        out.push_back(bytes);
        break;
      }
      case 1: out.emplace_back(keys[pick(0, static_cast<int>(std::size(keys)) - 1)]); break;
      default: {
        int row = pick(0, 24), col = pick(0, 79);
        bool on_form = row >= 2 && row <= 21 && col >= 3 && col <= 77;
        bool unsafe = on_form && (row <= 3 || row == 21 || col == 3 || col == 77 ||
                                  (row >= 18 && row <= 20 && col >= 52 && col <= 63));
        if (unsafe) row = pick(4, 17), col = pick(4, 76);
        int button = buttons[pick(0, static_cast<int>(std::size(buttons)) - 1)];
        out.push_back(pick(0, 1) == 0 ? Press(row, col, button) : Release(row, col));
        break;
      }
    }
  }
  return out;
}

// Reads the readouts and checks that they agree with the unit markers and
// with each other (the index computed here from the two settings).
void ExpectConsistent(Session& s) {
  static const std::regex speed_re("^(-?\\d+|\\s\\d+) (MPH|KPH)$");
  static const std::regex temp_re("^(-?\\d+|\\s\\d+) \u00B0(F|C)$");
  static const std::regex index_re("^WindChill Index is (-?\\d+|\\s\\d+) \u00B0(F|C)$");
  std::smatch sm, tm, im;
  std::string speed = s.read(kSpeedReadout), temp = s.read(kTempReadout), index = s.read(kIndexReadout);
  ASSERT_TRUE(std::regex_match(speed, sm, speed_re)) << speed;
  ASSERT_TRUE(std::regex_match(temp, tm, temp_re)) << temp;
  ASSERT_TRUE(std::regex_match(index, im, index_re)) << index;
  bool kph = sm[2] == "KPH", celsius = tm[2] == "C";
  EXPECT_EQ(s.screen().codePoint(kph ? 9 : 7, 7), U'\u2022');
  EXPECT_EQ(s.screen().codePoint(kph ? 7 : 9, 7), U' ');
  EXPECT_EQ(s.screen().codePoint(celsius ? 9 : 7, 39), U'\u2022');
  EXPECT_EQ(s.screen().codePoint(celsius ? 7 : 9, 39), U' ');
  EXPECT_EQ(im[2], tm[2]) << "index and temperature in different units";
  int v = std::stoi(sm[1]), t = std::stoi(tm[1]);
  EXPECT_GE(v, kph ? 8 : 5);
  EXPECT_LE(v, kph ? 80 : 50);
  EXPECT_GE(t, celsius ? -45 : -50);
  EXPECT_LE(t, celsius ? 32 : 90);
  float mph = kph ? calc::KphToMph(static_cast<float>(v)) : static_cast<float>(v);
  float fahrenheit = celsius ? calc::CelsiusToFahrenheit(static_cast<float>(t)) : static_cast<float>(t);
  float w = calc::ChillIndex(mph, fahrenheit);
  if (celsius) w = calc::FahrenheitToCelsius(w);
  EXPECT_EQ(std::stoi(im[1]), calc::RoundToInteger(w)) << speed << " / " << temp << " / " << index;
}

TEST_F(Coldcalc, NoiseAndALargePasteLeaveItRunningAndTheScreenRight) {
  for (const std::string& bytes : Noise(20240601u, 3000)) s.type(bytes);
  std::mt19937 rng(7);
  std::string paste = "\x1b[200~";
  for (int i = 0; i < 100 * 1024; ++i) {
    char c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng));
    paste += c == '\x1b' ? '\r' : c;
  }
  paste += "\x1b[201~";
  s.type(paste);
  // The help box opened and closed with the mouse shows that everything
  // before it has been handled (the noise cannot open the menu). A click
  // read in the same burst as the paste's end is the paste's, so the menu is
  // clicked until a click comes after a pause.
  bool menu = false;
  s.reportTimeouts(false);
  for (int i = 0; i < 5 && !menu; ++i) {
    s.type(Click(kMenuTitleRow, kMenuTitleCol));
    menu = s.untilShows("Exit", 3s);
  }
  s.reportTimeouts(true);
  ASSERT_TRUE(menu) << s.screen().text();
  s.type(Click(kHelpItemRow, kMenuItemCol));
  ASSERT_TRUE(s.untilShows(kHelpLines[0]));
  s.type("\x1b");
  ASSERT_TRUE(s.untilGone(kHelpLines[0]));
  ASSERT_TRUE(s.running());
  s.screen().wipe();
  s.type("\x0c");
  const std::vector<std::string> snap = StartupSnapshot();
  ASSERT_TRUE(s.until([&] { return s.screen().lines()[0] == snap[0] && s.screen().lines()[24] == snap[24]; }));
  s.drain(200ms);
  // Everything but the markers, the thumbs and the readouts as at start-up.
  std::vector<std::string> got = s.screen().lines();
  for (int row : {0, 1, 2, 3, 4, 5, 6, 8, 10, 12, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24})
    EXPECT_EQ(got[static_cast<std::size_t>(row)], snap[static_cast<std::size_t>(row)]) << "row " << row;
  ExpectConsistent(s);
  s.type("\x1b");
  ExpectNormalEnd(s);
}

// --- The run-time error report. ----------------------------------------------

// The fixture's report: the address is segment 1 (its only procedure) and
// the source line of the failing statement, as four hex digits.
std::string ReportLine() {
  std::ifstream in(FIXTURE_SOURCE);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find("void Fail_Click() {") != std::string::npos) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(n));
      return "Invalid property value in module FIXTURE at address 0001:" + std::string(buf);
    }
  }
  return "no Fail_Click in " FIXTURE_SOURCE;
}

TEST(ErrorReportOnTheTerminal, UnderTheFormWithThePromptAndOneKeyEndsIt) {
  Session s(FIXTURE_PATH);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.untilShows("Fixture"));
  int form_bottom = -1;
  ASSERT_TRUE(s.until([&] {
    form_bottom = s.screen().rowOf("\u2514");
    return form_bottom > 0 && s.screen().contains("Fail");
  }));
  std::size_t from = s.mark();
  s.type("\r");
  ASSERT_TRUE(s.untilShows("Press any key to return to system"));
  // On its own line, before the prompt, and the screen is not cleared.
  const std::string report = "\r\n" + ReportLine() + "\r\n";
  std::string after_error = s.since(from);
  EXPECT_NE(after_error.find(report), std::string::npos) << support::Visible(after_error);
  EXPECT_LT(after_error.find(report), after_error.find("Press any key to return to system"));
  EXPECT_EQ(after_error.find("\x1b[2J"), std::string::npos) << "the screen was cleared";
  // The report line, written over the desktop from the left edge.
  const std::regex report_re("^" + ReportLine() + "(?![0-9A-F])");
  int report_row = -1;
  for (int row = 0; row < s.screen().rows(); ++row)
    if (std::regex_search(s.screen().line(row), report_re)) report_row = row;
  ASSERT_GT(report_row, form_bottom) << s.screen().text();
  EXPECT_GT(s.screen().rowOf("Press any key to return to system"), report_row);
  EXPECT_EQ(s.screen().rowOf("Fixture"), 1) << "the form left the screen";
  EXPECT_TRUE(s.screen().contains("Fail"));
  // It waits for a key: one typed during its short pause is discarded, so
  // one is typed at a time until one ends it.
  s.drain(300ms);
  ASSERT_TRUE(s.running()) << "did not wait for a key";
  std::optional<int> status;
  for (int attempt = 0; attempt < 10 && !status; ++attempt) {
    s.type("q");
    status = s.waitExit(500ms);
  }
  ASSERT_TRUE(status.has_value()) << "no key ended it";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  EXPECT_EQ(s.notGivenBack(), "");
  EXPECT_EQ(s.screen().rowOf("Fixture"), 1) << "the screen was cleared";
}

TEST(ErrorReportToAFile, WithStandardOutputInAFileTheReportGoesThereAndNothingWaits) {
  support::TempFile file("coldcalc-report");
  ASSERT_FALSE(file.path().empty());
  support::PtyOptions options;  // the pty's own settings
  options.stdout_path = file.path().c_str();
  support::TerminalSession s;
  ASSERT_TRUE(s.startShown(FIXTURE_PATH, "Fixture", options));
  s.drain(100ms);
  s.type("\r");
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "waited for a key with standard output redirected";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  EXPECT_EQ(file.contents(), "\r\n" + ReportLine() + "\r\n");
  EXPECT_EQ(s.output().find("Press any key"), std::string::npos);
  EXPECT_EQ(s.notGivenBack(), "");
}

// --- Without a terminal. -------------------------------------------------------

// The program says so on standard error, writes nothing to standard output
// and ends with a non-zero status.
TEST(NoTerminal, SaysSoAndEndsWithoutTouchingAnything) {
  int out[2], err[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(err), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setsid();  // a new session has no controlling terminal
    int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    execl(PROGRAM_PATH, PROGRAM_PATH, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  close(err[1]);
  auto slurp = [](int fd) {
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
  };
  std::string stdout_text = slurp(out[0]);
  std::string stderr_text = slurp(err[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 0);
  EXPECT_EQ(stdout_text, "");
  EXPECT_NE(stderr_text.find("coldcalc: "), std::string::npos) << stderr_text;
}

}  // namespace
