// Tests of the terminal backend through tty_fixture run in a
// pseudo-terminal: what it sends to take the terminal over and to give it
// back, that every way out leaves the terminal's settings exactly as they
// were, and how it answers break keys, signals, a hang-up and a resize.
//
// Every wait is bounded; a child still running when a test ends is killed.
#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/tty.h"
#include "support/pty_session.h"
#include "support/text.h"

namespace {

using namespace std::chrono_literals;
using support::PtySession;
using support::SameModes;
using support::Visible;

// tty_fixture in a pseudo-terminal of 80x25, with standard input from
// /dev/null so that only the controlling terminal can reach it, and its log
// in a temporary file.
class FixtureInPty {
 public:
  FixtureInPty() : log_("tty_test_log") {
    support::PtyOptions options;
    options.stdin_null = true;
    options.args = {log_.path()};
    EXPECT_TRUE(pty.start(PROGRAM_PATH, options)) << std::strerror(errno);
  }

  PtySession pty;

  pid_t pid() const { return pty.pid(); }
  const termios& before() const { return pty.initialModes(); }
  const std::string& output() const { return pty.output(); }
  void send(const std::string& bytes) { pty.type(bytes); }
  std::string log() const { return log_.contents(); }

  // Keeps reading until `done` holds; false when it does not in time.
  bool until(const std::function<bool()>& done) {
    return pty.readUntil([&](const std::string&) { return done(); });
  }
  bool logHas(const std::string& line) {
    return until([&] { return log().find(line + "\n") != std::string::npos; });
  }

  // The first frame is out, up to its bottom-right cell: the terminal has
  // been taken over.
  bool ready() {
    return until([&] {
      return log().find("ready 80x25\n") != std::string::npos &&
             output().find("\x1b[92;45m\xe2\x94\x98") != std::string::npos;
    });
  }

