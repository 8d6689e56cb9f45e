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
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "forms/tty.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::seconds kPatience{10};  // for a child that should answer at once

termios ReadTermios(int fd) {
  termios t;
  std::memset(&t, 0, sizeof t);  // so that padding compares equal too
  EXPECT_EQ(::tcgetattr(fd, &t), 0) << std::strerror(errno);
  return t;
}

bool SameTermios(const termios& a, const termios& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// tty_fixture in a pseudo-terminal of 80x25, with standard input from
// /dev/null so that only the controlling terminal can reach it.
class FixtureInPty {
 public:
  FixtureInPty() {
    char log_template[] = "/tmp/tty_test_log_XXXXXX";
    int log_fd = ::mkstemp(log_template);
    EXPECT_GE(log_fd, 0);
    ::close(log_fd);
    log_path_ = log_template;

    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 25;
    int slave = -1;
    if (::openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return;
    }
    before_ = ReadTermios(master_);  // a master reports its slave's settings
    int devnull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(devnull, 0);
      ::dup2(slave, 1);
      ::dup2(slave, 2);
      ::close(master_);
      ::close(slave);
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::execl(PROGRAM_PATH, PROGRAM_PATH, log_path_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(slave);
    ::close(devnull);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  ~FixtureInPty() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    ::unlink(log_path_.c_str());
  }

  FixtureInPty(const FixtureInPty&) = delete;
  FixtureInPty& operator=(const FixtureInPty&) = delete;

  pid_t pid() const { return pid_; }
  int master() const { return master_; }
  const termios& before() const { return before_; }
  const std::string& output() const { return out_; }

  void send(const std::string& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void hangUp() {
    ::close(master_);
    master_ = -1;
  }

  // Reads what the child wrote; waits at most `ms` for the first bytes.
  void drain(int ms = 0) {
    if (master_ < 0) return;
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0) return;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(master_, buf, sizeof buf)) > 0) out_.append(buf, static_cast<std::size_t>(n));
  }

  std::string log() const {
    std::ifstream in(log_path_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Keeps reading until `done` holds; false when it does not in time.
  bool until(const std::function<bool()>& done) {
    for (auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
      drain(20);
      if (done()) return true;
    }
    return false;
  }

  bool logHas(const std::string& line) {
    return until([&] { return log().find(line + "\n") != std::string::npos; });
  }

  // The first frame is out, up to its bottom-right cell: the terminal has
  // been taken over.
  bool ready() {
    return until([&] {
      return log().find("ready 80x25\n") != std::string::npos &&
             out_.find("\x1b[92;45m\xe2\x94\x98") != std::string::npos;
    });
  }

  // Waits for the end (or a stop, with `stops`); the wait status.
  std::optional<int> waitStatus(bool stops = false, Clock::duration patience = kPatience) {
    if (status_) return status_;
    for (auto deadline = Clock::now() + patience; Clock::now() < deadline;) {
      int status = 0;
      pid_t r = ::waitpid(pid_, &status, WNOHANG | (stops ? WUNTRACED : 0));
      if (r == pid_) {
        if (!WIFSTOPPED(status)) status_ = status;
        drain();
        return status;
      }
      drain(20);
    }
    return std::nullopt;
  }

  bool running() {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (r == pid_ && !WIFSTOPPED(status)) status_ = status;
    return r == 0;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  termios before_{};
  std::string out_;
  std::string log_path_;
  std::optional<int> status_;
};

std::string Visible(std::string s) {
  std::string out;
  for (char c : s) {
    if (c == '\x1b') out += "\\e";
    else if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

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
           if (f.waitStatus(false, std::chrono::milliseconds(200))) return;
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
    std::optional<int> status = f.waitStatus();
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
    EXPECT_TRUE(SameTermios(ReadTermios(f.master()), f.before())) << "termios not as found";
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
  EXPECT_TRUE(f.running());
  f.send("\x1b");
  std::optional<int> status = f.waitStatus();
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
    f.hangUp();
    std::optional<int> status = f.waitStatus();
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
    std::optional<int> stopped = f.waitStatus(true);
    ASSERT_TRUE(stopped.has_value() && WIFSTOPPED(*stopped)) << "did not stop";
    if (c.terminal_given_back_while_stopped) {
      f.drain(100);
      std::string while_stopped = f.output().substr(mark);
      for (const char* seq : kGiveBack) EXPECT_NE(while_stopped.find(seq), std::string::npos) << Visible(seq);
      EXPECT_TRUE(SameTermios(ReadTermios(f.master()), f.before()));
    }

    mark = f.output().size();
    ::kill(f.pid(), SIGCONT);
    ASSERT_TRUE(f.logHas("redraw")) << f.log();
    f.drain(100);
    std::string after = f.output().substr(mark);
    EXPECT_NE(after.find("TTYFIXTURE"), std::string::npos) << "frame not written again";
    for (const char* seq : kTakeOver) EXPECT_NE(after.find(seq), std::string::npos) << Visible(seq);
    termios now = ReadTermios(f.master());
    EXPECT_EQ(now.c_lflag & (ECHO | ICANON | ISIG), 0u) << "not raw again";

    f.send("\x1b");
    std::optional<int> status = f.waitStatus();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    EXPECT_TRUE(SameTermios(ReadTermios(f.master()), f.before()));
  }
}

TEST(TtyBackend, ResizeReportsTheNewSize) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  std::size_t mark = f.output().size();
  winsize ws{};
  ws.ws_col = 100;
  ws.ws_row = 30;
  ASSERT_EQ(::ioctl(f.master(), TIOCSWINSZ, &ws), 0);  // the child's group gets SIGWINCH
  EXPECT_TRUE(f.logHas("resize 100x30")) << f.log();
  f.drain(100);
  EXPECT_NE(f.output().find("TTYFIXTURE", mark), std::string::npos) << "no frame of the new size";
  f.send("\x1b");
  std::optional<int> status = f.waitStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
