// SPDX-License-Identifier: MIT
// Runs a program in a pseudo-terminal for tests and the benchmark: the
// child's controlling terminal is the pty, so its /dev/tty is ours to read
// and type into. The session is the terminal too: it answers what the
// program asks its terminal, as a terminal would (ScriptedTerminal, the one
// part in the support library; the rest is here). Every wait is bounded; a
// child still running at the end is killed. Free of any test framework.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/scripted_terminal.h"

namespace support {

struct PtyOptions {
  int cols = 80;
  int rows = 25;
  // The pty's termios before the child starts; the pty's defaults if unset.
  std::optional<termios> modes;
  // Standard input from /dev/null, so that only the controlling terminal
  // reaches the child.
  bool stdin_null = false;
  // The child's standard output goes to this file instead of the pty.
  const char* stdout_path = nullptr;
  // Arguments after the program's name.
  std::vector<std::string> args;
  // The program is looked up in PATH when its name has no slash, as a
  // shell would look it up.
  bool search_path = false;
  // The child's environment: TERM is xterm-256color, then each of these
  // ("NAME=value" sets NAME, a bare "NAME" removes it) is applied in order.
  std::vector<std::string> env;
  // The session leader on the terminal is a small job-control parent, as a
  // shell would be: it runs the program as a job in a process group of its
  // own, in the foreground, and ends as the program ends (with its exit
  // status, or by its signal). pid() is then the program's, so that signals
  // and stops reach it; the waits for the end wait for the parent.
  bool job_control = false;
  // How the terminal answers the program's queries and which private modes
  // it starts with: at once, with DefaultModes(), unless a test says
  // otherwise.
  Answers answers;
};

// The termios of `fd`, zeroed first so that padding compares equal too.
inline termios ReadModes(int fd) {
  termios t;
  std::memset(&t, 0, sizeof t);
  ::tcgetattr(fd, &t);
  return t;
}

// Byte-for-byte comparison of two termios structures.
inline bool SameModes(const termios& a, const termios& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// True if the settings of `fd` can be read and are raw as far as keys go:
// no echo, no line editing, no signals from Ctrl+C and the like.
inline bool RawKeys(int fd) {
  termios t;
  std::memset(&t, 0, sizeof t);
  return ::tcgetattr(fd, &t) == 0 && (t.c_lflag & (ECHO | ICANON | ISIG)) == 0;
}

// The line /proc/PID/stat holds ("PID (NAME) STATE PPID PGRP SESSION ..."),
// for any process, not only a child of the caller's, or "" once it is gone:
// a process that ends while its file is read makes the read fail (ESRCH).
inline std::string ProcStatLine(const std::string& pid) {
  const int fd = ::open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string stat;
  char chunk[512];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) stat.append(chunk, static_cast<std::size_t>(n));
  ::close(fd);
  return n < 0 ? std::string() : stat;
}

// The state of process `pid` ('R', 'S', 'T' stopped, 'Z' ended but not yet
// reaped by its parent, and so on), or 0 once it is gone.
inline char ProcState(pid_t pid) {
  const std::string stat = ProcStatLine(std::to_string(pid));
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() ? stat[close + 2] : 0;
}

inline bool IsStopped(pid_t pid) { return ProcState(pid) == 'T'; }

// True once process `pid` has ended, reaped or not: a shell may reap a
// job that ends only at its next command.
inline bool HasEnded(pid_t pid) {
  const char state = ProcState(pid);
  return state == 0 || state == 'Z';
}

class PtySession {
 public:
  using Clock = std::chrono::steady_clock;

  // The output as it came: each read's bytes end at offset `end` of
  // output() and were read at `at`.
  struct Arrival {
    std::size_t end;
    Clock::time_point at;
  };

