// SPDX-License-Identifier: MIT
// The built program in a pseudo-terminal under the conditions that used to
// hold it hostage or leave the terminal raw: a reader that stalls, standard
// output on a closed pipe, out of memory at start, a dumb terminal, no
// controlling terminal, Ctrl+Z under a job-control shell, and a screen that
// another program left in a mess. Every wait is bounded.
#include <gtest/gtest.h>
#include <vterm.h>

#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/terminal_session.h"
#include "support/text.h"

namespace {

using namespace std::chrono_literals;
using namespace support;
using Clock = std::chrono::steady_clock;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The start-up screen, recognised by its title and first readout.
bool ShowsStartup(const VtermScreen& vt) {
  return vt.contains("Wind Chill Index") && vt.contains("WindChill Index is  48");
}

// The error fixture's form, with its one button.
bool FixtureShown(const VtermScreen& vt) { return vt.contains("Fixture") && vt.contains("Fail"); }

// Starts `path` in an 80x25 pseudo-terminal in cooked settings and waits
// until it shows the start-up screen.
bool StartShown(TerminalSession& s, const char* path) {
  return s.startShown(path, [&] { return ShowsStartup(s.screen()); });
}

// --- A reader that stalls. ------------------------------------------------------

// Nothing reads the terminal while the program redraws again and again, so
// its output backs up; a signal that asks for the end must still end it at
// once, and so must Esc (after a bounded wait for the line), with the
// terminal's settings given back before anything has been read.
struct StalledCase {
  const char* name;
  int signal;  // 0: Esc is typed instead
  int status;
  std::chrono::milliseconds limit;
};
void PrintTo(const StalledCase& c, std::ostream* os) { *os << c.name; }
struct StalledReader : ::testing::TestWithParam<StalledCase> {};

TEST_P(StalledReader, EndsAtOnceWithTheSettingsGivenBack) {
  const StalledCase& c = GetParam();
  TerminalSession s;
  ASSERT_TRUE(StartShown(s, PROGRAM_PATH));
  const int master = s.pty().master();
  // Ctrl+L redraws every cell; unread, a few dozen fill the line.
  for (int i = 0; i < 60; ++i) {
    char ctrl_l = '\x0c';
    ASSERT_EQ(::write(master, &ctrl_l, 1), 1);
    std::this_thread::sleep_for(5ms);
  }
  std::this_thread::sleep_for(200ms);
  int unread = 0;
  ASSERT_EQ(::ioctl(master, FIONREAD, &unread), 0);
  EXPECT_GT(unread, 1000) << "the output did not back up";
  if (c.signal != 0) {
    ASSERT_EQ(::kill(s.pid(), c.signal), 0);
  } else {
    ASSERT_EQ(::write(master, "\x1b", 1), 1);
  }
  // Waits without reading a byte.
  const auto deadline = Clock::now() + c.limit;
  while (s.running() && Clock::now() < deadline) std::this_thread::sleep_for(2ms);
  ASSERT_FALSE(s.running()) << "still running with nothing reading";
  EXPECT_TRUE(SameModes(s.initialModes(), s.modes())) << "settings not given back while the line was stalled";
  auto status = s.waitExit(1s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == c.status) << "status " << *status;
  EXPECT_EQ(s.notGivenBack(), "");
}
// The limits are generous for a loaded machine: the point is that it ends
// at all (it used to block in write() for ever).
const StalledCase kStalled[] = {
    {"Sigterm", SIGTERM, 128 + SIGTERM, 1000ms},
    {"Sighup", SIGHUP, 128 + SIGHUP, 1000ms},
    {"Sigquit", SIGQUIT, 128 + SIGQUIT, 1000ms},
    {"Esc", 0, 0, 3000ms},
};
INSTANTIATE_TEST_SUITE_P(E2e, StalledReader, ::testing::ValuesIn(kStalled),
                         [](const auto& c) { return std::string(c.param.name); });

// Frames that a stalled line could not take are dropped; once it drains,
// the screen shows the program's latest state, exactly as a full redraw
// (Ctrl+L) then draws it.
TEST(StalledReaderThenDrained, ShowsTheLatestScreen) {
  TerminalSession s;
  ASSERT_TRUE(StartShown(s, PROGRAM_PATH));
  const int master = s.pty().master();
  for (int i = 0; i < 60; ++i) {
    char ctrl_l = '\x0c';
    ASSERT_EQ(::write(master, &ctrl_l, 1), 1);
    std::this_thread::sleep_for(2ms);
  }
  // Changes made while the line is stalled: Kilometers, then the speed up.
  ASSERT_EQ(::write(master, "\x1b[B\t\t\x1b[C\x1b[C", 11), 11);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(s.untilQuiet());
  VtermScreen& vt = s.screen();
  ASSERT_TRUE(vt.contains(" 10 KPH")) << vt.text();
  struct Look {
    std::vector<std::string> lines;
    std::vector<int> colours;
    bool operator==(const Look&) const = default;
  };
  auto look = [&] {
    Look l{vt.lines(), {}};
    for (int row = 0; row < vt.rows(); ++row)
      for (int col = 0; col < vt.cols(); ++col) l.colours.push_back(vt.fg(row, col) * 16 + vt.bg(row, col));
    return l;
  };
  const Look drained = look();
  vt.wipe();
  s.type("\x0c");
  ASSERT_TRUE(s.untilQuiet());
  s.screen();  // caught up with the redraw
  EXPECT_TRUE(look() == drained) << "after the drain:\n"
                                 <<
      [&] {
        std::string t;
        for (const auto& line : drained.lines) t += line + "\n";
        return t;
      }() << "redrawn:\n" << vt.text();
  s.type("\x1b");
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

// --- Signals outside the common few. ---------------------------------------

struct SignalCase {
  const char* name;
  int signal;
  enum { Ends, Killed, Ignored } outcome;
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }
struct Signals : ::testing::TestWithParam<SignalCase> {};

// A signal that asks for the end ends the program as SIGTERM does (screen
// cleared, 128 + the signal); a fault's signal gives the terminal back and
// then takes its own default action; SIGPIPE changes nothing. SIGINT, which
// only another process can send (Ctrl+C is a plain key), ends it.
TEST_P(Signals, EndOrNotWithTheTerminalGivenBack) {
  const SignalCase& c = GetParam();
  TerminalSession s;
  ASSERT_TRUE(StartShown(s, PROGRAM_PATH));
  ASSERT_EQ(::kill(s.pid(), c.signal), 0);
  if (c.outcome == SignalCase::Ignored) {
    s.type("\x1b[B");
    ASSERT_TRUE(s.untilShows(" 8 KPH"));
    ASSERT_TRUE(s.running());
    s.type("\x1b");
  }
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still running";
  switch (c.outcome) {
    case SignalCase::Ends:
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + c.signal) << "status " << *status;
      break;
    case SignalCase::Killed:
      EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signal) << "status " << *status;
      break;
    case SignalCase::Ignored:
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
      break;
  }
  EXPECT_EQ(s.notGivenBack(), "");
  if (c.outcome != SignalCase::Killed) {
    EXPECT_FALSE(s.screen().contains("Wind Chill Index")) << "screen not cleared";
  }
}
const SignalCase kSignals[] = {
    {"Sigusr1", SIGUSR1, SignalCase::Ends},    {"Sigalrm", SIGALRM, SignalCase::Ends},
    {"Sigxcpu", SIGXCPU, SignalCase::Ends},    {"Sigvtalrm", SIGVTALRM, SignalCase::Ends},
    {"Sigrtmin", SIGRTMIN, SignalCase::Ends},  {"Sigsegv", SIGSEGV, SignalCase::Killed},
    {"Sigtrap", SIGTRAP, SignalCase::Killed},  {"Sigint", SIGINT, SignalCase::Ends},
    {"Sigpipe", SIGPIPE, SignalCase::Ignored},
};
INSTANTIATE_TEST_SUITE_P(E2e, Signals, ::testing::ValuesIn(kSignals),
                         [](const auto& c) { return std::string(c.param.name); });

