// SPDX-License-Identifier: MIT
// The built program run from an interactive bash with job control, in a
// pseudo-terminal, as a user runs it: what the shell sees of it after a
// stop, after `kill` of the stopped job, and after an end that a paste
// followed. Every wait is bounded.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>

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
  ::testing::AssertionResult startProgram() {
    session_.shell("clear; " + std::string(PROGRAM_PATH));
    if (session_.until([&] { return ShowsStartup(vt()); }, 10s, "the start-up screen"))
      return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no start-up screen";
  }
  std::string notGivenBack() { return session_.notGivenBack({.settings = session_.shellModes()}); }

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

}  // namespace
