// The run-time error report end to end, with a fixture program whose event
// procedure sets a scroll bar's Value outside its range when Enter is pressed.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "pty_session.h"

namespace {

using namespace std::chrono_literals;

// The source line of the fixture's failing statement, as four hex digits.
std::string FailingLine() {
  std::ifstream in(FIXTURE_SOURCE);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find("void Fail_Click() {") != std::string::npos) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(n));
      return buf;
    }
  }
  // Reached when the file can't be opened or holds no such line; no hex address equals this, so
  // the comparison with the report fails.
  return "????";
}

std::string Report() {
  return "\r\nInvalid property value in module FIXTURE at address 0001:" + FailingLine() + "\r\n";
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ErrorReport, WithStandardOutputInAFileTheReportGoesThereAndNothingWaits) {
  char path[] = "/tmp/coldcalc-report-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // mkstemp has created the file, and from here on only its name is used.
  close(fd);
  PtySession pty;
  ASSERT_TRUE(pty.start(PROGRAM_PATH, 80, 25, nullptr, path));
  termios before = pty.modes();
  ASSERT_TRUE(pty.readUntilContains("Fixture"));
  pty.drain(100ms);
  pty.type("\r");
  auto status = pty.waitExit(5s);
  ASSERT_TRUE(status.has_value()) << "waited for a key with standard output redirected";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  // Equality over the whole file also shows that nothing of the form's drawing went into it.
  EXPECT_EQ(ReadFile(path), Report());
  EXPECT_EQ(pty.output().find("Press any key"), std::string::npos);
  EXPECT_TRUE(SameModes(before, pty.modes()));
  unlink(path);
}

TEST(ErrorReport, OnTheTerminalTheFormStaysAndOneKeyEndsIt) {
  PtySession pty;
  ASSERT_TRUE(pty.start(PROGRAM_PATH, 80, 25));
  termios before = pty.modes();
  ASSERT_TRUE(pty.readUntilContains("Fixture"));
  pty.drain(100ms);
  // Marked before Enter is sent, so that the searches below see only what the error wrote and not
  // the form's first paint.
  auto from = pty.mark();
  pty.type("\r");
  ASSERT_TRUE(pty.readUntilContains("Press any key to return to system"));
  std::string after_error = pty.since(from);
  EXPECT_NE(after_error.find(Report()), std::string::npos);
  EXPECT_LT(after_error.find(Report()), after_error.find("Press any key to return to system"));
  // ESC [2J is the terminal's erase-display sequence.
  EXPECT_EQ(after_error.find("\x1b[2J"), std::string::npos) << "the screen was cleared";
  // Gives a program that doesn't wait 400 ms to end before the check that it is still running.
  pty.drain(400ms);
  EXPECT_TRUE(pty.running()) << "did not wait for a key";
  pty.type("q");
  auto status = pty.waitExit(5s);
  ASSERT_TRUE(status.has_value());
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 255);
  EXPECT_TRUE(SameModes(before, pty.modes()));
}

}  // namespace