  PtySession() = default;
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  // Starts `path` on a pty as `options` say; false if no pty or no child
  // could be had. The child never leaves a core file. A session started
  // before is ended first (its child killed if it still runs) and its
  // output forgotten.
  bool start(const char* path, const PtyOptions& options) {
    end();
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(options.cols);
    ws.ws_row = static_cast<unsigned short>(options.rows);
    termios t{};
    if (options.modes) t = *options.modes;
    int slave = -1;
    terminal_ = ScriptedTerminal(options.answers);
    started_at_ = Clock::now();
    if (::openpty(&master_, &slave, nullptr, options.modes ? &t : nullptr, &ws) != 0) return false;
    // Read before there is a child, which could otherwise have set its own
    // modes already (a master reports its slave's settings).
    initial_modes_ = ReadModes(master_);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(path));
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int job_pipe[2] = {-1, -1};
    if (options.job_control && ::pipe2(job_pipe, O_CLOEXEC) != 0) {
      ::close(slave);
      return false;
    }
    leader_ = ::fork();
    if (leader_ < 0) {
      ::close(slave);
      if (options.job_control) {
        ::close(job_pipe[0]);
        ::close(job_pipe[1]);
      }
      return false;
    }
    if (leader_ == 0) {
      ::setsid();
      ::ioctl(slave, TIOCSCTTY, 0);
      ::dup2(slave, STDIN_FILENO);
      ::dup2(slave, STDOUT_FILENO);
      ::dup2(slave, STDERR_FILENO);
      int tty = ::fcntl(slave, F_DUPFD_CLOEXEC, 3);
      if (slave > STDERR_FILENO) ::close(slave);
      ::close(master_);
      if (options.stdin_null) {
        int fd = ::open("/dev/null", O_RDONLY);
        if (fd >= 0) ::dup2(fd, STDIN_FILENO);
      }
      if (options.stdout_path) {
        int fd = ::open(options.stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) ::dup2(fd, STDOUT_FILENO);
      }
      rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      ::setenv("TERM", "xterm-256color", 1);
      for (const std::string& e : options.env) {
        std::size_t eq = e.find('=');
        if (eq == std::string::npos) {
          ::unsetenv(e.c_str());
        } else {
          ::setenv(e.substr(0, eq).c_str(), e.c_str() + eq + 1, 1);
        }
      }
      if (options.job_control) RunAsJob(tty, job_pipe[1], path, argv.data(), options.search_path);
      Exec(path, argv.data(), options.search_path);
    }
    ::close(slave);
    // The terminal's own descriptor of the slave side, opened only now so
    // that no child holds it: it keeps the input queue there after the
    // program has ended, to be looked at.
    char name[128];
    if (::ptsname_r(master_, name, sizeof name) == 0) slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    pid_ = leader_;
    if (options.job_control) {
      ::close(job_pipe[1]);
      pid_t job = -1;
      ssize_t n = ::read(job_pipe[0], &job, sizeof job);
      ::close(job_pipe[0]);
      if (n != static_cast<ssize_t>(sizeof job)) return false;
      pid_ = job;
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  // The same on a pty of `cols` x `rows` whose termios are `modes` (the
  // pty's defaults when null), with standard output to `stdout_path` if set.
  bool start(const char* path, int cols = 80, int rows = 25, const termios* modes = nullptr,
             const char* stdout_path = nullptr) {
    PtyOptions options;
    options.cols = cols;
    options.rows = rows;
    if (modes) options.modes = *modes;
    options.stdout_path = stdout_path;
    return start(path, options);
  }

  ~PtySession() { end(); }

  // The program's process (under job control, the job's, not its parent's).
  pid_t pid() const { return pid_; }
  int master() const { return master_; }

  // Everything the child has written to the terminal so far, and when it
  // came (the clock read just after each read).
  const std::string& output() const { return output_; }
  const std::vector<Arrival>& arrivals() const { return arrivals_; }
  // When the last byte so far came; the start if none has.
  Clock::time_point lastArrival() const { return arrivals_.empty() ? started_at_ : arrivals_.back().at; }
  // When the byte at `offset` of output() came; the start if it has not.
  Clock::time_point arrivalOf(std::size_t offset) const {
    auto it = std::upper_bound(arrivals_.begin(), arrivals_.end(), offset,
                               [](std::size_t o, const Arrival& a) { return o < a.end; });
    return it == arrivals_.end() ? started_at_ : it->at;
  }
  // Just before the pty was opened.
  Clock::time_point startedAt() const { return started_at_; }
  std::size_t mark() const { return output_.size(); }
  std::string since(std::size_t mark) const { return output_.substr(mark); }

  // Writes all of `bytes`, reading the output meanwhile so that neither
  // side blocks the other. Answers due by now go first, and the rest of an
  // answer already begun: typed bytes come behind it, as on a link.
  void type(std::string_view bytes) {
    answer();
    while (terminal_.inFlight() && master_ >= 0) readSome(*terminal_.nextDue());
    while (!bytes.empty() && master_ >= 0) {
      ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else {
        drain(std::chrono::milliseconds(10));
      }
    }
  }

  // Reads whatever arrives within `d`; true if anything did.
  bool drain(std::chrono::milliseconds d) { return drainUntil(Clock::now() + d); }
  bool drainUntil(Clock::time_point end) {
    bool got = false;
    do got = readSome(end) || got;
    while (Clock::now() < end);
    return got;
  }

  // Waits for output until `until`, but no longer than 50 ms, and reads
  // what has come, at most `most` bytes of it (a slow terminal takes a
  // little at a time); true if bytes arrived. The answers due meanwhile are
  // written when due (the wait ends for them), and those to queries in the
  // bytes read, when their timing is Now, at once.
  bool readSome(Clock::time_point until, std::size_t most = 65536) {
    if (master_ < 0) {
      if (Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return false;
    }
    answer();
    auto wake = std::min(until, Clock::now() + std::chrono::milliseconds(50));
    if (auto due = nextAnswer()) wake = std::min(wake, *due);
    // Rounded up: a wait of under a millisecond is still a wait.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(wake - Clock::now()).count();
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, left))) <= 0) {
      answer();
      return false;
    }
    char buf[65536];
    ssize_t n = ::read(master_, buf, std::min(most, sizeof buf));
    if (n > 0) {
      output_.append(buf, static_cast<std::size_t>(n));
      const Clock::time_point at = Clock::now();
      arrivals_.push_back({output_.size(), at});
      terminal_.read(std::string_view(buf, static_cast<std::size_t>(n)), at);
      answer();
      return true;
    }
    if (Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return false;
  }