// --- Standard output on a closed pipe. -------------------------------------

// The run-time error's report cannot be written (nothing reads the pipe):
// the program still ends with 255 and the terminal given back, instead of
// dying of SIGPIPE in raw mode.
TEST(ClosedPipe, TheErrorReportFailingStillEndsWith255AndTheTerminalGivenBack) {
  TempFile status_file("coldcalc_status");
  Script script("\"" FIXTURE_PATH "\" | true\necho \"${PIPESTATUS[0]}\" > '" + status_file.path() + "'", "/bin/bash");
  TerminalSession s;
  ASSERT_TRUE(s.startShown(script.path(), [&] { return FixtureShown(s.screen()); }));
  s.drain(100ms);
  s.type("\r");
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_EQ(status_file.contents(), "255\n");
  EXPECT_EQ(s.notGivenBack(), "");
  EXPECT_FALSE(s.screen().contains("Press any key")) << "prompted although standard output is no terminal";
}

// --- A signal during the wait for a key. ---------------------------------------

struct WaitCase {
  const char* name;
  int signal;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }
struct SignalWhileWaiting : ::testing::TestWithParam<WaitCase> {};

// After the report, "Press any key" waits; a signal that asks for the end
// ends it as it would at any other time, with 128 + the signal.
TEST_P(SignalWhileWaiting, EndsWith128PlusTheSignal) {
  TerminalSession s;
  ASSERT_TRUE(s.startShown(FIXTURE_PATH, [&] { return FixtureShown(s.screen()); }));
  s.type("\r");
  ASSERT_TRUE(s.untilShows("Press any key to return to system"));
  s.drain(300ms);
  ASSERT_TRUE(s.running());
  ASSERT_EQ(::kill(s.pid(), GetParam().signal), 0);
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still waiting";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 128 + GetParam().signal) << "status " << *status;
  EXPECT_EQ(s.notGivenBack(), "");
  EXPECT_TRUE(s.screen().contains("Invalid property value")) << "the report left the screen";
}
const WaitCase kWaits[] = {{"Sigterm", SIGTERM}, {"Sighup", SIGHUP}};
INSTANTIATE_TEST_SUITE_P(E2e, SignalWhileWaiting, ::testing::ValuesIn(kWaits),
                         [](const auto& c) { return std::string(c.param.name); });

