// Runs a program in a pseudo-terminal for end-to-end tests: the child's
// controlling terminal is the pty, so its /dev/tty is ours to read and type
// into. Every wait is bounded; a child still running at the end is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

class PtySession {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `path` on a pty of `cols` x `rows` whose termios are `termios`
  // (the pty's defaults when null). With `stdout_path`, the child's standard
  // output goes to that file instead of the pty.
  bool start(const char* path, int cols = 80, int rows = 25, const termios* modes = nullptr,
             const char* stdout_path = nullptr) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    termios t{};
    if (modes) t = *modes;
    pid_ = forkpty(&master_, nullptr, modes ? &t : nullptr, &ws);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      if (stdout_path) {
        int fd = ::open(stdout_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) ::dup2(fd, STDOUT_FILENO);
      }
      ::setenv("TERM", "xterm-256color", 1);
      ::execl(path, path, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    return true;
  }

  ~PtySession() {
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    if (master_ >= 0) ::close(master_);
  }

  pid_t pid() const { return pid_; }
  int master() const { return master_; }

  // Everything the child has written to the terminal so far.
  const std::string& output() const { return output_; }
  std::size_t mark() const { return output_.size(); }
  std::string since(std::size_t mark) const { return output_.substr(mark); }

  void type(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::write(master_, bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else {
        drain(std::chrono::milliseconds(10));
      }
    }
  }

  // Reads whatever arrives within `d`.
  void drain(std::chrono::milliseconds d) {
    auto end = Clock::now() + d;
    while (Clock::now() < end) pump(end);
  }

  // Reads until `ready` holds for the output or `limit` passes.
  bool readUntil(const std::function<bool(const std::string&)>& ready,
                 std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto end = Clock::now() + limit;
    while (!ready(output_)) {
      if (Clock::now() >= end) return false;
      pump(end);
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
      pump(std::min(end, Clock::now() + std::chrono::milliseconds(20)));
    }
  }

  // True while the child has not ended (reaps it if it has).
  bool running() {
    if (exited_) return false;
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }

  // The pty's termios (on Linux the master reports the slave's).
  termios modes() const {
    termios t{};
    ::tcgetattr(master_, &t);
    return t;
  }

  void resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(master_, TIOCSWINSZ, &ws);
  }

  void closeMaster() {
    ::close(master_);
    master_ = -1;
  }

 private:
  void pump(Clock::time_point until) {
    if (master_ < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      return;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd p{master_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left, 50)))) <= 0) return;
    char buf[65536];
    ssize_t n = ::read(master_, buf, sizeof buf);
    if (n > 0) {
      output_.append(buf, static_cast<std::size_t>(n));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  int status_ = 0;
  std::string output_;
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

// Byte-for-byte comparison of two termios structures.
inline bool SameModes(const termios& a, const termios& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
