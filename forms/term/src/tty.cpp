// The terminal backend on /dev/tty: takes the terminal over, reads and
// decodes its input, writes frames, and gives the terminal back on every way
// out, including the ways signals and fatal faults take.
//
// Signal handlers do no work: they set a flag and write a byte to a
// self-pipe that wait() polls together with the terminal. Only the fatal
// signals (and an exception that escapes everything) act in the handler,
// and then only with what was prepared at open time: a reset string written
// with write() and the saved termios put back with tcsetattr().
#include "forms/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "forms/render.h"

namespace forms {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// --- What the signal handlers share with the backend. ------------------------
// Lock-free atomics only, so the handlers may touch them.

std::atomic<int> g_resize{0};
std::atomic<int> g_continue{0};
std::atomic<int> g_stop{0};
std::atomic<int> g_terminate{0};  // the signal number, 0 for none
std::atomic<int> g_wake_fd{-1};   // write end of the self-pipe
static_assert(std::atomic<int>::is_always_lock_free);

// The emergency path, prepared at open time.
std::atomic<int> g_armed{0};
int g_emergency_fd = -1;
termios g_emergency_termios{};
char g_reset[160];
std::atomic<std::size_t> g_reset_len{0};
std::terminate_handler g_previous_terminate = nullptr;

// A stack of its own for the fatal-signal path, so that a SIGSEGV from a
// stack overflow still gives the terminal back.
alignas(16) char g_fatal_stack[64 * 1024];
stack_t g_previous_stack{};
bool g_own_stack = false;

// The one backend that owns the terminal (signals are process-wide).
TtyBackend* g_owner = nullptr;

constexpr int kFlagSignals[] = {SIGWINCH, SIGCONT, SIGTSTP, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

extern "C" void OnSignal(int sig) {
  int saved_errno = errno;
  switch (sig) {
    case SIGWINCH: g_resize.store(1); break;
    case SIGCONT: g_continue.store(1); break;
    case SIGTSTP: g_stop.store(1); break;
    default: g_terminate.store(sig); break;
  }
  int fd = g_wake_fd.load();
  if (fd >= 0) {
    char byte = 0;
    ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already wakes the loop
    (void)ignored;
  }
  errno = saved_errno;
}

// Async-signal-safe; does its work at most once.
void EmergencyRestore() {
  if (g_armed.exchange(0) == 0) return;
  const char* p = g_reset;
  std::size_t left = g_reset_len.load();
  for (int tries = 0; left > 0 && tries < 100; ++tries) {
    ssize_t n = ::write(g_emergency_fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
  ::tcsetattr(g_emergency_fd, TCSANOW, &g_emergency_termios);
}

// Installed with SA_RESETHAND: the disposition is already the default when
// this runs, so the re-raised signal (delivered when the handler returns, or
// the faulting instruction executed again) takes the default action.
extern "C" void OnFatal(int sig) {
  int saved_errno = errno;
  EmergencyRestore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved_errno;
}

[[noreturn]] void OnTerminate() {
  EmergencyRestore();
  std::abort();
}

termios MakeRaw(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No ISIG: Ctrl+C, Ctrl+\ and Ctrl+Z arrive as bytes; no IXON above:
  // Ctrl+S and Ctrl+Q do too.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

void DrainPipe(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

bool AnySignalFlag() {
  return g_terminate.load() != 0 || g_stop.load() != 0 || g_continue.load() != 0 || g_resize.load() != 0;
}

void Pause(milliseconds how_long) { std::this_thread::sleep_for(how_long); }

}  // namespace

// --- Opening and the list of changes. ----------------------------------------

std::unique_ptr<TtyBackend> TtyBackend::Open(std::string& error) {
  if (g_owner != nullptr) {
    error = "the terminal is already taken over by this program";
    return nullptr;
  }
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("no terminal to run in (cannot open /dev/tty: ") + std::strerror(errno) + ")";
    return nullptr;
  }
  std::unique_ptr<TtyBackend> backend(new TtyBackend(fd));
  if (!backend->takeOver(error)) return nullptr;  // the destructor takes back what was done
  return backend;
}

TtyBackend::TtyBackend(int fd) : fd_(fd) {}

TtyBackend::~TtyBackend() {
  restore();
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
  if (fd_ >= 0) ::close(fd_);
  if (g_owner == this) g_owner = nullptr;
}

bool TtyBackend::takeOver(std::string& error) {
  if (::tcgetattr(fd_, &saved_) != 0) {
    error = std::string("/dev/tty is not a terminal (") + std::strerror(errno) + ")";
    return false;
  }
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  g_owner = this;
  raw_ = MakeRaw(saved_);
  querySize();

  // Signal handling, and the emergency path with the termios as found.
  auto previous = std::make_shared<std::vector<std::pair<int, struct sigaction>>>();
  Change signals;
  signals.terminal = false;
  signals.set = [this, previous] {
    g_resize.store(0);
    g_continue.store(0);
    g_stop.store(0);
    g_terminate.store(0);
    g_wake_fd.store(wake_[1]);
    auto install = [&previous](int sig, void (*handler)(int), int flags) {
      struct sigaction sa {};
      sa.sa_handler = handler;
      sigfillset(&sa.sa_mask);
      sa.sa_flags = flags;
      struct sigaction old {};
      if (::sigaction(sig, &sa, &old) == 0) previous->emplace_back(sig, old);
    };
    for (int sig : kFlagSignals) install(sig, OnSignal, SA_RESTART);
    install(SIGINT, SIG_IGN, 0);  // only kill can send it: ISIG is off
    g_emergency_fd = fd_;
    g_emergency_termios = saved_;
    g_reset_len.store(0);
    g_armed.store(1);
    stack_t fatal_stack{};
    fatal_stack.ss_sp = g_fatal_stack;
    fatal_stack.ss_size = sizeof g_fatal_stack;
    g_own_stack = ::sigaltstack(&fatal_stack, &g_previous_stack) == 0;
    for (int sig : kFatalSignals) install(sig, OnFatal, static_cast<int>(SA_RESETHAND | SA_ONSTACK));
    g_previous_terminate = std::set_terminate(OnTerminate);
  };
  signals.undo = [previous] {
    g_armed.store(0);
    std::set_terminate(g_previous_terminate);
    for (auto it = previous->rbegin(); it != previous->rend(); ++it) ::sigaction(it->first, &it->second, nullptr);
    previous->clear();
    if (g_own_stack) ::sigaltstack(&g_previous_stack, nullptr);
    g_own_stack = false;
    g_wake_fd.store(-1);
  };
  record(std::move(signals));

  Change raw;
  raw.set = [this] { ::tcsetattr(fd_, TCSADRAIN, &raw_); };
  raw.undo = [this] { ::tcsetattr(fd_, TCSADRAIN, &saved_); };
  record(std::move(raw));

  // Changes written as bytes: {made by, taken back by}. The first two are
  // made by the frames and by the terminal's user rather than here.
  const std::pair<const char*, const char*> modes[] = {
      {"", "\x1b[0m"},               // colours of the last frame
      {"", "\x1b[0 q"},              // cursor shape: the terminal's default
      {"\x1b[?25l", "\x1b[?25h"},    // cursor hidden
      {"\x1b[?1000h", "\x1b[?1000l"},  // mouse buttons
      {"\x1b[?1002h", "\x1b[?1002l"},  // mouse motion while a button is down
      {"\x1b[?1006h", "\x1b[?1006l"},  // mouse reports in SGR form
      {"\x1b[?2004h", "\x1b[?2004l"},  // bracketed paste
  };
  for (const auto& [set, undo] : modes) {
    Change mode;
    mode.set_bytes = set;
    mode.undo_bytes = undo;
    record(std::move(mode));
  }

  std::string reset;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) reset += it->undo_bytes;
  std::size_t n = std::min(reset.size(), sizeof g_reset);
  std::memcpy(g_reset, reset.data(), n);
  g_reset_len.store(n);
  return true;
}

void TtyBackend::make(Change& change) {
  if (!change.set_bytes.empty()) writeAll(change.set_bytes);
  if (change.set) change.set();
  change.active = true;
  change.suspended = false;
}

void TtyBackend::record(Change change) {
  changes_.push_back(std::move(change));
  make(changes_.back());
}

void TtyBackend::takeBack(const std::function<bool(const Change&)>& which, bool suspend) {
  std::string out;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if (!it->active || !which(*it)) continue;
    out += it->undo_bytes;
    if (it->undo) {
      writeAll(out);  // bytes before the mode they depend on goes
      out.clear();
      it->undo();
    }
    it->active = false;
    it->suspended = suspend;
  }
  writeAll(out);
}

void TtyBackend::restore() {
  if (restored_) return;
  restored_ = true;
  for (auto& change : changes_) change.suspended = false;
  takeBack([](const Change&) { return true; });
}

void TtyBackend::stop() {
  takeBack([](const Change& c) { return c.terminal; }, true);
  ::kill(::getpid(), SIGSTOP);
  g_continue.store(1);
}

void TtyBackend::resume() {
  for (auto& change : changes_) {
    if (change.terminal && (change.active || change.suspended)) make(change);
  }
  querySize();
  last_frame_.reset();
  terminal_.forget();
}

// --- Output. ------------------------------------------------------------------

void TtyBackend::writeAll(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd out{fd_, POLLOUT, 0};
      int r = ::poll(&out, 1, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0 || (out.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        hung_up_ = true;
        return;
      }
      continue;
    }
    if (n < 0 && (errno == EIO || errno == ENXIO)) hung_up_ = true;
    return;  // the terminal takes no more; nothing sensible is left to do
  }
}

// Each frame starts from the colours and the cursor position the last one
// left; a full redraw starts afresh, with an attribute reset. The frame's
// bytes end with the hidden cursor moved onto the focus, unless it is there
// already. Only the cells within info.damage can differ from last_frame_.
void TtyBackend::present(const Screen& frame, const FrameInfo& info) {
  const Screen* previous = info.full || !last_frame_ ? nullptr : &*last_frame_;
  if (previous == nullptr) terminal_.forget();
  std::string out = RenderFrame(previous, frame, terminal_);
  if (info.cursor && (terminal_.x != info.cursor->x || terminal_.y != info.cursor->y)) {
    AppendCursorMove(out, info.cursor->x, info.cursor->y);
    terminal_.x = info.cursor->x;
    terminal_.y = info.cursor->y;
  }
  if (!hung_up_) writeAll(out);
  last_frame_ = frame;
}

// Whatever else is written leaves the next frame nothing to assume.
void TtyBackend::beep() {
  writeAll("\a");
  terminal_.forget();
}

void TtyBackend::finishCleared() {
  // Blank cells in the terminal's default colours are what it calls blank.
  writeAll("\x1b[0m\x1b[2J\x1b[H");
  terminal_.forget();
  restore();
}

void TtyBackend::finishKeepScreen(int row) {
  row = std::clamp(row, 0, std::max(size_.rows - 1, 0));
  // Everything written as bytes goes now; raw mode stays until restore().
  takeBack([](const Change& c) { return c.terminal && !c.undo; });
  std::string move;
  AppendCursorMove(move, 0, row);
  writeAll(move);
  terminal_.forget();
}

// --- Input. -------------------------------------------------------------------

void TtyBackend::querySize() {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0) {
    size_ = Size{ws.ws_col != 0 ? ws.ws_col : 80, ws.ws_row != 0 ? ws.ws_row : 25};
  } else {
    size_ = Size{80, 25};
  }
}

