// SPDX-License-Identifier: MIT
// The built program run from an interactive bash with job control, in a
// pseudo-terminal, as a user runs it: what the shell sees of it after a
// stop, after `kill` of the stopped job, and after an end that a paste
// followed. Every wait is bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

#include "support/pty_session.h"
#include "support/text.h"
#include "support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using namespace support;
using Clock = std::chrono::steady_clock;

bool ShowsStartup(const VtermScreen& vt) {
  return vt.contains("Wind Chill Index") && vt.contains("WindChill Index is  48");
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// An interactive bash at its prompt "READY> " in an 80x25 pseudo-terminal,
// its settings as it keeps them at the prompt in `shell_modes`.
class Shell : public ::testing::Test {
 protected:
  void SetUp() override {
    termios modes = CookedModes();
    ASSERT_TRUE(pty_.start(script_.path(), 80, 25, &modes));
    ASSERT_TRUE(until([&] { return vt_.contains("READY>"); })) << vt_.text();
    pty_.drain(100ms);
    shell_modes_ = pty_.modes();
  }
  void TearDown() override {
    pty_.type("exit\r");
    pty_.waitExit(5s);
  }

  bool until(const std::function<bool()>& ready, std::chrono::milliseconds limit = 10s) {
    return pty_.readUntil(
        [&](const std::string& out) {
          vt_.catchUp(out);
          return ready();
        },
        limit);
  }
  // Runs `line` at the prompt and waits for what it prints to contain
  // `shown` (which the line itself must not contain).
  ::testing::AssertionResult run(const std::string& line, const std::string& shown,
                                 std::chrono::milliseconds limit = 10s) {
    pty_.type(line + "\r");
    if (until([&] { return vt_.contains(shown); }, limit)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no \"" << shown << "\" after " << line << ":\n" << vt_.text();
  }
  // Waits for the program's end and the prompt after it: a person types at
  // the prompt once it shows, not in the burst that ended the program
  // (which the program discards).
  ::testing::AssertionResult untilPrompt() {
    if (!until([&] { return !ShowsStartup(vt_) && vt_.contains("READY>"); }))
      return ::testing::AssertionFailure() << "no prompt after the end:\n" << vt_.text();
    pty_.drain(200ms);
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult startProgram() {
    pty_.type("clear; " + std::string(PROGRAM_PATH) + "\r");
    if (until([&] { return ShowsStartup(vt_); })) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no start-up screen:\n" << vt_.text();
  }

  Script script_{"PS1='READY> ' exec bash --norc --noprofile --noediting -i", "/bin/bash"};
  PtySession pty_;
  VtermScreen vt_{80, 25};
  termios shell_modes_{};
};

// Ctrl+Z stops the program with the screen cleared, so the shell's job line
// and prompt stand alone; `kill %1` (SIGTERM, then SIGCONT) then ends the
// stopped job at once, without taking the terminal back.
TEST_F(Shell, CtrlZLeavesABlankScreenAndKillEndsTheStoppedJob) {
  ASSERT_TRUE(startProgram());
  pty_.type("\x1a");
  ASSERT_TRUE(until([&] { return vt_.contains("Stopped"); })) << vt_.text();
  pty_.drain(100ms);
  vt_.catchUp(pty_.output());
  EXPECT_FALSE(vt_.contains("Wind Chill Index")) << "the form stays under the shell:\n" << vt_.text();
  EXPECT_FALSE(vt_.contains("\xe2\x96\x91")) << "the desktop stays under the shell:\n" << vt_.text();
  EXPECT_TRUE(SameModes(shell_modes_, pty_.modes()));

  // The program's own end is waited for (bash's own wait can still see the
  // job as stopped just after the kill); gone=1 when it ended within 1 s.
  ASSERT_TRUE(run("p=$(jobs -p %1); kill %1; gone=0; for i in $(seq 100); do kill -0 $p 2>/dev/null || "
                  "{ gone=1; break; }; sleep 0.01; done; wait %1; echo \"status=$? gone=$gone\"",
                  "status=143 gone=1", 5s));
  EXPECT_TRUE(run("echo \"jobs=$(jobs | wc -l)\"", "jobs=0"));
  EXPECT_TRUE(SameModes(shell_modes_, pty_.modes())) << "the shell's settings changed";
}

// Continued in the background (`bg`), the stopped program leaves the
// terminal to the shell, which goes on answering; `fg` brings it back.
TEST_F(Shell, ContinuedInTheBackgroundItWaitsForTheForeground) {
  ASSERT_TRUE(startProgram());
  pty_.type("\x1a");
  ASSERT_TRUE(until([&] { return vt_.contains("Stopped"); })) << vt_.text();
  ASSERT_TRUE(run("bg; sleep 0.3; echo \"shell=$((6*7))\"", "shell=42"));
  EXPECT_FALSE(vt_.contains("Wind Chill Index")) << vt_.text();
  EXPECT_TRUE(SameModes(shell_modes_, pty_.modes()));
  ASSERT_TRUE(run("jobs; echo \"jobs=$((1+1))\"", "jobs=2"));
  EXPECT_TRUE(vt_.contains("Running")) << "stopped again in the background:\n" << vt_.text();
  pty_.type("fg\r");
  ASSERT_TRUE(until([&] { return ShowsStartup(vt_); })) << vt_.text();
  pty_.type("\x1b");
  ASSERT_TRUE(untilPrompt());
  ASSERT_TRUE(run("echo \"status=$?\"", "status=0"));
  EXPECT_TRUE(SameModes(shell_modes_, pty_.modes()));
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
      pty_.type(std::string_view(burst).substr(at, 1024));
      pty_.drain(5ms);
    }
    ASSERT_TRUE(untilPrompt());
    ASSERT_TRUE(run("echo \"status=$?\"", "status=0")) << vt_.text();
    pty_.drain(300ms);
    vt_.catchUp(pty_.output());
    EXPECT_FALSE(Exists(made.path())) << "a pasted line ran in the shell";
    EXPECT_FALSE(vt_.contains("pasted-")) << vt_.text();
    EXPECT_TRUE(SameModes(shell_modes_, pty_.modes()));
  }
}

}  // namespace