// --- Out of memory at start. ---------------------------------------------------

// Under address-space limits from too small to load the program up to
// enough to run it: below the loader's needs the loader refuses; above,
// running out of memory ends with "Out of memory" and the terminal
// untouched (or, once the terminal is taken over, with the run-time error
// report); never with an abort.
TEST(OutOfMemory, AtStartEndsWithTheMessageAndTheTerminalUntouched) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers cannot run under an address-space limit";
  Script script("ulimit -v \"$COLDCALC_TEST_LIMIT\" && exec \"" PROGRAM_PATH "\"", "/bin/bash");
  int out_of_memory = 0, too_small = 0;
  bool ran = false;
  for (int kib = 2048; kib <= 64 * 1024 && !ran; kib += 32) {
    SCOPED_TRACE("ulimit -v " + std::to_string(kib));
    ::setenv("COLDCALC_TEST_LIMIT", std::to_string(kib).c_str(), 1);
    TerminalSession s;
    ASSERT_TRUE(s.start(script.path()));
    std::optional<int> status;
    ASSERT_TRUE(s.until([&] {
      if (ShowsStartup(s.screen()) || s.screen().contains("Press any key")) return true;
      status = s.running() ? std::nullopt : s.waitExit(1s);
      return status.has_value();
    }));
    if (!status) {
      // Far enough to run, or to be reported as a run-time error.
      ran = ShowsStartup(s.screen());
      s.drain(100ms);
      s.type(ran ? "\x1b" : "q");
      for (int i = 0; i < 20 && !status; ++i) {
        status = s.waitExit(300ms);
        if (!status && !ran) s.type("q");
      }
      ASSERT_TRUE(status.has_value());
      EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == (ran ? 0 : 255)) << "status " << *status;
      EXPECT_TRUE(SameModes(s.initialModes(), s.modes()));
      continue;
    }
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status << "\n" << s.output();
    // The loader's refusals: a library it cannot map, or no room for the
    // first thread's thread-local storage.
    const bool refused = s.output().find("error while loading shared libraries") != std::string::npos ||
                         s.output().find("cannot allocate TLS data structures") != std::string::npos;
    if (WEXITSTATUS(*status) == 127 && refused) {
      ++too_small;
      continue;
    }
    EXPECT_EQ(WEXITSTATUS(*status), 255) << s.output();
    // The message alone (the terminal's own settings add a CR before LF).
    std::string shown = s.output();
    std::erase(shown, '\r');
    EXPECT_EQ(shown, "Out of memory\n") << "something else reached the terminal";
    EXPECT_TRUE(SameModes(s.initialModes(), s.modes()));
    ++out_of_memory;
  }
  ::unsetenv("COLDCALC_TEST_LIMIT");
  EXPECT_TRUE(ran) << "never had enough memory to run";
  EXPECT_GT(too_small, 0) << "the search started too high to see every outcome";
  EXPECT_GT(out_of_memory, 0) << "no limit ran out of memory at start";
}

