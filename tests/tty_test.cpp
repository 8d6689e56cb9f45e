// SPDX-License-Identifier: MIT
// Tests of the terminal backend through tty_fixture run in a
// pseudo-terminal: what it sends to take the terminal over and to give it
// back, that every way out leaves the terminal's settings exactly as they
// were, and how it answers break keys, signals, a hang-up and a resize.
//
// Every wait is bounded; a child still running when a test ends is killed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "forms/tty.h"
#include "support/pty_session.h"
#include "support/text.h"
#include "support/vterm_screen.h"

namespace {

using support::PtySession;
using support::RawKeys;
using support::SameModes;
using support::Visible;

// tty_fixture in a pseudo-terminal of 80x25, with standard input from
// /dev/null so that only the controlling terminal can reach it, and the
// log it keeps of what it was told. With `job_control`, it runs as a
// foreground job under a job-control parent, as under a shell. The terminal
// answers as `answers` say.
class FixtureInPty : public PtySession {
 public:
  explicit FixtureInPty(bool job_control = false, const support::Answers& answers = {}) : log_("tty_test_log") {
    support::PtyOptions options;
    options.stdin_null = true;
    options.job_control = job_control;
    options.answers = answers;
    options.args = {log_.path()};
    EXPECT_FALSE(log_.path().empty()) << "no log file";
    EXPECT_TRUE(start(PROGRAM_PATH, options)) << "no pty or no child";
  }

  std::string log() const { return log_.contents(); }
  const std::string& logPath() const { return log_.path(); }