bool TtyBackend::hungUpNow() {
  pollfd in{fd_, POLLIN, 0};
  if (::poll(&in, 1, 0) > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) hung_up_ = true;
  return hung_up_;
}

std::optional<Event> TtyBackend::signalEvent() {
  if (wake_[0] >= 0) DrainPipe(wake_[0]);
  if (int sig = g_terminate.exchange(0); sig != 0) {
    // A hang-up signals the session too; the terminal being gone is the
    // more telling of the two.
    if (sig == SIGHUP && hungUpNow()) return Event::Of(EventType::Hangup);
    Event e = Event::Of(EventType::Terminate);
    e.signal = sig;
    return e;
  }
  if (g_stop.exchange(0) != 0) stop();
  if (g_continue.exchange(0) != 0) {
    resume();
    return Event::Of(EventType::Redraw);
  }
  if (g_resize.exchange(0) != 0) {
    querySize();
    return Event::Of(EventType::Resize);
  }
  return std::nullopt;
}

bool TtyBackend::pending() {
  if (!queue_.empty() || hung_up_ || AnySignalFlag()) return true;
  pollfd in{fd_, POLLIN, 0};
  return ::poll(&in, 1, 0) > 0 && in.revents != 0;
}

void TtyBackend::readInput() {
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), decoded_);
    last_byte_ = Clock::now();
    idle_told_ = false;
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    hung_up_ = true;  // end of file or EIO: the terminal is gone
  }
}

