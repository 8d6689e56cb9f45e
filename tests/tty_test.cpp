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
#include <iterator>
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
// /dev/null so that only the controlling terminal can reach it. With
// `job_control`, the session leader on the terminal is a small job-control
// parent that runs the fixture in a process group of its own, in the
// foreground, as a shell would; pid() is then the fixture's.
class FixtureInPty {
 public:
  explicit FixtureInPty(bool job_control = false) {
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
    int job_pipe[2] = {-1, -1};
    if (job_control) {
      EXPECT_EQ(::pipe2(job_pipe, O_CLOEXEC), 0);
    }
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
      if (job_control) RunAsJob(job_pipe[1]);
      ::execl(PROGRAM_PATH, PROGRAM_PATH, log_path_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    target_ = pid_;
    if (job_control) {
      ::close(job_pipe[1]);
      pid_t job = -1;
      EXPECT_EQ(::read(job_pipe[0], &job, sizeof job), static_cast<ssize_t>(sizeof job));
      ::close(job_pipe[0]);
      target_ = job;
    }
    ::close(slave);
    ::close(devnull);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  }

  ~FixtureInPty() {
    if (pid_ > 0 && !status_) {
      if (target_ != pid_) ::kill(target_, SIGKILL);
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
    ::unlink(log_path_.c_str());
  }

  FixtureInPty(const FixtureInPty&) = delete;
  FixtureInPty& operator=(const FixtureInPty&) = delete;

  pid_t pid() const { return target_; }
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

  // The fixture is stopped (as /proc tells, for a fixture run as a job).
  bool stopped() const {
    std::ifstream in("/proc/" + std::to_string(target_) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'T';
  }
  bool untilStopped(bool want = true) {
    for (auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
      if (stopped() == want) return true;
      drain(10);
    }
    return false;
  }

  bool running() {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG | WUNTRACED);
    if (r == pid_ && !WIFSTOPPED(status)) status_ = status;
    return r == 0;
  }

 private:
  // In the session leader: runs the fixture as a foreground job and ends
  // as it ends. Sends the fixture's pid through `report`.
  [[noreturn]] void RunAsJob(int report) {
    pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      // Started only once in the foreground, as under a shell.
      for (int i = 0; i < 2000 && ::tcgetpgrp(1) != ::getpgrp(); ++i) ::usleep(1000);
      ::execl(PROGRAM_PATH, PROGRAM_PATH, log_path_.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::setpgid(job, job);
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(1, job);
    ssize_t ignored = ::write(report, &job, sizeof job);
    (void)ignored;
    int status = 0;
    while (::waitpid(job, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) ::_exit(WEXITSTATUS(status));
    ::signal(WTERMSIG(status), SIG_DFL);
    ::kill(::getpid(), WTERMSIG(status));
    ::_exit(128 + WTERMSIG(status));
  }

  int master_ = -1;
  pid_t pid_ = -1;
  pid_t target_ = -1;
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

const char* const kTakeOver[] = {"\x1b[?25l",  "\x1b[?1000h", "\x1b[?1002h", "\x1b[?1006h",
                                 "\x1b[?2004h", "\x1b[?1036;1039s", "\x1b[?1036h", "\x1b[?1039h"};
const char* const kGiveBack[] = {"\x1b[?25h",  "\x1b[?1000l", "\x1b[?1002l", "\x1b[?1006l",
                                 "\x1b[?2004l", "\x1b[?1036l", "\x1b[?1039l", "\x1b[?1036;1039r", "\x1b[0m"};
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
    bool by_signal;  // else exited
    int code;        // exit status or signal
    std::vector<std::string> after;      // sent after the first frame
    std::vector<std::string> not_after;  // never sent after it
  };
  auto key = [](std::string bytes) { return [bytes](FixtureInPty& f) { f.send(bytes); }; };
  auto signal = [](int sig) { return [sig](FixtureInPty& f) { ::kill(f.pid(), sig); }; };
  std::vector<Case> cases = {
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
  // Every other signal whose default action ends a process: those that ask
  // for an end go through the event loop (screen cleared, 128 + the
  // signal); those that mean a fault end by the signal itself.
  for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT,
                  SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
    cases.push_back({std::string("kill -") + std::to_string(sig) + " (" + strsignal(sig) + ")", signal(sig), false,
                     128 + sig, {"\x1b[2J\x1b[H"}, {}});
  }
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    cases.push_back({std::string("kill -") + std::to_string(sig) + " (" + strsignal(sig) + ")", signal(sig), true,
                     sig, {}, {"\x1b[2J"}});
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
    EXPECT_EQ(f.output().find(kCursorShape), std::string::npos) << "cursor shape set";
    EXPECT_TRUE(SameTermios(ReadTermios(f.master()), f.before())) << "termios not as found";
  }
}

TEST(TtyBackend, BreakKeysSigintAndSigpipeDoNotStopIt) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  ::kill(f.pid(), SIGINT);
  ::kill(f.pid(), SIGPIPE);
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
    const char* name;
    bool job_control;
    std::function<void(FixtureInPty&)> stop;
    bool terminal_given_back_while_stopped;
  };
  auto signal = [](int sig) { return [sig](FixtureInPty& f) { ::kill(f.pid(), sig); }; };
  const Case cases[] = {
      {"SIGSTOP", false, signal(SIGSTOP), false},
      {"SIGTSTP under job control", true, signal(SIGTSTP), true},
      {"Ctrl+Z under job control", true, [](FixtureInPty& f) { f.send("\x1a"); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInPty f(c.job_control);
    ASSERT_TRUE(f.ready());
    std::size_t mark = f.output().size();
    c.stop(f);
    ASSERT_TRUE(f.untilStopped()) << "did not stop";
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

// Outside job control (here the fixture leads its own session, so nobody
// would continue it) a stop request is dropped, as the system drops it for
// a program that does not handle it.
TEST(TtyBackend, WithoutJobControlSigtstpIsDropped) {
  FixtureInPty f;
  ASSERT_TRUE(f.ready());
  ::kill(f.pid(), SIGTSTP);
  f.send("p");
  EXPECT_TRUE(f.logHas("key 1 112 0")) << f.log();
  EXPECT_FALSE(f.stopped());
  EXPECT_EQ(ReadTermios(f.master()).c_lflag & (ECHO | ICANON | ISIG), 0u) << "not in raw mode";
  f.send("\x1b");
  std::optional<int> status = f.waitStatus();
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
  ::kill(f.pid(), SIGCONT);  // one more, in case a stop came after the last
  ASSERT_TRUE(f.until([&] { return !f.stopped() && f.log().find("redraw\n") != std::string::npos; }))
      << "left stopped";
  // Still answering, with its frame drawn after the storm.
  std::string log = f.log();
  f.send("p");
  EXPECT_TRUE(f.logHas("key 1 112 0")) << f.log();
  f.drain(200);
  EXPECT_NE(f.output().find("TTYFIXTURE", mark), std::string::npos);
  EXPECT_FALSE(f.stopped());
  EXPECT_EQ(ReadTermios(f.master()).c_lflag & (ECHO | ICANON | ISIG), 0u) << "not in raw mode";
  f.send("\x1b");
  std::optional<int> status = f.waitStatus();
  ASSERT_TRUE(status.has_value()) << "still running";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(SameTermios(ReadTermios(f.master()), f.before()));
}

// Settings the user changes while the program is stopped are the ones it
// gives back at the end.
TEST(TtyBackend, SettingsChangedWhileStoppedAreKeptAtTheEnd) {
  FixtureInPty f(true);
  ASSERT_TRUE(f.ready());
  ::kill(f.pid(), SIGTSTP);
  ASSERT_TRUE(f.untilStopped());
  f.drain(50);
  termios changed = ReadTermios(f.master());
  ASSERT_TRUE(SameTermios(changed, f.before()));
  changed.c_cc[VERASE] = 8;
  changed.c_lflag ^= ECHOE;
  changed.c_oflag ^= ONLCR;
  ASSERT_EQ(::tcsetattr(f.master(), TCSANOW, &changed), 0);
  changed = ReadTermios(f.master());
  ::kill(f.pid(), SIGCONT);
  ASSERT_TRUE(f.logHas("redraw")) << f.log();
  EXPECT_EQ(ReadTermios(f.master()).c_lflag & (ECHO | ICANON | ISIG), 0u) << "not raw again";
  f.send("\x1b");
  std::optional<int> status = f.waitStatus();
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
  EXPECT_TRUE(SameTermios(ReadTermios(f.master()), changed)) << "the settings of the start came back";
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
