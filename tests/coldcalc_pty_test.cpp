// The real program in a pseudo-terminal: it starts, draws, and every way out
// leaves the terminal exactly as it found it.
#include <gtest/gtest.h>

#include "pty_session.h"

namespace {

using namespace std::chrono_literals;

// Drives the built program through a pseudo-terminal for the tests below. SetUp starts it on an
// 80x25 screen and waits for its first frame, so a test's keys reach a program that is already
// drawing. A test then marks the output position, types one way out, and hands the mark to
// ExpectNormalEnd, which checks exit status, terminal modes and the closing escape sequences. The
// last test forks the program itself, since it needs a child with no terminal.
struct Program : ::testing::Test {
  PtySession pty;
  termios before{};

  void SetUp() override {
    termios modes = CookedModes();
    ASSERT_TRUE(pty.start(PROGRAM_PATH, 80, 25, &modes));
    before = pty.modes();
    ASSERT_TRUE(pty.readUntilContains("Wind Chill Index")) << "no first frame";
    ASSERT_TRUE(pty.readUntilContains("48")) << "no readouts";
    // Takes in the rest of the first frame, so a later mark falls after the startup output.
    pty.drain(100ms);
  }

  // Only output after `from` is searched, so sequences sent at startup cannot satisfy the checks;
  // passing 0 searches everything.
  void ExpectNormalEnd(std::size_t from) {
    auto status = pty.waitExit(5s);
    ASSERT_TRUE(status.has_value()) << "still running";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(SameModes(before, pty.modes())) << "terminal settings not restored";
    std::string tail = pty.since(from);
    EXPECT_NE(tail.find("\x1b[2J"), std::string::npos) << "screen not cleared";
    EXPECT_NE(tail.find("\x1b[H"), std::string::npos) << "cursor not home";
    EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << "cursor not shown";
    EXPECT_NE(tail.find("\x1b[?1000l"), std::string::npos) << "mouse reporting left on";
    EXPECT_NE(tail.find("\x1b[?2004l"), std::string::npos) << "bracketed paste left on";
  }
};

TEST_F(Program, StartsWithTheModesItNeedsAndNeverAllMotion) {
  const std::string& out = pty.output();
  for (const char* mode : {"\x1b[?25l", "\x1b[?1000h", "\x1b[?1002h", "\x1b[?1006h", "\x1b[?2004h"})
    EXPECT_NE(out.find(mode), std::string::npos) << mode + 1;
  EXPECT_EQ(out.find("\x1b[?1003h"), std::string::npos);
  pty.type("\x1b");
  ExpectNormalEnd(0);
}

TEST_F(Program, EscEndsIt) {
  auto from = pty.mark();
  pty.type("\x1b");
  ExpectNormalEnd(from);
}

TEST_F(Program, EnterEndsIt) {
  auto from = pty.mark();
  pty.type("\r");
  ExpectNormalEnd(from);
}

TEST_F(Program, HelpExitEndsIt) {
  auto from = pty.mark();
  pty.type("\x1bh");  // Alt+H opens the menu
  pty.drain(100ms);
  pty.type("x");      // Exit
  ExpectNormalEnd(from);
}

TEST_F(Program, CancelClickedWithTheMouseEndsIt) {
  auto from = pty.mark();
  // "Cancel" sits on screen row 19, columns 52-63 (1-based: row 20, column 58).
  pty.type("\x1b[<0;58;20M");
  // The final letter tells the two reports apart: M is the press, m the release.
  pty.type("\x1b[<0;58;20m");
  ExpectNormalEnd(from);
}

TEST_F(Program, BreakKeysDoNotStopIt) {
  pty.type("\x03\x1c\x1a");
  pty.drain(300ms);
  EXPECT_TRUE(pty.running());
  auto from = pty.mark();
  pty.type("\x1b");
  ExpectNormalEnd(from);
}

// Without a controlling terminal the program says so on standard error,
// writes nothing to standard output and ends with a non-zero status.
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
    // Reached only if execl fails; the missing "coldcalc: " message then fails the test, though
    // 127 is non-zero.
    _exit(127);
  }
  // While the parent holds a write end open, slurp never sees end of file and blocks forever.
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
