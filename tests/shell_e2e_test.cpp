// SPDX-License-Identifier: MIT
// The built program run from an interactive bash with job control, in a
// pseudo-terminal, as a user runs it: what the shell sees of it after a
// stop, after `kill` of the stopped job, after a start in the background,
// after a stop and a continue from outside, as a pipeline's first command,
// and after an end that a paste or a few quick keys followed. Every wait is
// bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/terminal_session.h"
#include "support/text.h"

namespace {

using namespace std::chrono_literals;
using namespace support;

bool ShowsStartup(VtermScreen& vt) { return vt.contains("Wind Chill Index") && vt.contains("WindChill Index is  48"); }

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// The processes of session `session` whose command is `name`, as /proc
// lists them ("PID (NAME) STATE PPID PGRP SESSION ...").
std::vector<pid_t> InSession(pid_t session, std::string_view name) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string pid = entry.path().filename().string();
    if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0]))) continue;
    const std::string stat = ProcStatLine(pid);
    const auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    if (std::string_view(stat).substr(open + 1, close - open - 1) != name) continue;
    char state = 0;
    long parent = 0, group = 0, sid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %ld %ld %ld", &state, &parent, &group, &sid) == 4 && sid == session)
      found.push_back(static_cast<pid_t>(std::stol(pid)));
  }
  return found;
}