  // Reads until `ready` holds for the output or `limit` passes.
  bool readUntil(const std::function<bool(const std::string&)>& ready,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = Clock::now() + limit;
    while (!ready(output_)) {
      if (Clock::now() >= end) return false;
      readSome(end);
    }
    return true;
  }
  bool readUntilContains(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    return readUntil([&](const std::string& out) { return out.find(text) != std::string::npos; }, limit);
  }

  // Waits for the child to end, reading its output meanwhile; the raw wait
  // status, or nullopt if it is still running after `limit`.
  std::optional<int> waitExit(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = Clock::now() + limit;
    for (;;) {
      if (!running()) {
        drain(std::chrono::milliseconds(20));
        return status_;
      }
      if (Clock::now() >= end) return std::nullopt;
      readSome(std::min(end, Clock::now() + std::chrono::milliseconds(20)));
    }
  }

  // Waits for the program to stop, reading its output meanwhile; true once
  // it has. False if it ended instead, or is still running after `limit`
  // (with a zero limit: looks once). Without job control the stop is seen
  // by waitpid (WUNTRACED), under it in /proc.
  bool waitStopped(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = Clock::now() + limit;
    for (;;) {
      if (exited_) return false;
      if (pid_ != leader_) {
        if (IsStopped(pid_)) {
          drain(std::chrono::milliseconds(0));
          return true;
        }
        if (!running()) return false;
      } else {
        int status = 0;
        if (::waitpid(leader_, &status, WNOHANG | WUNTRACED) == leader_) {
          if (WIFSTOPPED(status)) {
            drain(std::chrono::milliseconds(0));
            return true;
          }
          exited_ = true;
          status_ = status;
          return false;
        }
      }
      if (Clock::now() >= end) return false;
      readSome(std::min(end, Clock::now() + std::chrono::milliseconds(20)));
    }
  }

  // True while the program is stopped, as /proc tells.
  bool stopped() const { return IsStopped(pid_); }

  // True while the child has not ended (reaps it if it has). A stopped
  // child has not ended.
  bool running() {
    if (exited_) return false;
    if (::waitpid(leader_, &status_, WNOHANG) == leader_) exited_ = true;
    return !exited_;
  }

  // The pty's termios now (on Linux the master reports the slave's), and as
  // they were before the child started (read before the fork, so never the
  // program's own).
  termios modes() const { return ReadModes(master_); }
  const termios& initialModes() const { return initial_modes_; }