Event TtyBackend::wait() {
  for (;;) {
    if (!decoded_.empty()) {
      queue_.insert(queue_.end(), decoded_.begin(), decoded_.end());
      decoded_.clear();
    }
    if (!queue_.empty()) {
      Event e = queue_.front();
      queue_.pop_front();
      return e;
    }
    if (hung_up_) return Event::Of(EventType::Hangup);
    if (auto e = signalEvent()) return *e;

    int timeout = -1;
    if (decoder_.waitingForEsc() && !idle_told_) {
      auto idle = std::chrono::duration_cast<milliseconds>(Clock::now() - last_byte_);
      if (idle >= kEscWait) {
        decoder_.idle(idle, decoded_);
        idle_told_ = true;
        continue;
      }
      timeout = static_cast<int>((kEscWait - idle).count());
    }
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(fds, 2, timeout);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      hung_up_ = true;  // cannot wait for the terminal any more
      continue;
    }
    if (r == 0 || fds[1].revents != 0) continue;  // timed out, or a signal
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      hung_up_ = true;
    } else if ((fds[0].revents & POLLIN) != 0) {
      readInput();
    }
  }
}

bool TtyBackend::waitAnyKey() {
  if (hung_up_) return false;
  Pause(milliseconds(100));
  ::tcflush(fd_, TCIFLUSH);
  decoder_ = InputDecoder{};
  decoded_.clear();
  queue_.clear();
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) {
      DrainPipe(wake_[0]);
      // A terminating signal ends the wait; it stays set for wait().
      if (g_terminate.load() != 0) return false;
      if (g_stop.exchange(0) != 0) stop();
      if (g_continue.exchange(0) != 0) resume();
      if (g_resize.exchange(0) != 0) querySize();
      continue;
    }
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      hung_up_ = true;
      return false;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    char byte;
    ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) break;
    if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      hung_up_ = true;
      return false;
    }
  }
  // The rest of a key's sequence, and anything typed meanwhile, goes too.
  Pause(milliseconds(50));
  ::tcflush(fd_, TCIFLUSH);
  return true;
}

}  // namespace forms