// The status of process `pid` as a shell gives it (the exit code, or 128 +
// the signal that ended it), while it has ended and its parent has not yet
// reaped it; nothing otherwise. /proc has the wait status as the line's
// 52nd field.
std::optional<int> UnreapedStatus(pid_t pid) {
  const std::string stat = ProcStatLine(std::to_string(pid));
  const auto close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string field;
  std::vector<std::string> after;  // from the 3rd field, the state, on
  while (fields >> field) after.push_back(field);
  if (after.size() < 50 || after[0] != "Z") return std::nullopt;
  const int status = std::stoi(after[49]);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The program's name as /proc has it.
std::string ProgramName() { return std::filesystem::path(PROGRAM_PATH).filename().string(); }

// An interactive bash at its prompt in an 80x25 pseudo-terminal, on the
// terminal session.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(session_.startShell()); }
  void TearDown() override {
    session_.shell("exit");
    session_.waitExit(5s);
  }

  VtermScreen& vt() { return session_.screen(); }
  // Runs `line` at the prompt and waits for what it prints to contain
  // `shown` (which the line itself must not contain).
  ::testing::AssertionResult run(const std::string& line, const std::string& shown,
                                 std::chrono::milliseconds limit = 10s) {
    session_.shell(line);
    if (session_.untilShows(shown, limit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << shown << "\" after " << line;
  }
  // Waits for the program's end and the prompt after it: a person types at
  // the prompt once it shows, not in the burst that ended the program
  // (which the program discards).
  ::testing::AssertionResult untilPrompt() {
    if (!session_.until([&] { return !ShowsStartup(vt()) && vt().contains("READY>"); }, 10s, "the prompt"))
      return ::testing::AssertionFailure() << "no prompt after the end";
    session_.drain(200ms);
    return ::testing::AssertionSuccess();
  }
  // Runs `command` (the program, alone or with more around it) on a
  // cleared screen and waits for the program's start-up screen.
  ::testing::AssertionResult startProgram(const std::string& command = PROGRAM_PATH) {
    session_.shell("clear; " + command);
    if (session_.until([&] { return ShowsStartup(vt()); }, 10s, "the start-up screen"))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no start-up screen";
  }
  std::string notGivenBack() { return session_.notGivenBack({.settings = session_.shellModes()}); }

  // Runs `line`, which prints "NAME=VALUE" (VALUE of letters, digits and
  // '-') on a line of its own, and gives VALUE; empty if it does not come
  // within `limit`. The line's own echo comes too, so its "NAME=" must be
  // followed by a '$'. Typed before the prompt showed, the line is echoed
  // by the terminal and its output follows the prompt.
  std::string value(const std::string& line, const std::string& name, std::chrono::milliseconds limit = 5s) {
    const std::size_t from = session_.mark();
    session_.shell(line);
    const std::string tag = name + "=";
    std::string got;
    auto printed = [&] {
      vt();
      const std::string out = session_.since(from);
      for (auto at = out.find(tag); at != std::string::npos; at = out.find(tag, at + 1)) {
        const std::string_view before = std::string_view(out).substr(0, at);
        if (!before.ends_with('\n') && !before.ends_with(TerminalSession::kPrompt)) continue;
        const std::size_t begin = at + tag.size();
        std::size_t end = begin;
        while (end < out.size() && (std::isalnum(static_cast<unsigned char>(out[end])) || out[end] == '-')) ++end;
        if (end > begin && end < out.size() && out[end] == '\r') {
          got = out.substr(begin, end - begin);
          return true;
        }
      }
      return false;
    };
    session_.until(printed, limit, "\"" + name + "=\"");
    return got;
  }

  // The one process named `name` in the shell's session, once there is
  // exactly one; 0 if there is none within 5 s.
  pid_t findOne(std::string_view name) {
    pid_t pid = 0;
    session_.until(
        [&] {
          const std::vector<pid_t> all = InSession(session_.pid(), name);
          pid = all.size() == 1 ? all[0] : 0;
          return pid != 0;
        },
        5s, "the process " + std::string(name));
    return pid;
  }

  // Reads until the program has written nothing for 150 ms, the terminal
  // answering its queries meanwhile.
  void settle() {
    for (int round = 0; round < 10; ++round) {
      const std::size_t seen = session_.mark();
      vt();
      session_.untilQuiet(150ms, 2s);
      if (session_.mark() == seen) return;
    }
  }

  // Esc ends the program; the shell then has its status 0, and the
  // terminal as it was at the prompt before the start.
  void escEndsIt() {
    session_.type("\x1b");
    ASSERT_TRUE(untilPrompt()) << session_.describe();
    EXPECT_EQ(value("echo \"status=$?\"", "status"), "0") << session_.describe();
    EXPECT_EQ(notGivenBack(), "");
  }

  TerminalSession session_;
};

// Ctrl+Z stops the program with the screen cleared, so the shell's job line
// and prompt stand alone; `kill %1` (SIGTERM, then SIGCONT) then ends the
// stopped job at once, without taking the terminal back.
TEST_F(Shell, CtrlZLeavesABlankScreenAndKillEndsTheStoppedJob) {
  ASSERT_TRUE(startProgram());
  session_.type("\x1a");
  ASSERT_TRUE(session_.untilShows("Stopped")) << session_.describe();
  session_.drain(100ms);
  EXPECT_FALSE(vt().contains("Wind Chill Index")) << "the form stays under the shell:\n" << session_.describe();
  EXPECT_FALSE(vt().contains("\xe2\x96\x91")) << "the desktop stays under the shell:\n" << session_.describe();
  EXPECT_EQ(notGivenBack(), "");

  // The program's own end is waited for (bash's own wait can still see the
  // job as stopped just after the kill); gone=1 when it ended within 1 s.
  // bash reports the job's status as it notices the end, before its next
  // prompt at the latest.
  ASSERT_TRUE(
      run("p=$(jobs -p %1); kill %1; gone=0; for i in $(seq 100); do kill -0 $p 2>/dev/null || "
          "{ gone=1; break; }; sleep 0.01; done; echo \"gone=$gone\"",
          "gone=1", 5s));
  ASSERT_TRUE(session_.untilPrompt());
  EXPECT_TRUE(vt().contains("Exit 143")) << session_.describe();
  EXPECT_TRUE(run("echo \"jobs=$(jobs | wc -l)\"", "jobs=0"));
  EXPECT_EQ(notGivenBack(), "") << "the shell's settings changed";
}

// Continued in the background (`bg`), the stopped program leaves the
// terminal to the shell, which goes on answering; `fg` brings it back.
TEST_F(Shell, ContinuedInTheBackgroundItWaitsForTheForeground) {
  ASSERT_TRUE(startProgram());
  session_.type("\x1a");
  ASSERT_TRUE(session_.untilShows("Stopped")) << session_.describe();
  ASSERT_TRUE(run("bg; sleep 0.3; echo \"shell=$((6*7))\"", "shell=42"));
  EXPECT_FALSE(vt().contains("Wind Chill Index")) << session_.describe();
  EXPECT_EQ(notGivenBack(), "");
  ASSERT_TRUE(run("jobs; echo \"jobs=$((1+1))\"", "jobs=2"));
  EXPECT_TRUE(vt().contains("Running")) << "stopped again in the background:\n" << session_.describe();
  session_.shell("fg");
  ASSERT_TRUE(session_.until([&] { return ShowsStartup(vt()); }));
  session_.type("\x1b");
  ASSERT_TRUE(untilPrompt());
  ASSERT_TRUE(run("echo \"status=$?\"", "status=0"));
  EXPECT_EQ(notGivenBack(), "");
}

// Enter ends the program; the rest of the same burst, a paste of lines for
// the shell, is discarded with the program's input instead of being run.
TEST_F(Shell, APasteAfterTheEndingKeyNeverReachesTheShell) {
  TempFile made("coldcalc_pasted");
  ::unlink(made.path().c_str());
  for (const bool bracketed : {false, true}) {
    SCOPED_TRACE(bracketed ? "bracketed paste" : "plain paste");
    ASSERT_TRUE(startProgram());
    std::string lines;
    for (int i = 0; lines.size() < 5000; ++i) lines += "echo pasted-" + std::to_string(i) + "\n";
    lines += "touch '" + made.path() + "'\n";
    while (lines.size() < 10000) lines += "echo pasted-tail\n";
    // The burst comes as a terminal sends a long paste: in pieces, with
    // short pauses between them.
    const std::string burst = "\r" + (bracketed ? "\x1b[200~" + lines + "\x1b[201~" : lines);
    for (std::size_t at = 0; at < burst.size(); at += 1024) {
      session_.type(std::string_view(burst).substr(at, 1024));
      session_.drain(5ms);
    }
    ASSERT_TRUE(untilPrompt());
    ASSERT_TRUE(run("echo \"status=$?\"", "status=0")) << session_.describe();
    session_.drain(300ms);
    EXPECT_FALSE(Exists(made.path())) << "a pasted line ran in the shell";
    EXPECT_FALSE(vt().contains("pasted-")) << session_.describe();
    EXPECT_EQ(notGivenBack(), "");
  }
}

// Started with `&`, the program stops as soon as it would touch the
// terminal, before it has drawn anything, as a background job does, and
// the shell reports it stopped. `fg` then brings the form up, and the end
// gives the terminal back as it was found: the modes the program sets
// after its queries are not taken for the terminal's own. `kill` of the
// stopped job (the signal, then SIGCONT) ends it at once with 128 + the
// signal, still without drawing.
TEST_F(Shell, StartedInTheBackgroundItStopsUntilFgOrKill) {
  struct Case {
    const char* typed;
    const char* status;  // its end's, as `wait` has it; for `fg` the end by Esc
  };
  const Case cases[] = {{"fg", "0"}, {"kill %1", "143"}, {"kill -HUP %1", "129"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    if (&c != std::begin(cases)) {
      ASSERT_TRUE(session_.startShell());  // on a new terminal too
    }
    session_.shell("clear; " + std::string(PROGRAM_PATH) + " &");
    const pid_t pid = findOne(ProgramName());
    ASSERT_NE(pid, 0);
    const std::string p = std::to_string(pid);
    ASSERT_TRUE(session_.until([&] { return IsStopped(pid); }, 2s, "the background job's stop")) << session_.describe();
    // bash lists it stopped, and says so before its next prompt.
    EXPECT_EQ(value("echo \"stopped=$(jobs -s | wc -l)\"", "stopped"), "1") << session_.describe();
    EXPECT_TRUE(session_.untilShows("Stopped", 2s));
    EXPECT_FALSE(vt().contains("\xe2\x96\x91")) << "drawn in the background:\n" << session_.describe();
    EXPECT_EQ(notGivenBack(), "");
    if (std::string_view(c.typed) == "fg") {
      session_.shell("fg");
      ASSERT_TRUE(session_.until([&] { return ShowsStartup(vt()); }, 5s, "the form after fg"));
      settle();
      ASSERT_NO_FATAL_FAILURE(escEndsIt());
      continue;
    }
    // bash's kill sends the signal, then SIGCONT. The end is given 1.5 s.
    // bash keeps the status of a job it has reaped for `wait`; one it has
    // not yet reaped it may still list as stopped (it can take the stop's
    // report for a new one when the continue and the end come together),
    // and the status is then read from /proc.
    session_.shell(c.typed);
    const bool gone = session_.until([&] { return HasEnded(pid); }, 1500ms, "the killed job's end");
    EXPECT_TRUE(gone) << "still " << (IsStopped(pid) ? "stopped" : "running") << ":\n" << session_.describe();
    if (gone) {
      const std::optional<int> unreaped = UnreapedStatus(pid);
      const std::string status = unreaped ? std::to_string(*unreaped) : value("wait " + p + "; echo \"end=$?\"", "end");
      EXPECT_EQ(status, c.status) << session_.describe();
    }
    EXPECT_FALSE(vt().contains("\xe2\x96\x91")) << "drawn at the end:\n" << session_.describe();
    EXPECT_EQ(notGivenBack(), "");
    if (!gone) {
      // The shell is to exit with no stopped job.
      ::kill(pid, SIGKILL);
      session_.until([&] { return HasEnded(pid); }, 2s, "the end of SIGKILL");
    }
  }
}

// Stopped and continued from outside (`kill -STOP`, then `kill -CONT`, from
// another terminal or a debugger), or only continued, the program goes on
// with the terminal as it has it, and the end gives back the modes it
// found, not its own. It runs in a subshell, as from a script: the
// subshell does not watch its child for stops, and the job the shell waits
// for (the subshell) never stops, so the terminal stays with the program.
TEST_F(Shell, ContinuedFromOutsideItGivesBackTheModesItFound) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "kill -STOP, then kill -CONT" : "kill -CONT");
    if (!stop) {
      ASSERT_TRUE(session_.startShell());  // on a new terminal too
    }
    ASSERT_TRUE(startProgram("(" + std::string(PROGRAM_PATH) + "; exit $?)"));
    const pid_t pid = findOne(ProgramName());
    ASSERT_NE(pid, 0);
    settle();
    if (stop) {
      ASSERT_EQ(::kill(pid, SIGSTOP), 0);
      ASSERT_TRUE(session_.until([&] { return IsStopped(pid); }, 2s, "the stop"));
    }
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    settle();
    EXPECT_TRUE(ShowsStartup(vt())) << session_.describe();
    ASSERT_NO_FATAL_FAILURE(escEndsIt());
  }
}