  // Keeps reading until `done` holds; false when it does not in time.
  bool until(const std::function<bool()>& done) {
    return readUntil([&](const std::string&) { return done(); });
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

// The fixture's terminal reports the modes as a terminal has them by
// default (the cursor shown, mouse reports and bracketed paste off, Meta and
// Alt sending ESC unknown), so every mode gets its usual undo.
const char* const kTakeOver[] = {"\x1b[?25$p\x1b[?1000$p\x1b[?1002$p\x1b[?1006$p\x1b[?2004$p\x1b[?1036$p\x1b[?1039$p",
                                 "\x1b[?25l",
                                 "\x1b[?1000h",
                                 "\x1b[?1002h",
                                 "\x1b[?1006h",
                                 "\x1b[?2004h",
                                 "\x1b[?1036s\x1b[?1036h",
                                 "\x1b[?1039s\x1b[?1039h"};
const char* const kGiveBack[] = {"\x1b[?25h",
                                 "\x1b[?1000l",
                                 "\x1b[?1002l",
                                 "\x1b[?1006l",
                                 "\x1b[?2004l",
                                 "\x1b[?1036l\x1b[?1036r",
                                 "\x1b[?1039l\x1b[?1039r",
                                 "\x1b[0m"};
// The program never changes the cursor's shape, so it never sets one.
constexpr const char* kCursorShape = " q";

TEST(TtyBackend, OpenWithoutATerminalFailsWithAReason) {
  EXPECT_EXIT(
      {
        ::setsid();  // no controlling terminal any more
        int devnull = ::open("/dev/null", O_RDWR);
        ::dup2(devnull, 0);  // nor a terminal on standard input and output
        ::dup2(devnull, 1);
        std::string error;
        auto backend = forms::TtyBackend::Open(error);
        std::fprintf(stderr, "%s\n", error.c_str());
        std::_Exit(backend == nullptr && !error.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "/dev/tty");
}

TEST(TtyBackend, EveryWayOutGivesTheTerminalBack) {
  struct Case {
    std::string name;
    std::function<void(FixtureInPty&)> action;
    bool by_signal;                      // else exited
    int code;                            // exit status or signal
    std::vector<std::string> after;      // sent after the first frame
    std::vector<std::string> not_after;  // never sent after it
  };
  auto key = [](std::string bytes) { return [bytes](FixtureInPty& f) { f.type(bytes); }; };
  auto signal = [](int sig) { return [sig](FixtureInPty& f) { ::kill(f.pid(), sig); }; };
  std::vector<Case> cases = {
      {"Esc: normal end", key("\x1b"), false, 0, {"\x1b[0m\x1b[2J\x1b[H"}, {}},
      {"after a run-time error", key("x"), false, 255, {"\x1b[6;1HREPORT\r\n"}, {"\x1b[2J"}},
      {"SIGTERM", signal(SIGTERM), false, 128 + SIGTERM, {"\x1b[2J\x1b[H"}, {}},
      {"SIGHUP without a hang-up", signal(SIGHUP), false, 128 + SIGHUP, {"\x1b[2J\x1b[H"}, {}},
      {"SIGQUIT", signal(SIGQUIT), false, 128 + SIGQUIT, {"\x1b[2J\x1b[H"}, {}},
      {"SIGINT from another process", signal(SIGINT), false, 128 + SIGINT, {"\x1b[2J\x1b[H"}, {}},
      {"after a run-time error, waiting for a key",
       [](FixtureInPty& f) {
         f.type("w");
         ASSERT_TRUE(f.until([&] { return f.output().find("PRESS\r\n") != std::string::npos; }));
         // Keys typed during the pause before the wait are discarded, so
         // press one now and then until one is taken.
         for (int tries = 0; tries < 50; ++tries) {
           f.type("\x1b[A");  // one key, three bytes
           if (f.waitExit(std::chrono::milliseconds(200))) return;
         }
       },
       false,
       255,
       {"\x1b[6;1HPRESS\r\n"},
       {"\x1b[2J"}},
      {"fatal signal", key("s"), true, SIGSEGV, {}, {"\x1b[2J"}},
      {"stack overflow", key("o"), true, SIGSEGV, {}, {"\x1b[2J"}},
      {"exception nothing catches", key("t"), true, SIGABRT, {}, {"\x1b[2J"}},
  };
  // Every other signal whose default action ends a process: those that ask
  // for an end go through the event loop (screen cleared, 128 + the
  // signal); those that mean a fault end by the signal itself.
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT, SIGRTMIN,
                  SIGRTMIN + 1, SIGRTMAX}) {
    cases.push_back({std::string("kill -") + std::to_string(sig) + " (" + strsignal(sig) + ")",
                     signal(sig),
                     false,
                     128 + sig,
                     {"\x1b[2J\x1b[H"},
                     {}});
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    cases.push_back({std::string("kill -") + std::to_string(sig) + " (" + strsignal(sig) + ")",
                     signal(sig),
                     true,
                     sig,
                     {},
                     {"\x1b[2J"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInPty f;
    ASSERT_TRUE(f.ready()) << Visible(f.output());
    const std::size_t frame_end = f.output().size();
    std::string head = f.output();
    for (const char* seq : kTakeOver) EXPECT_NE(head.find(seq), std::string::npos) << Visible(seq);
    EXPECT_NE(head.find("TTYFIXTURE"), std::string::npos);

    c.action(f);
    std::optional<int> status = f.waitExit();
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
    EXPECT_EQ(f.output().find(kCursorShape), std::string::npos) << "cursor shape set";
    EXPECT_TRUE(SameModes(f.modes(), f.initialModes())) << "termios not as found";
  }
}

// The terminal answers the mode queries; every way out then sets each
// reported mode back to just what was reported (a mode the terminal does
// not know gets the usual undo), on the normal path and on the fatal one.
TEST(TtyBackend, ModesAreGivenBackAsTheTerminalReportedThem) {
  support::Answers answers;
  answers.modes = {{25, support::ModeState::Set},
                   {1000, support::ModeState::Reset},
                   {1002, support::ModeState::PermanentlyReset},
                   {1006, support::ModeState::Reset},
                   {2004, support::ModeState::Set},
                   {1036, support::ModeState::PermanentlySet},
                   {1039, support::ModeState::Unknown}};
  struct Case {
    const char* name;
    bool job_control;
    std::function<void(FixtureInPty&)> end;
  };
  const Case cases[] = {
      {"normal end", false, [](FixtureInPty& f) { f.type("\x1b"); }},
      {"fatal signal", false, [](FixtureInPty& f) { ::kill(f.pid(), SIGSEGV); }},
      {"stop", true, [](FixtureInPty& f) { f.type("\x1a"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInPty f(c.job_control, answers);
    ASSERT_TRUE(f.ready());
    ASSERT_TRUE(f.drainAnswers());
    EXPECT_EQ(f.answersWritten(),
              "\x1b[?25;1$y\x1b[?1000;2$y\x1b[?1002;4$y\x1b[?1006;2$y\x1b[?2004;1$y\x1b[?1036;3$y\x1b[?1039;0$y"
              "\x1b[?1;2;1R\x1b[?1;2c");  // the cursor after the line character
    f.type("p");                          // the key after the reports shows they were read
    ASSERT_TRUE(f.logHas("key 1 112 0")) << f.log();
    EXPECT_EQ(f.log().find("key 1 121"), std::string::npos) << "a report taken for keys:\n" << f.log();
    const std::size_t mark = f.output().size();
    c.end(f);
    if (c.job_control) {
      ASSERT_TRUE(f.waitStopped());
    } else {
      ASSERT_TRUE(f.waitExit().has_value());
    }
    f.drain(std::chrono::milliseconds(50));
    const std::string tail = f.output().substr(mark);
    for (const char* seq : {"\x1b[?25h", "\x1b[?1000l", "\x1b[?1002l", "\x1b[?1006l", "\x1b[?2004h", "\x1b[?1036h",
                            "\x1b[?1039l\x1b[?1039r"}) {
      EXPECT_NE(tail.find(seq), std::string::npos) << Visible(seq) << " in " << Visible(tail);
    }
    for (const char* seq : {"\x1b[?2004l", "\x1b[?1036l", "\x1b[?1036r"}) {
      EXPECT_EQ(tail.find(seq), std::string::npos) << Visible(seq) << " in " << Visible(tail);
    }
    EXPECT_TRUE(SameModes(f.modes(), f.initialModes()));
    if (c.job_control) ::kill(f.pid(), SIGKILL);
  }
}

TEST(TtyBackend, BreakKeysAndSigpipeDoNotStopIt) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  ::kill(f.pid(), SIGPIPE);
  f.type("\x03\x1c\x1a\x13\x11");  // Ctrl+C, Ctrl+\, Ctrl+Z, Ctrl+S, Ctrl+Q
  f.type("p");
  EXPECT_TRUE(f.logHas("key 1 112 0")) << f.log();  // the p after them arrived
  // Each arrived as the Ctrl+letter it is (Ctrl+\ gives no key).
  for (const char* line : {"key 1 99 4", "key 1 122 4", "key 1 115 4", "key 1 113 4"}) {
    EXPECT_NE(f.log().find(std::string(line) + "\n"), std::string::npos) << line << "\n" << f.log();
  }
  EXPECT_TRUE(f.running());
  EXPECT_FALSE(f.stopped());
  f.type("\x1b");
  std::optional<int> status = f.waitExit();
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
    f.type(c.before);
    ASSERT_TRUE(f.until([&] { return f.output().find(c.shown) != std::string::npos; }));
    f.closeMaster();
    std::optional<int> status = f.waitExit();
    ASSERT_TRUE(status.has_value()) << "still running after the hang-up";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.exit_status) << "status " << *status;
  }
}

TEST(TtyBackend, StopAndContinueRedrawsInRawMode) {
  struct Case {
    const char* name;
    bool job_control;
    std::function<void(FixtureInPty&)> stop;
    bool terminal_given_back_while_stopped;
  };
  auto signal = [](int sig) { return [sig](FixtureInPty& f) { ::kill(f.pid(), sig); }; };
  const Case cases[] = {
      {"SIGSTOP", false, signal(SIGSTOP), false},
      {"SIGTSTP under job control", true, signal(SIGTSTP), true},
      {"Ctrl+Z under job control", true, [](FixtureInPty& f) { f.type("\x1a"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInPty f(c.job_control);
    ASSERT_TRUE(f.ready());
    std::size_t mark = f.output().size();
    c.stop(f);
    ASSERT_TRUE(f.waitStopped()) << "did not stop";
    if (c.terminal_given_back_while_stopped) {
      f.drain(std::chrono::milliseconds(100));
      std::string while_stopped = f.output().substr(mark);
      for (const char* seq : kGiveBack) EXPECT_NE(while_stopped.find(seq), std::string::npos) << Visible(seq);
      EXPECT_TRUE(SameModes(f.modes(), f.initialModes()));
    }

    mark = f.output().size();
    ::kill(f.pid(), SIGCONT);
    ASSERT_TRUE(f.logHas("redraw")) << f.log();
    f.drain(std::chrono::milliseconds(100));
    std::string after = f.output().substr(mark);
    EXPECT_NE(after.find("TTYFIXTURE"), std::string::npos) << "frame not written again";
    // The modes are set again; the terminal is asked how it has them only
    // when it was given back, as otherwise the answers would report the
    // program's own.
    for (const char* seq : kTakeOver) {
      const bool query = std::string_view(seq).find("$p") != std::string_view::npos;
      const bool sent = after.find(seq) != std::string::npos;
      EXPECT_EQ(sent, !query || c.terminal_given_back_while_stopped) << Visible(seq);
    }
    EXPECT_TRUE(RawKeys(f.master())) << "not raw again";

    f.type("\x1b");
    std::optional<int> status = f.waitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_TRUE(SameModes(f.modes(), f.initialModes()));
  }
}

// Outside job control (here the fixture leads its own session, so nobody
// would continue it) a stop request is dropped, as the system drops it for
// a program that does not handle it.
TEST(TtyBackend, WithoutJobControlSigtstpIsDropped) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  ::kill(f.pid(), SIGTSTP);
  f.type("p");
  EXPECT_TRUE(f.logHas("key 1 112 0")) << f.log();
  EXPECT_FALSE(f.stopped());
  EXPECT_TRUE(RawKeys(f.master())) << "not in raw mode";
  f.type("\x1b");
  std::optional<int> status = f.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

// Stops and continues in quick succession while nothing reads the
// terminal: whatever the order they are acted on in, the last one (a
// continue) wins, and once the line drains the frame is there again.
TEST(TtyBackend, StopContinueStormWithOutputBackedUpEndsRunning) {
  FixtureInPty f(true);
  ASSERT_TRUE(f.ready());
  const std::size_t mark = f.output().size();
  // Each continue redraws the whole frame; unread, these fill the line.
  for (int i = 0; i < 20; ++i) ::kill(f.pid(), SIGCONT);
  for (int i = 0; i < 60; ++i) {
    ::kill(f.pid(), SIGTSTP);
    if (i % 3 == 0) ::usleep(500);
    ::kill(f.pid(), SIGCONT);
    if (i % 5 == 0) ::usleep(2000);
  }
  ::usleep(300 * 1000);
  // The storm's last stops and continues may still be on their way through
  // the backed-up line, each a give-back (which drops what was typed) and a
  // take-over: keys are typed once the program has gone quiet, running.
  // One more continue in case a stop came after the last.
  for (int round = 0; round < 5; ++round) {
    ::kill(f.pid(), SIGCONT);
    for (int i = 0; i < 100 && f.drain(std::chrono::milliseconds(300)); ++i) {
    }
    if (!f.stopped()) break;
  }
  ASSERT_TRUE(f.until([&] { return !f.stopped() && f.log().find("redraw\n") != std::string::npos; })) << "left stopped";
  // Still answering, with its frame drawn after the storm.
  std::string log = f.log();
  f.type("p");
  EXPECT_TRUE(f.logHas("key 1 112 0")) << f.log();
  f.drain(std::chrono::milliseconds(200));
  EXPECT_NE(f.output().find("TTYFIXTURE", mark), std::string::npos);
  EXPECT_FALSE(f.stopped());
  EXPECT_TRUE(RawKeys(f.master())) << "not in raw mode";
  f.type("\x1b");
  std::optional<int> status = f.waitExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(SameModes(f.modes(), f.initialModes()));
}

// Settings the user changes while the program is stopped are the ones it
// gives back at the end.
TEST(TtyBackend, SettingsChangedWhileStoppedAreKeptAtTheEnd) {
  FixtureInPty f(true);
  ASSERT_TRUE(f.ready());
  ::kill(f.pid(), SIGTSTP);
  ASSERT_TRUE(f.waitStopped());
  f.drain(std::chrono::milliseconds(50));
  termios changed = f.modes();
  ASSERT_TRUE(SameModes(changed, f.initialModes()));
  changed.c_cc[VERASE] = 8;
  changed.c_lflag ^= ECHOE;
  changed.c_oflag ^= ONLCR;
  ASSERT_EQ(::tcsetattr(f.master(), TCSANOW, &changed), 0);
  changed = f.modes();
  ::kill(f.pid(), SIGCONT);
  ASSERT_TRUE(f.logHas("redraw")) << f.log();
  EXPECT_TRUE(RawKeys(f.master())) << "not raw again";
  f.type("\x1b");
  std::optional<int> status = f.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(SameModes(f.modes(), changed)) << "the settings of the start came back";
}

// Waits, without reading the terminal, until `done` holds or `limit` passes.
bool AwaitUnread(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto deadline = PtySession::Clock::now() + limit;
  while (!done()) {
    if (PtySession::Clock::now() >= deadline) return false;
    ::usleep(2000);
  }
  return true;
}

// Backs the output up without reading a byte: frames of a large screen,
// each drawn in full, far more than the line holds. False when it did not.
bool BackUpTheOutput(FixtureInPty& f) {
  for (int cols = 300; cols < 305; ++cols) {
    if (!f.resize(cols, 100)) return false;
    ::usleep(20 * 1000);
  }
  const bool backed_up = AwaitUnread(
      [&] {
        int unread = 0;
        return ::ioctl(f.master(), FIONREAD, &unread) == 0 && unread >= 4000;
      },
      std::chrono::seconds(10));
  ::usleep(50 * 1000);
  return backed_up;
}

// With output backed up (nothing reads the terminal while a frame far
// larger than the line holds is written), a stop still gives the terminal
// its settings back and stops at once, well within a second, before a byte
// has been read.
TEST(TtyBackend, AStopWithOutputBackedUpStopsAtOnce) {
  FixtureInPty f(true);
  ASSERT_TRUE(f.ready());
  ASSERT_TRUE(BackUpTheOutput(f)) << "the output did not back up";
  ASSERT_EQ(::kill(f.pid(), SIGTSTP), 0);
  EXPECT_TRUE(AwaitUnread([&] { return f.stopped(); }, std::chrono::seconds(1))) << "not stopped within 1 s";
  EXPECT_TRUE(SameModes(f.modes(), f.initialModes())) << "settings not given back at the stop";
  ASSERT_TRUE(f.waitStopped()) << "did not stop at all";

  // Continued, it takes the terminal over again and answers keys.
  ::kill(f.pid(), SIGCONT);
  ASSERT_TRUE(f.logHas("redraw")) << f.log();
  EXPECT_TRUE(RawKeys(f.master())) << "not raw again";
  f.type("\x1b");
  std::optional<int> status = f.waitExit();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(SameModes(f.modes(), f.initialModes()));
}

// A frame kept while the line took nothing reaches the screen once it
// drains, even when the drain and a key come in the same wake-up and the
// frame presented for that key brings only its own damage: the fixture
// presents A (its bytes held) and B (kept) while output is stopped, then
// the key that presents C and the line's restart arrive together.
TEST(TtyBackend, AFrameKeptWhileTheLineIsStoppedReachesTheScreen) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  const int slave = ::open(::ptsname(f.master()), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(slave, 0);
  ASSERT_EQ(::tcflow(slave, TCOOFF), 0);  // the line takes nothing from the program
  f.type("k");
  ASSERT_TRUE(f.logHas("kept")) << f.log();
  f.type("c");
  ASSERT_EQ(::tcflow(slave, TCOON), 0);
  ::close(slave);
  std::ofstream(f.logPath() + ".go").put('\n');
  support::VtermScreen vt(80, 25);
  const bool shown = f.until([&] {
    vt.catchUp(f.output());
    return vt.codePoint(7, 30) == U'C';
  });
  ::unlink((f.logPath() + ".go").c_str());
  ASSERT_TRUE(shown) << "C never shown:\n" << vt.text();
  f.drain(std::chrono::milliseconds(100));
  vt.catchUp(f.output());
  EXPECT_EQ(vt.codePoint(3, 10), U'A') << vt.text();
  EXPECT_EQ(vt.codePoint(5, 20), U'B') << "the kept frame's change is lost:\n" << vt.text();
  EXPECT_EQ(vt.fg(5, 20), forms::kBlack);
  EXPECT_EQ(vt.bg(5, 20), forms::kWhite);
  f.type("\x1b");
  std::optional<int> status = f.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
}

// Where the terminal can be opened neither as /dev/tty nor by its name, the
// backend works on a duplicate of standard input's descriptor, whose open
// file (and so its status flags) it shares with whoever else holds it, as a
// shell does. Every way out, a fatal signal's too, must leave that file's
// flags as found (not non-blocking) and the settings as found.
//
// The names are hidden in a mount namespace of the fixture's own: a
// read-only file over /dev/tty and an empty file system over /dev/pts. The
// test keeps a descriptor of that same open file to look at its flags.
TEST(TtyBackend, EveryWayOutGivesASharedDescriptorBack) {
  struct Case {
    const char* name;
    std::function<void(pid_t, int master)> action;
    bool by_signal;
    int code;
  };
  auto signal = [](int sig) { return [sig](pid_t pid, int) { ::kill(pid, sig); }; };
  const Case cases[] = {
      {"SIGSEGV", signal(SIGSEGV), true, SIGSEGV},
      {"SIGABRT", signal(SIGABRT), true, SIGABRT},
      {"Esc", [](pid_t, int master) { ASSERT_EQ(::write(master, "\x1b", 1), 1); }, false, 0},
      {"SIGTERM", signal(SIGTERM), false, 128 + SIGTERM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, &ws), 0);
    const termios initial = support::ReadModes(master);
    const int flags = ::fcntl(slave, F_GETFL);
    ASSERT_EQ(flags & O_NONBLOCK, 0);
    ASSERT_EQ(flags & O_ACCMODE, O_RDWR);
    support::TempFile log("tty_test_log"), masked("tty_test_masked");
    ASSERT_FALSE(log.path().empty() || masked.path().empty());
    int report[2];
    ASSERT_EQ(::pipe2(report, O_CLOEXEC), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // A session of its own on the terminal, standard input and output on
      // it; then the namespace. Any step that fails is reported by its
      // letter; a successful exec closes the pipe.
      auto fail = [&](char step) {
        ssize_t ignored = ::write(report[1], &step, 1);
        (void)ignored;
        ::_exit(127);
      };
      ::close(master);
      ::setsid();
      if (::ioctl(slave, TIOCSCTTY, 0) != 0) fail('c');
      ::dup2(slave, STDIN_FILENO);
      ::dup2(slave, STDOUT_FILENO);
      ::dup2(slave, STDERR_FILENO);
      if (slave > STDERR_FILENO) ::close(slave);
      if (::unshare(CLONE_NEWNS) != 0) fail('n');
      // Nothing done below reaches the test's own mounts.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail('p');
      if (::mount("tmpfs", "/dev/pts", "tmpfs", 0, "size=16k") != 0) fail('t');
      if (::mount(masked.path().c_str(), "/dev/tty", nullptr, MS_BIND, nullptr) != 0) fail('b');
      if (::mount(nullptr, "/dev/tty", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) fail('r');
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::setenv("TERM", "xterm-256color", 1);
      const char* argv[] = {PROGRAM_PATH, log.path().c_str(), nullptr};
      ::execv(PROGRAM_PATH, const_cast<char* const*>(argv));
      fail('e');
    }
    ::close(report[1]);
    char step = 0;
    const ssize_t failed = ::read(report[0], &step, 1);
    ::close(report[0]);
    if (failed == 1) {
      int status = 0;
      ::waitpid(pid, &status, 0);
      ::close(master);
      ::close(slave);
      if (step == 'n' || step == 'p' || step == 't' || step == 'b' || step == 'r')
        GTEST_SKIP() << "no mount namespace to hide the terminal's names in (step " << step << ")";
      FAIL() << "the fixture could not be started (step " << step << ")";
    }
    // Reads what the terminal has within 20 ms; false when nothing came.
    std::string output;
    auto read_some = [&] {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) return false;
      char buf[4096];
      const ssize_t n = ::read(master, buf, sizeof buf);
      if (n > 0) output.append(buf, static_cast<std::size_t>(n));
      return n > 0;
    };
    // Reads the terminal until `done` holds, for at most 10 s.
    auto read_until = [&](const std::function<bool()>& done) {
      const auto deadline = PtySession::Clock::now() + std::chrono::seconds(10);
      while (!done()) {
        if (PtySession::Clock::now() >= deadline) return false;
        read_some();
      }
      return true;
    };
    int status = 0;
    auto ended = [&] { return ::waitpid(pid, &status, WNOHANG) == pid; };
    const bool ready = read_until([&] {
      return log.contents().find("ready 80x25\n") != std::string::npos &&
             output.find("TTYFIXTURE") != std::string::npos;
    });
    // The fixture shares the test's open file: the non-blocking flag it set
    // shows here.
    const int running_flags = ::fcntl(slave, F_GETFL);
    if (ready) {
      EXPECT_NE(running_flags & O_NONBLOCK, 0) << "the fixture does not share standard input's open file";
      c.action(pid, master);
    } else {
      ADD_FAILURE() << "no first frame: " << Visible(output);
      ::kill(pid, SIGKILL);
    }
    if (!read_until(ended)) {
      ADD_FAILURE() << "still running";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    while (read_some()) {
    }
    if (c.by_signal) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.code) << "status " << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.code) << "status " << status;
    }
    EXPECT_EQ(::fcntl(slave, F_GETFL), flags) << "the shared open file's flags are not as found";
    EXPECT_TRUE(SameModes(support::ReadModes(master), initial)) << "termios not as found";
    for (const char* seq : kGiveBack) EXPECT_NE(output.find(seq), std::string::npos) << Visible(seq);
    ::close(master);
    ::close(slave);
  }
}

TEST(TtyBackend, ResizeReportsTheNewSize) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  std::size_t mark = f.output().size();
  ASSERT_TRUE(f.resize(100, 30));  // the child's group gets SIGWINCH
  EXPECT_TRUE(f.logHas("resize 100x30")) << f.log();
  f.drain(std::chrono::milliseconds(100));
  EXPECT_NE(f.output().find("TTYFIXTURE", mark), std::string::npos) << "no frame of the new size";
  f.type("\x1b");
  std::optional<int> status = f.waitExit();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// --- The terminal's answers and what the next reader gets. -----------------

using support::Answers;
using support::ModeState;
using Timing = support::Answers::Timing;
using namespace std::chrono_literals;

// The private modes the program changes that a terminal reports.
constexpr int kReported[] = {25, 1000, 1002, 1006, 2004};

// Empty when the terminal's modes are as `answers` started them, the
// settings as found and nothing of the program's left for the next reader
// (once every answer the terminal owes is written); else what is not.
std::string NotLeftAsFound(FixtureInPty& f, const Answers& answers) {
  std::string wrong;
  f.drainAnswers(10s);
  f.drain(20ms);
  for (int mode : kReported) {
    auto it = answers.modes.find(mode);
    const ModeState want = it == answers.modes.end() ? ModeState::Unknown : it->second;
    if (f.mode(mode) != want) wrong += "mode " + std::to_string(mode) + " not as found; ";
  }
  if (!SameModes(f.modes(), f.initialModes())) wrong += "settings not as found; ";
  if (f.unreadInput() != 0) wrong += "left for the next reader: " + Visible(f.takeUnreadInput());
  return wrong;
}

// One moment the terminal's answers may come around, with one timing: at
// start (the ending key before they come), during keys, at Ctrl+Z under job
// control, at a fatal signal once they are in. The terminal had 1006 and 2004 on; every row
// ends with the modes as it had them, the settings as found and nothing
// left for the next reader, and no answer taken for a key.
struct AnswerCase {
  const char* name;
  Timing timing;
  std::chrono::milliseconds delay, gap;
  enum Moment { EscAtOnce, EnterAtOnce, KeysThenEsc, CtrlZAtOnce, FatalAfterAnswers } moment;
};
void PrintTo(const AnswerCase& c, std::ostream* os) { *os << c.name; }
struct TerminalAnswers : ::testing::TestWithParam<AnswerCase> {};

TEST_P(TerminalAnswers, AreReadInOrderWhateverTheirTiming) {
  const AnswerCase& c = GetParam();
  Answers answers;
  answers.timing = c.timing;
  answers.delay = c.delay;
  answers.gap = c.gap;
  // Without answers the program can only fall back on the usual modes.
  if (c.timing != Timing::Never) answers.modes[1006] = answers.modes[2004] = ModeState::Set;
  const bool job = c.moment == AnswerCase::CtrlZAtOnce;
  FixtureInPty f(job, answers);
  ASSERT_TRUE(f.ready());
  switch (c.moment) {
    case AnswerCase::EscAtOnce: f.type("\x1b"); break;
    case AnswerCase::EnterAtOnce: f.type("\r"); break;
    case AnswerCase::KeysThenEsc:
      // Keys while the answers come: each arrives, and no answer's bytes
      // (an ESC among them) is taken for one.
      for (const char* key : {"p", "q"}) {
        f.type(key);
        ASSERT_TRUE(f.logHas(std::string("key 1 ") + std::to_string(int(key[0])) + " 0")) << f.log();
      }
      ASSERT_TRUE(f.drainAnswers(10s));
      f.type("r");
      ASSERT_TRUE(f.logHas("key 1 114 0")) << f.log();
      EXPECT_TRUE(f.running()) << "an answer ended it";
      f.type("\x1b");
      break;
    case AnswerCase::CtrlZAtOnce: f.type("\x1a"); break;
    case AnswerCase::FatalAfterAnswers:
      // The fatal path cannot wait: the answers are in, as a key read after
      // them shows.
      ASSERT_TRUE(f.drainAnswers(10s));
      f.type("p");
      ASSERT_TRUE(f.logHas("key 1 112 0")) << f.log();
      ::kill(f.pid(), SIGSEGV);
      break;
  }
  // Answers split byte by byte come for some seconds, and are waited for.
  if (job) {
    ASSERT_TRUE(f.waitStopped(10s));
  } else {
    ASSERT_TRUE(f.waitExit(10s).has_value());
  }
  const std::string log = f.log();
  for (const char* from_answer : {"key 1 121 ", "key 1 36 ", "key 1 59 ", "key 1 99 "})  // y $ ; c
    EXPECT_EQ(log.find(from_answer), std::string::npos) << "an answer typed as keys:\n" << log;
  EXPECT_EQ(NotLeftAsFound(f, answers), "");
  if (job) ::kill(f.pid(), SIGKILL);
}

const AnswerCase kAnswerCases[] = {
    {"NowEsc", Timing::Now, 0ms, 0ms, AnswerCase::EscAtOnce},
    {"LateEsc", Timing::Late, 400ms, 0ms, AnswerCase::EscAtOnce},
    {"LateEnter", Timing::Late, 400ms, 0ms, AnswerCase::EnterAtOnce},
    {"SplitEsc", Timing::Split, 0ms, 60ms, AnswerCase::EscAtOnce},
    {"NeverEsc", Timing::Never, 0ms, 0ms, AnswerCase::EscAtOnce},
    {"NowKeys", Timing::Now, 0ms, 0ms, AnswerCase::KeysThenEsc},
    {"LateKeys", Timing::Late, 300ms, 0ms, AnswerCase::KeysThenEsc},
    {"SplitKeys", Timing::Split, 0ms, 60ms, AnswerCase::KeysThenEsc},
    {"LateCtrlZ", Timing::Late, 400ms, 0ms, AnswerCase::CtrlZAtOnce},
    {"NowCtrlZ", Timing::Now, 0ms, 0ms, AnswerCase::CtrlZAtOnce},
    {"NowFatal", Timing::Now, 0ms, 0ms, AnswerCase::FatalAfterAnswers},
    {"NeverFatal", Timing::Never, 0ms, 0ms, AnswerCase::FatalAfterAnswers},
};
INSTANTIATE_TEST_SUITE_P(TtyBackend, TerminalAnswers, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& c) { return std::string(c.param.name); });

// Ctrl+Z read in the same read as the answers, ahead of them: the stop
// takes them in before it gives the terminal back.
TEST(TtyBackend, CtrlZAheadOfTheAnswersInOneReadStopsWithTheModesAsFound) {
  Answers answers;
  answers.timing = Timing::Never;
  answers.modes[1006] = answers.modes[2004] = ModeState::Set;
  FixtureInPty f(true, answers);
  ASSERT_TRUE(f.ready());
  f.type(
      "\x1a\x1b[?25;1$y\x1b[?1000;2$y\x1b[?1002;2$y\x1b[?1006;1$y\x1b[?2004;1$y\x1b[?1036;0$y\x1b[?1039;0$y\x1b[?1;2c");
  ASSERT_TRUE(f.waitStopped(5s));
  EXPECT_EQ(NotLeftAsFound(f, answers), "");
  ::kill(f.pid(), SIGKILL);
}

// A report the program never asked for changes no undo: not mode 0 (which
// the changes that are no mode have), not a mode it does not set. The end
// after a run-time error sends only the undos, no clear screen.
TEST(TtyBackend, AReportNeverAskedForChangesNothing) {
  for (const char* report : {"\x1b[?0;1$y", "\x1b[?0;0$y", "\x1b[?1049;1$y"}) {
    SCOPED_TRACE(Visible(report));
    FixtureInPty f;
    ASSERT_TRUE(f.ready());
    ASSERT_TRUE(f.drainAnswers());
    f.type(std::string(report) + "p");
    ASSERT_TRUE(f.logHas("key 1 112 0")) << f.log();
    const std::size_t mark = f.output().size();
    f.type("x");
    ASSERT_TRUE(f.waitExit().has_value());
    const std::string tail = f.output().substr(mark);
    EXPECT_EQ(tail.find("\x1b[?0h"), std::string::npos) << Visible(tail);
    EXPECT_EQ(tail.find("\x1b[?1049"), std::string::npos) << Visible(tail);
    for (const char* seq : kGiveBack) EXPECT_NE(tail.find(seq), std::string::npos) << Visible(seq);
  }
}

// At the start the program writes a line character at the top-left and
// asks where the cursor went. A terminal that draws such characters two
// cells wide (East Asian ambiguous width as wide) gets the screen drawn
// again in one-cell ASCII characters only; one that draws them one cell
// wide keeps them.
TEST(TtyBackend, LineCharactersDrawnTwoCellsWideGiveAOneCellLook) {
  for (const bool wide : {false, true}) {
    SCOPED_TRACE(wide ? "drawn wide" : "drawn one cell wide");
    Answers answers;
    answers.wide_line_glyphs = wide;
    FixtureInPty f(false, answers);
    ASSERT_TRUE(f.ready());
    ASSERT_TRUE(f.drainAnswers());
    f.type("p");
    ASSERT_TRUE(f.logHas("key 1 112 0")) << f.log();
    ASSERT_TRUE(f.until([&] { return !wide || f.output().find("\x1b[92;45m+") != std::string::npos; }))
        << "not drawn again: " << Visible(f.output());
    const std::string first_end = "\x1b[92;45m\xe2\x94\x98";
    const std::string after = f.output().substr(f.output().find(first_end) + first_end.size());
    const bool one_cell = std::none_of(after.begin(), after.end(), [](char c) { return (c & 0x80) != 0; }) &&
                          after.find("\x1b(0") == std::string::npos;
    if (wide) {
      EXPECT_TRUE(one_cell) << Visible(after);
    } else {
      EXPECT_EQ(after.find("\x1b[92;45m+"), std::string::npos) << "drawn again in ASCII: " << Visible(after);
    }
    f.type("x");
    ASSERT_TRUE(f.waitExit().has_value());
  }
}

// What is typed or pasted just after the ending key, or while the program
// reads nothing before it ends, never reaches the next reader of the
// terminal: dropped by the end, by a signal's end and by the fatal path.
TEST(TtyBackend, NothingTypedForItIsLeftForTheNextReader) {
  struct Case {
    const char* name;
    const char* first;  // typed first
    std::chrono::milliseconds pause;
    const char* then;  // typed after the pause
    int signal;        // sent after that, if not 0
  };
  const Case cases[] = {
      {"a paste 5 ms behind Enter", "\r", 5ms, "echo pasted\recho more\r", 0},
      {"a key 1 ms behind Enter", "\r", 1ms, "x\r", 0},
      {"keys while it reads nothing, then SIGTERM", "h", 50ms, "echo typed\r", SIGTERM},
      {"keys while it reads nothing, then a fault", "S", 50ms, "echo typed\r", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInPty f;
    ASSERT_TRUE(f.ready());
    ASSERT_TRUE(f.drainAnswers());
    f.type(c.first);
    // Read meanwhile, so that the terminal answers the end's query at once,
    // before what follows.
    f.drain(c.pause);
    f.type(c.then);
    if (c.signal != 0) ::kill(f.pid(), c.signal);
    ASSERT_TRUE(f.waitExit().has_value());
    EXPECT_EQ(NotLeftAsFound(f, Answers{}), "");
  }
}

// A fatal signal while the terminal reads nothing (the line's buffer full):
// the emergency path discards what the line holds so that its reset still
// goes out.
TEST(TtyBackend, AFaultWhileTheLineIsFullStillGivesTheModesBack) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  ASSERT_TRUE(f.drainAnswers());
  ASSERT_TRUE(BackUpTheOutput(f)) << "the output did not back up";
  const std::size_t mark = f.output().size();
  ASSERT_EQ(::kill(f.pid(), SIGSEGV), 0);
  ASSERT_TRUE(AwaitUnread([&] { return f.running() == false; }, std::chrono::seconds(5))) << "still running";
  f.drain(100ms);
  const std::string tail = f.output().substr(mark);
  for (const char* seq : kGiveBack) EXPECT_NE(tail.find(seq), std::string::npos) << Visible(seq);
  EXPECT_TRUE(SameModes(f.modes(), f.initialModes()));
}

// An end asked for while stopped in the foreground (SIGTERM, then SIGCONT,
// as a shell's kill sends them) ends it at once, without taking the
// terminal back or drawing.
TEST(TtyBackend, AnEndAskedForWhileStoppedDrawsNothing) {
  FixtureInPty f(true);
  ASSERT_TRUE(f.ready());
  f.type("\x1a");
  ASSERT_TRUE(f.waitStopped());
  f.drain(50ms);
  const std::size_t mark = f.output().size();
  ::kill(f.pid(), SIGTERM);
  ::kill(f.pid(), SIGCONT);
  std::optional<int> status = f.waitExit(2s);
  ASSERT_TRUE(status.has_value()) << "still there";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + SIGTERM) << "status " << *status;
  const std::string after = f.output().substr(mark);
  EXPECT_EQ(after.find("TTYFIXTURE"), std::string::npos) << Visible(after);
  EXPECT_EQ(after.find("\x1b[?1000h"), std::string::npos) << Visible(after);
  EXPECT_TRUE(SameModes(f.modes(), f.initialModes()));
}

}  // namespace