// --- Terminals it cannot or can run on. ---------------------------------------

TEST(Terminals, DumbIsRefusedWithAMessageAndNothingWritten) {
  TempFile error_file("coldcalc_stderr");
  Script script("TERM=dumb exec \"" PROGRAM_PATH "\" 2>'" + error_file.path() + "'", "/bin/bash");
  TerminalSession s;
  ASSERT_TRUE(s.start(script.path()));
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << "status " << *status;
  EXPECT_EQ(s.output(), "") << "bytes reached the terminal";
  EXPECT_TRUE(SameModes(s.initialModes(), s.modes()));
  std::string message = error_file.contents();
  EXPECT_NE(message.find("TERM=dumb"), std::string::npos) << message;
  ASSERT_FALSE(message.empty());
  EXPECT_EQ(message.find('\n'), message.size() - 1) << "not one line: " << message;
}

struct RunsOn {
  const char* name;
  const char* how;  // the shell line that starts the program
};
void PrintTo(const RunsOn& c, std::ostream* os) { *os << c.name; }
struct Runs : ::testing::TestWithParam<RunsOn> {};

// Draws the start-up screen and ends with 0 and the terminal given back.
TEST_P(Runs, DrawsAndEndsNormally) {
  Script script(std::string(GetParam().how) + " \"" PROGRAM_PATH "\"", "/bin/bash");
  TerminalSession s;
  ASSERT_TRUE(StartShown(s, script.path()));
  s.type("\x1b[B");  // and it answers keys
  ASSERT_TRUE(s.untilShows(" 8 KPH"));
  s.type("\x1b");
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_EQ(s.notGivenBack(), "");
  EXPECT_TRUE(s.screen().cursor().row == 0 && s.screen().cursor().col == 0);
}
const RunsOn kRunsOn[] = {
    {"UnsetTermIsTakenForXterm", "unset TERM; exec"},
    // A session of its own: no controlling terminal, but standard input
    // and output are the terminal.
    {"NoControllingTerminal", "exec setsid -w"},
};
INSTANTIATE_TEST_SUITE_P(E2e, Runs, ::testing::ValuesIn(kRunsOn),
                         [](const auto& c) { return std::string(c.param.name); });

// --- Ctrl+Z under a job-control shell. ---------------------------------------

