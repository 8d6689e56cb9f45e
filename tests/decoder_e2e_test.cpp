// SPDX-License-Identifier: MIT
// The input decoder's waits seen from outside: the built program in a
// pseudo-terminal, typed into with pauses, its screen read through a
// terminal emulator. An arrow split by a slow link is still an arrow; no
// paste or string introducer keeps Esc and Enter from being answered; a
// lone Esc is answered soon after its short wait.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "support/terminal_session.h"
#include "support/text.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::CookedModes;
using support::TrimRight;

// The speed readout on the 80x25 screen.
constexpr int kSpeedRow = 13, kSpeedCol = 11, kSpeedWidth = 14;
// The menu bar's title and the help box's first line.
constexpr int kMenuTitleRow = 3, kMenuTitleCol = 6;
constexpr const char* kHelpLine = "Use the scroll bars to select wind";

class Session : public support::TerminalSession {
 public:
  Session() : TerminalSession(PROGRAM_PATH) {}

  std::string speed() { return TrimRight(screen().cells(kSpeedRow, kSpeedCol, kSpeedWidth)); }

  bool untilSpeed(const std::string& text, std::chrono::milliseconds limit = 10s) {
    return until([&] { return speed() == text; }, limit, "the speed readout to read '" + text + "'");
  }

  // Ended by itself with status 0, the terminal's settings given back: all
  // of them as the pty had them before the program started.
  void expectNormalEnd() {
    auto status = waitExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const termios want = CookedModes(), got = modes();
    EXPECT_EQ(got.c_iflag, want.c_iflag);
    EXPECT_EQ(got.c_oflag, want.c_oflag);
    EXPECT_EQ(got.c_lflag, want.c_lflag);
    EXPECT_EQ(got.c_cc[VMIN], want.c_cc[VMIN]);
    EXPECT_EQ(notGivenBack(), "");
  }

  // Still running after `d` of reading its output.
  bool stillRunningAfter(std::chrono::milliseconds d) {
    drain(d);
    return running();
  }
};

struct DecoderE2e : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.untilSpeed(" 5 MPH")) << s.speed();
  }
  Session s;
};

// Right on the speed bar, its ESC sent 45 ms before the rest; the rest of a
// sequence is waited for 50 ms. The pause is the test's own sleep, which a
// loaded machine may stretch past that; a try whose pause came out too long
// is not counted, and another session tries again.
TEST(DecoderE2eSlowLink, AnArrowSplitBy45MsMovesTheBarAndDoesNotEndIt) {
  constexpr auto kSplit = 45ms;
  constexpr auto kWait = 50ms;
  for (int attempt = 0; attempt < 5; ++attempt) {
    Session s;
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.untilSpeed(" 5 MPH")) << s.speed();
    s.type("\t\t");  // the focus to the speed bar
    s.drain(200ms);
    const auto sent = Clock::now();
    s.type("\x1b");
    std::this_thread::sleep_for(kSplit);
    s.type("[C");
    if (Clock::now() - sent >= kWait - 1ms) continue;
    EXPECT_TRUE(s.untilSpeed(" 6 MPH")) << s.speed();
    EXPECT_TRUE(s.stillRunningAfter(300ms)) << "the split arrow ended the program";
    s.type("\x1b");
    s.expectNormalEnd();
    return;
  }
  GTEST_SKIP() << "no try kept the pause under " << kWait.count() << " ms";
}

// A paste whose end marker never comes: Esc still ends the program.
TEST_F(DecoderE2e, AnUnterminatedPasteThenEscEndsIt) {
  s.type("\x1b[200~some text\r\t");
  ASSERT_TRUE(s.stillRunningAfter(300ms)) << "the pasted CR was taken as Enter";
  s.type("\x1b");
  s.expectNormalEnd();
}

// A paste carrying its own end marker and a CR ends nothing; Enter typed
// after a pause ends it.
TEST_F(DecoderE2e, APastedEndMarkerAndCrEndNothing) {
  s.type("\x1b[200~text\x1b[201~\r\x1b[201~");
  ASSERT_TRUE(s.stillRunningAfter(500ms)) << "the CR after the inner end marker was taken as Enter";
  s.type("\r");
  s.expectNormalEnd();
}

// Alt+Shift+P then Enter: the Enter is not swallowed as part of a terminal
// string, and ends the program.
TEST_F(DecoderE2e, AltShiftPThenEnterIsEnter) {
  s.type("\x1bP\r");
  s.expectNormalEnd();
}

// A lone Esc is the Esc key once the decoder has waited 50 ms for more;
// what it does shows within 100 ms of the key, where it ends the program,
// leaves the menu bar or closes the help box. A loaded machine can only
// make an answer later, so the quickest of a few tries counts.
struct LoneEsc {
  const char* name;
  std::string before;                      // typed first
  std::function<bool(Session&)> ready;     // `before` has been handled
  std::function<bool(Session&)> answered;  // and so has the Esc
  bool ends;                               // the Esc ends the program
};
void PrintTo(const LoneEsc& c, std::ostream* os) { *os << c.name; }
struct EscAnswer : ::testing::TestWithParam<LoneEsc> {};

bool MenuTitleLit(Session& s) { return s.screen().bg(kMenuTitleRow, kMenuTitleCol) == 0; }

TEST_P(EscAnswer, Within100MsOfTheKey) {
  constexpr auto kBound = 100ms;
  const LoneEsc& c = GetParam();
  auto best = Clock::duration::max();
  for (int attempt = 0; attempt < 5 && best >= kBound; ++attempt) {
    Session s;
    ASSERT_TRUE(s.started());
    ASSERT_TRUE(s.untilSpeed(" 5 MPH")) << s.speed();
    s.type(c.before);
    ASSERT_TRUE(s.until([&] { return c.ready(s); }, 10s, "the screen before the Esc"));
    ASSERT_TRUE(s.untilQuiet(100ms));
    const auto sent = Clock::now();
    s.type("\x1b");
    ASSERT_TRUE(s.until([&] { return c.answered(s); }, 5s, "the Esc's answer"));
    // The bytes that showed it arrived in the last read.
    best = std::min(best, s.pty().lastArrival() - sent);
    if (!c.ends) {
      ASSERT_TRUE(s.running()) << "the Esc ended the program";
      s.type("\x1b");
    }
    s.expectNormalEnd();
  }
  EXPECT_LT(best, kBound) << "quickest answer after "
                          << std::chrono::duration_cast<std::chrono::milliseconds>(best).count() << " ms";
}

const LoneEsc kLoneEscs[] = {
    {"OnTheFormEndsIt", "", [](Session&) { return true; },
     [](Session& s) { return !s.screen().contains("Wind Chill Index"); }, true},
    {"LeavesTheMenuBarSelectedByF10", "\x1b[21~", MenuTitleLit, [](Session& s) { return !MenuTitleLit(s); }, false},
    {"ClosesTheHelpBox", "\x1bhh", [](Session& s) { return s.screen().contains(kHelpLine); },
     [](Session& s) { return !s.screen().contains(kHelpLine); }, false},
};
INSTANTIATE_TEST_SUITE_P(DecoderE2e, EscAnswer, ::testing::ValuesIn(kLoneEscs),
                         [](const ::testing::TestParamInfo<LoneEsc>& c) { return std::string(c.param.name); });

}  // namespace