// As the first command of a pipeline, the program's Ctrl+Z stops the whole
// job, as the terminal's own Ctrl+Z would: the shell reports the job
// stopped only once every process of it is. `fg` brings the form back.
TEST_F(Shell, CtrlZStopsTheWholePipeline) {
  // pipefail: the job's status is the program's, not only cat's.
  ASSERT_TRUE(startProgram("set -o pipefail; " + std::string(PROGRAM_PATH) + " | cat"));
  const pid_t program = findOne(ProgramName()), cat = findOne("cat");
  ASSERT_NE(program, 0);
  ASSERT_NE(cat, 0);
  settle();
  session_.type("\x1a");
  ASSERT_TRUE(session_.untilShows("Stopped", 3s))
      << "no stop of the job; cat " << (IsStopped(cat) ? "stopped" : "not stopped") << "\n"
      << session_.describe();
  ASSERT_TRUE(session_.untilPrompt());  // a person types at the prompt
  EXPECT_TRUE(IsStopped(program));
  EXPECT_TRUE(IsStopped(cat));
  EXPECT_EQ(value("echo \"stopped=$(jobs -s | wc -l)\"", "stopped"), "1") << session_.describe();
  EXPECT_EQ(notGivenBack(), "");
  session_.shell("fg");
  ASSERT_TRUE(session_.until([&] { return ShowsStartup(vt()); }, 5s, "the form after fg"));
  settle();
  ASSERT_NO_FATAL_FAILURE(escEndsIt());
}