 private:
  support::TempFile log_;
};

const char* const kTakeOver[] = {"\x1b[?25l", "\x1b[?1000h", "\x1b[?1002h", "\x1b[?1006h", "\x1b[?2004h"};
const char* const kGiveBack[] = {"\x1b[?25h", "\x1b[0 q", "\x1b[?1000l", "\x1b[?1002l", "\x1b[?1006l",
                                 "\x1b[?2004l", "\x1b[0m"};

TEST(TtyBackend, OpenWithoutATerminalFailsWithAReason) {
  EXPECT_EXIT(
      {
        ::setsid();  // no controlling terminal any more
        std::string error;
        auto backend = forms::TtyBackend::Open(error);
        std::fprintf(stderr, "%s\n", error.c_str());
        std::_Exit(backend == nullptr && !error.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "/dev/tty");
}

TEST(TtyBackend, EveryWayOutGivesTheTerminalBack) {
  struct Case {
    const char* name;
    std::function<void(FixtureInPty&)> action;
    bool by_signal;  // else exited
    int code;        // exit status or signal
    std::vector<std::string> after;      // sent after the first frame
    std::vector<std::string> not_after;  // never sent after it
  };
  auto key = [](std::string bytes) { return [bytes](FixtureInPty& f) { f.send(bytes); }; };
  auto signal = [](int sig) { return [sig](FixtureInPty& f) { ::kill(f.pid(), sig); }; };
  const Case cases[] = {
      {"Esc: normal end", key("\x1b"), false, 0, {"\x1b[0m\x1b[2J\x1b[H"}, {}},
      {"after a run-time error", key("x"), false, 255, {"\x1b[6;1HREPORT\r\n"}, {"\x1b[2J"}},
      {"SIGTERM", signal(SIGTERM), false, 128 + SIGTERM, {"\x1b[2J\x1b[H"}, {}},
      {"SIGHUP without a hang-up", signal(SIGHUP), false, 128 + SIGHUP, {"\x1b[2J\x1b[H"}, {}},
      {"SIGQUIT", signal(SIGQUIT), false, 128 + SIGQUIT, {"\x1b[2J\x1b[H"}, {}},
      {"after a run-time error, waiting for a key",
       [](FixtureInPty& f) {
         f.send("w");
         ASSERT_TRUE(f.until([&] { return f.output().find("PRESS\r\n") != std::string::npos; }));
         // Keys typed during the pause before the wait are discarded, so
         // press one now and then until one is taken.
         for (int tries = 0; tries < 50; ++tries) {
           f.send("\x1b[A");  // one key, three bytes
           if (f.pty.waitExit(200ms)) return;
         }
       },
       false, 255, {"\x1b[6;1HPRESS\r\n"}, {"\x1b[2J"}},
      {"fatal signal", key("s"), true, SIGSEGV, {}, {"\x1b[2J"}},
      {"stack overflow", key("o"), true, SIGSEGV, {}, {"\x1b[2J"}},
      {"exception nothing catches", key("t"), true, SIGABRT, {}, {"\x1b[2J"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInPty f;
    ASSERT_TRUE(f.ready()) << Visible(f.output());
    const std::size_t frame_end = f.output().size();
    std::string head = f.output();
    for (const char* seq : kTakeOver) EXPECT_NE(head.find(seq), std::string::npos) << Visible(seq);
    EXPECT_NE(head.find("TTYFIXTURE"), std::string::npos);

    c.action(f);
    std::optional<int> status = f.pty.waitExit();
    ASSERT_TRUE(status.has_value()) << "still running";
    if (c.by_signal) {
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.code) << "status " << *status;
    } else {
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.code) << "status " << *status;
    }
    std::string tail = f.output().substr(frame_end);
    for (const char* seq : kGiveBack) EXPECT_NE(tail.find(seq), std::string::npos) << Visible(seq);
    for (const std::string& seq : c.after) EXPECT_NE(tail.find(seq), std::string::npos) << Visible(seq);
    for (const std::string& seq : c.not_after) EXPECT_EQ(tail.find(seq), std::string::npos) << Visible(seq);
    EXPECT_EQ(f.output().find("\x1b[?1003h"), std::string::npos) << "all-motion mouse reports";
    EXPECT_TRUE(SameModes(f.pty.modes(), f.before())) << "termios not as found";
  }
}

TEST(TtyBackend, BreakKeysAndSigintDoNotStopIt) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  ::kill(f.pid(), SIGINT);
  f.send("\x03\x1c\x1a\x13\x11");  // Ctrl+C, Ctrl+\, Ctrl+Z, Ctrl+S, Ctrl+Q
  f.send("p");
  EXPECT_TRUE(f.logHas("key 1 112 0")) << f.log();  // the p after them arrived
  // Each arrived as the Ctrl+letter it is (Ctrl+\ gives no key).
  for (const char* line : {"key 1 99 4", "key 1 122 4", "key 1 115 4", "key 1 113 4"}) {
    EXPECT_NE(f.log().find(std::string(line) + "\n"), std::string::npos) << line << "\n" << f.log();
  }
  EXPECT_TRUE(f.pty.running());
  EXPECT_FALSE(f.pty.waitStopped(0ms)) << "stopped";
  f.send("\x1b");
  std::optional<int> status = f.pty.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

TEST(TtyBackend, HangUpEndsIt) {
  struct Case {
    const char* name;
    const char* before;  // sent before the hang-up
    const char* shown;   // and shown by the fixture then
    int exit_status;
  };
  const Case cases[] = {
      {"waiting for input", "", "", 3},
      {"waiting for any key", "w", "PRESS\r\n", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInPty f;
    ASSERT_TRUE(f.ready());
    f.send(c.before);
    ASSERT_TRUE(f.until([&] { return f.output().find(c.shown) != std::string::npos; }));
    f.pty.closeMaster();
    std::optional<int> status = f.pty.waitExit();
    ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exit_status) << "status " << *status;
  }
}

TEST(TtyBackend, StopAndContinueRedrawsInRawMode) {
  struct Case {
    int stop_signal;
    bool terminal_given_back_while_stopped;
  };
  const Case cases[] = {{SIGSTOP, false}, {SIGTSTP, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(strsignal(c.stop_signal));
    FixtureInPty f;
    ASSERT_TRUE(f.ready());
    std::size_t mark = f.output().size();
    ::kill(f.pid(), c.stop_signal);
    ASSERT_TRUE(f.pty.waitStopped()) << "did not stop";
    if (c.terminal_given_back_while_stopped) {
      f.pty.drain(100ms);
      std::string while_stopped = f.output().substr(mark);
      for (const char* seq : kGiveBack) EXPECT_NE(while_stopped.find(seq), std::string::npos) << Visible(seq);
      EXPECT_TRUE(SameModes(f.pty.modes(), f.before()));
    }

    mark = f.output().size();
    ::kill(f.pid(), SIGCONT);
    ASSERT_TRUE(f.logHas("redraw")) << f.log();
    f.pty.drain(100ms);
    std::string after = f.output().substr(mark);
    EXPECT_NE(after.find("TTYFIXTURE"), std::string::npos) << "frame not written again";
    for (const char* seq : kTakeOver) EXPECT_NE(after.find(seq), std::string::npos) << Visible(seq);
    termios now = f.pty.modes();
    EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), 0u) << "not raw again";

    f.send("\x1b");
    std::optional<int> status = f.pty.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_TRUE(SameModes(f.pty.modes(), f.before()));
  }
}

TEST(TtyBackend, ResizeReportsTheNewSize) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  std::size_t mark = f.output().size();
  ASSERT_TRUE(f.pty.resize(100, 30));  // the child's group gets SIGWINCH
  EXPECT_TRUE(f.logHas("resize 100x30")) << f.log();
  f.pty.drain(100ms);
  EXPECT_NE(f.output().find("TTYFIXTURE", mark), std::string::npos) << "no frame of the new size";
  f.send("\x1b");
  std::optional<int> status = f.pty.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
