// SPDX-License-Identifier: MIT
// The input decoder's waits seen from outside: the built program in a
// pseudo-terminal, typed into with pauses, its screen read through a
// terminal emulator. An arrow split by a slow link is still an arrow; no
// paste or string introducer keeps Esc and Enter from being answered.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/pty_session.h"
#include "support/text.h"
#include "support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using support::CookedModes;
using support::PtySession;
using support::SameModes;
using support::TrimRight;
using support::VtermScreen;

// The speed readout on the 80x25 screen.
constexpr int kSpeedRow = 13, kSpeedCol = 11, kSpeedWidth = 14;

class Session {
 public:
  Session() : vt_(80, 25) {
    termios modes = CookedModes();
    started_ = pty.start(PROGRAM_PATH, 80, 25, &modes);
  }

  bool started() const { return started_; }

  std::string speed() const { return TrimRight(vt_.cells(kSpeedRow, kSpeedCol, kSpeedWidth)); }

  bool untilSpeed(const std::string& text, std::chrono::milliseconds limit = 10s) {
    return pty.readUntil(
        [&](const std::string& out) {
          vt_.catchUp(out);
          return speed() == text;
        },
        limit);
  }

  // Ended by itself with status 0, the terminal's settings given back: all
  // of them as the pty had them before the program started.
  void expectNormalEnd() {
    auto status = pty.waitExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    const termios want = CookedModes(), got = pty.modes();
    EXPECT_EQ(got.c_iflag, want.c_iflag);
    EXPECT_EQ(got.c_oflag, want.c_oflag);
    EXPECT_EQ(got.c_lflag, want.c_lflag);
    EXPECT_EQ(got.c_cc[VMIN], want.c_cc[VMIN]);
    EXPECT_TRUE(SameModes(pty.initialModes(), got)) << "terminal settings not given back";
  }

  // Still running after `d` of reading its output.
  bool stillRunningAfter(std::chrono::milliseconds d) {
    pty.drain(d);
    return pty.running();
  }

  PtySession pty;

 private:
  VtermScreen vt_;
  bool started_ = false;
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
    s.pty.type("\t\t");  // the focus to the speed bar
    s.pty.drain(200ms);
    const auto sent = Clock::now();
    s.pty.type("\x1b");
    std::this_thread::sleep_for(kSplit);
    s.pty.type("[C");
    if (Clock::now() - sent >= kWait - 1ms) continue;
    EXPECT_TRUE(s.untilSpeed(" 6 MPH")) << s.speed();
    EXPECT_TRUE(s.stillRunningAfter(300ms)) << "the split arrow ended the program";
    s.pty.type("\x1b");
    s.expectNormalEnd();
    return;
  }
  GTEST_SKIP() << "no try kept the pause under " << kWait.count() << " ms";
}

// A paste whose end marker never comes: Esc still ends the program.
TEST_F(DecoderE2e, AnUnterminatedPasteThenEscEndsIt) {
  s.pty.type("\x1b[200~some text\r\t");
  ASSERT_TRUE(s.stillRunningAfter(300ms)) << "the pasted CR was taken as Enter";
  s.pty.type("\x1b");
  s.expectNormalEnd();
}

// A paste carrying its own end marker and a CR ends nothing; Enter typed
// after a pause ends it.
TEST_F(DecoderE2e, APastedEndMarkerAndCrEndNothing) {
  s.pty.type("\x1b[200~text\x1b[201~\r\x1b[201~");
  ASSERT_TRUE(s.stillRunningAfter(500ms)) << "the CR after the inner end marker was taken as Enter";
  s.pty.type("\r");
  s.expectNormalEnd();
}

// Alt+Shift+P then Enter: the Enter is not swallowed as part of a terminal
// string, and ends the program.
TEST_F(DecoderE2e, AltShiftPThenEnterIsEnter) {
  s.pty.type("\x1bP\r");
  s.expectNormalEnd();
}

}  // namespace