  // The window changes size; the child's process group gets SIGWINCH.
  bool resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    return ::ioctl(master_, TIOCSWINSZ, &ws) == 0;
  }

  // Hangs up: the child's terminal goes away (closing the master hangs up
  // every descriptor of the slave side, the session's own among them).
  // Answers still owed are dropped.
  void closeMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
    terminal_.forgetOwed();
    unsent_.clear();
  }

  // The terminal: the private modes as the program left them, and the
  // queries it read.
  const ScriptedTerminal& terminal() const { return terminal_; }
  ModeState mode(int n) const { return terminal_.mode(n); }

  // True while answers to queries already read have not all been written
  // (whether or not the program is still there to read them).
  bool answersOwed() const { return master_ >= 0 && (terminal_.owed() || !unsent_.empty()); }
  // Reads the output, and so writes the answers as they fall due, until
  // none is owed; false if some still are at `limit`.
  bool drainAnswers(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = Clock::now() + limit;
    while (answersOwed()) {
      if (Clock::now() >= end) return false;
      readSome(end);
    }
    return true;
  }
  // Every byte of the answers written so far, and when each write was made
  // (each write's bytes end at offset `end` of answersWritten()).
  const std::string& answersWritten() const { return answered_; }
  const std::vector<Arrival>& answerWrites() const { return answer_writes_; }

  // How many bytes wait in the terminal's input queue, unread by anyone (as
  // the line discipline counts them: in canonical mode, only whole lines and
  // what was there when canonical mode came on); -1 if that cannot be told.
  // Nothing is taken from the queue.
  int unreadInput() const {
    int n = 0;
    return slave_ >= 0 && ::ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
  }
  // Takes whatever the next reader of the terminal would get now (without
  // waiting), for a failure message.
  std::string takeUnreadInput() {
    std::string taken;
    char buf[4096];
    ssize_t n = 0;
    while (slave_ >= 0 && (n = ::read(slave_, buf, sizeof buf)) > 0) taken.append(buf, static_cast<std::size_t>(n));
    return taken;
  }

 private:
  // Kills a child still running and closes the pty: nothing is started.
  void end() {
    if (leader_ > 0 && !exited_) {
      if (pid_ > 0 && pid_ != leader_) ::kill(pid_, SIGKILL);
      ::kill(leader_, SIGKILL);
      int st = 0;
      ::waitpid(leader_, &st, 0);
    }
    if (master_ >= 0) ::close(master_);
    if (slave_ >= 0) ::close(slave_);
    pid_ = leader_ = master_ = slave_ = -1;
    exited_ = false;
    status_ = 0;
    output_.clear();
    arrivals_.clear();
    terminal_.forgetOwed();
    unsent_.clear();
    answered_.clear();
    answer_writes_.clear();
  }

  // In the session leader: runs the program as a foreground job on `tty`
  // and ends as it ends. Sends the job's pid through `report`.
  [[noreturn]] static void RunAsJob(int tty, int report, const char* path, char* const* argv, bool search_path) {
    pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      // Started only once in the foreground, as under a shell.
      for (int i = 0; i < 2000 && ::tcgetpgrp(tty) != ::getpgrp(); ++i) ::usleep(1000);
      Exec(path, argv, search_path);
    }
    if (job < 0) ::_exit(127);
    ::setpgid(job, job);
    ::signal(SIGTTOU, SIG_IGN);
    ::tcsetpgrp(tty, job);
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

  [[noreturn]] static void Exec(const char* path, char* const* argv, bool search_path) {
    if (search_path) {
      ::execvp(path, argv);
    } else {
      ::execv(path, argv);
    }
    ::_exit(127);
  }

  // When an owed answer is to be written next: a piece the line would not
  // take is tried again soon.
  std::optional<Clock::time_point> nextAnswer() const {
    if (master_ < 0) return std::nullopt;
    if (!unsent_.empty()) return Clock::now() + std::chrono::milliseconds(5);
    return terminal_.nextDue();
  }

  // Writes the answers that are due, each piece with a write of its own.
  void answer() {
    if (master_ < 0) return;
    for (std::string& piece : terminal_.takeDue(Clock::now())) unsent_.push_back(std::move(piece));
    while (!unsent_.empty()) {
      std::string& piece = unsent_.front();
      ssize_t n = ::write(master_, piece.data(), piece.size());
      if (n <= 0) return;
      answered_.append(piece, 0, static_cast<std::size_t>(n));
      answer_writes_.push_back({answered_.size(), Clock::now()});
      if (static_cast<std::size_t>(n) < piece.size()) {
        piece.erase(0, static_cast<std::size_t>(n));
        return;
      }
      unsent_.pop_front();
    }
  }

  pid_t pid_ = -1;     // the program
  pid_t leader_ = -1;  // the child: the program, or its job-control parent
  int master_ = -1;
  int slave_ = -1;  // the terminal's own, never the child's
  bool exited_ = false;
  int status_ = 0;
  termios initial_modes_{};
  Clock::time_point started_at_{};
  std::string output_;
  std::vector<Arrival> arrivals_;
  ScriptedTerminal terminal_;
  std::deque<std::string> unsent_;  // due, not yet taken by the line
  std::string answered_;
  std::vector<Arrival> answer_writes_;
};

// Modes that differ from raw mode in many ways, so that anything the program
// forgot to give back shows.
inline termios CookedModes() {
  termios t{};
  t.c_iflag = ICRNL | IXON | IUTF8;
  t.c_oflag = OPOST | ONLCR;
  t.c_cflag = CS8 | CREAD;
  t.c_lflag = ISIG | ICANON | ECHO | ECHOE | ECHOK | IEXTEN | ECHOCTL | ECHOKE;
  t.c_cc[VINTR] = 3;
  t.c_cc[VQUIT] = 28;
  t.c_cc[VERASE] = 127;
  t.c_cc[VKILL] = 21;
  t.c_cc[VEOF] = 4;
  t.c_cc[VSUSP] = 26;
  t.c_cc[VMIN] = 1;
  cfsetispeed(&t, B38400);
  cfsetospeed(&t, B38400);
  return t;
}

}  // namespace support