// Keys typed just after the ending key, in a write of their own (a person
// typing on, the next command pasted a moment late), are the program's to
// discard, not the shell's to run. (After Esc, keys within the decoder's
// wait for the rest of a sequence make an Alt key, and the program ends only
// after that wait: what is typed later is typed after the end.)
TEST_F(Shell, KeysTypedJustAfterTheEndingKeyNeverReachTheShell) {
  TempFile made("coldcalc_typed");
  const std::chrono::milliseconds pauses[] = {1ms, 5ms};
  for (const auto& after : pauses) {
    SCOPED_TRACE("Enter, then " + std::to_string(after.count()) + " ms later a line");
    if (&after != std::begin(pauses)) {
      ASSERT_TRUE(session_.startShell());  // on a new terminal too
    }
    ::unlink(made.path().c_str());
    ASSERT_TRUE(startProgram());
    settle();
    session_.type("\r");
    std::this_thread::sleep_for(after);
    session_.type("touch '" + made.path() + "'\r");
    ASSERT_TRUE(untilPrompt());
    EXPECT_EQ(value("echo \"status=$?\"", "status"), "0");
    EXPECT_FALSE(Exists(made.path())) << "the shell ran the line typed after the end";
    EXPECT_EQ(TrimRight(vt().line(0)), "READY> echo \"status=$?\"") << "the shell was given more:\n"
                                                                    << session_.describe();
    EXPECT_EQ(notGivenBack(), "");
  }
}

}  // namespace