TEST(JobControl, CtrlZStopsItAndFgBringsTheSameScreenBackWithTheShellsSettings) {
  TerminalSession s;
  ASSERT_TRUE(s.startInShell(PROGRAM_PATH, [&] { return ShowsStartup(s.screen()); }));
  s.type("\x1b[B");  // something of its own on the screen
  ASSERT_TRUE(s.untilShows(" 8 KPH"));
  s.drain(100ms);
  const std::vector<std::string> screen = s.screen().lines();

  s.type("\x1a");
  ASSERT_TRUE(s.untilShows("Stopped"));
  s.drain(100ms);
  EXPECT_EQ(s.notGivenBack({.settings = s.shellModes()}), "") << "at the stop";

  // Settings changed at the shell while it is stopped are the ones it
  // gives back at the end.
  s.shell("stty -echoe erase '^H'; echo changed=$?");
  ASSERT_TRUE(s.untilShows("changed=0"));
  s.drain(100ms);
  const termios changed = s.modes();
  EXPECT_FALSE(SameModes(s.shellModes(), changed));

  s.shell("fg");
  ASSERT_TRUE(s.until([&] { return s.screen().lines() == screen; }, 10s, "the same screen again"));
  EXPECT_FALSE(s.screen().cursorVisible());
  EXPECT_NE(s.screen().mouseMode(), VTERM_PROP_MOUSE_NONE);
  s.type("\x1b[A");  // still answering
  ASSERT_TRUE(s.untilShows(" 5 MPH"));
  s.type("\x1b");
  ASSERT_TRUE(s.untilPrompt());
  s.shell("echo \"status=$?\"");
  ASSERT_TRUE(s.untilShows("status=0"));
  EXPECT_TRUE(SameModes(changed, s.modes())) << "the settings of the start came back";
  s.shell("exit");
  EXPECT_TRUE(s.waitExit(5s).has_value());
}

// --- Repair after another program's mess. ---------------------------------

struct RepairCase {
  const char* name;
  void (*trigger)(PtySession& pty, VtermScreen& mess);
  int cols, rows;  // the size after the trigger
};
void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.name; }
struct Repair : ::testing::TestWithParam<RepairCase> {};

// Another program wrote over the screen and left reverse video, bold and a
// colour set and the cursor elsewhere. After a full redraw every cell must
// look exactly as on a terminal that saw nothing but that redraw.
TEST_P(Repair, FullRedrawRepairsEveryCell) {
  const RepairCase& c = GetParam();
  TerminalSession s;
  ASSERT_TRUE(StartShown(s, PROGRAM_PATH));
  s.drain(200ms);
  VtermScreen mess(80, 25);
  mess.feed(s.output());
  mess.feed("\x1b[7;1;35;43m\x1b[5;10Hhello from another program\x1b[20;3H\xe2\x96\x88\xe2\x96\x88\r\n\x1b[12;70H");
  const std::size_t mark = s.mark();
  c.trigger(s.pty(), mess);
  // The redraw is complete once the output has been quiet for a while.
  ASSERT_TRUE(s.until([&] { return s.mark() > mark; }, 10s, "a redraw")) << "no redraw";
  ASSERT_TRUE(s.untilQuiet());
  const std::string redraw = s.since(mark);
  mess.feed(redraw);
  VtermScreen fresh(c.cols, c.rows);
  fresh.feed(redraw);
  EXPECT_EQ(mess.differences(fresh), "");
  EXPECT_TRUE(fresh.sameCell(2, 40, mess, 2, 40));
  s.type("\x1b");
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}
const RepairCase kRepairs[] = {
    {"CtrlL", [](PtySession& pty, VtermScreen&) { pty.type("\x0c"); }, 80, 25},
    {"Continue",
     [](PtySession& pty, VtermScreen&) {
       ::kill(pty.pid(), SIGSTOP);
       for (int i = 0; i < 500 && !pty.stopped(); ++i) std::this_thread::sleep_for(2ms);
       ::kill(pty.pid(), SIGCONT);
     },
     80, 25},
    {"Resize",
     [](PtySession& pty, VtermScreen& mess) {
       mess.resize(90, 30);
       pty.resize(90, 30);
     },
     90, 30},
};
INSTANTIATE_TEST_SUITE_P(E2e, Repair, ::testing::ValuesIn(kRepairs),
                         [](const auto& c) { return std::string(c.param.name); });

}  // namespace
