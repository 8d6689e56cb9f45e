// SPDX-License-Identifier: MIT
// The terminal backend on /dev/tty: takes the terminal over, reads and
// decodes its input, writes frames, and gives the terminal back on every way
// out, including the ways signals and fatal faults take.
//
// The signal handlers, the flags they set and the emergency path for fatal
// signals are process-wide and live in signals.cpp; the backend installs
// them as one of its changes, reads the flags in its event loop (the
// handlers wake wait() through the self-pipe it owns) and keeps the
// emergency path's reset string and settings up to date.
#include "forms/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "forms/render.h"
#include "signals.h"

namespace forms {
namespace {

using Clock = TtyBackend::Clock;
using std::chrono::milliseconds;

// How long a stop or an end waits for a slow line to take the bytes that
// give the terminal back, before it discards the line's queue.
constexpr milliseconds kStopDrain{100};
constexpr milliseconds kEndDrain{1000};

// A blank screen in the terminal's default colours, the cursor top-left:
// how the program leaves the terminal at the end and at a stop.
constexpr const char* kClearScreen = "\x1b[0m\x1b[2J\x1b[H";

// The one backend that owns the terminal (signals are process-wide).
TtyBackend* g_owner = nullptr;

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

// A pipe whose ends are non-blocking and closed on exec.
bool MakeWakePipe(int fds[2]) {
#if COLDCALC_HAVE_PIPE2
  return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
#else
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    int fd_flags = ::fcntl(fds[i], F_GETFD);
    int fl_flags = ::fcntl(fds[i], F_GETFL);
    if (fd_flags < 0 || fl_flags < 0 || ::fcntl(fds[i], F_SETFD, fd_flags | FD_CLOEXEC) != 0 ||
        ::fcntl(fds[i], F_SETFL, fl_flags | O_NONBLOCK) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      fds[0] = fds[1] = -1;
      return false;
    }
  }
  return true;
#endif
}

void DrainPipe(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

void Pause(milliseconds how_long) { std::this_thread::sleep_for(how_long); }

int PollTimeout(Clock::duration left) {
  auto ms = std::chrono::duration_cast<milliseconds>(left).count() + 1;
  return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

// Without a controlling terminal: the terminal that standard input and
// standard output both are, opened afresh when its name may be opened, else
// shared through a duplicate of whichever of the two is open for reading
// and writing. -1 when there is no such terminal.
int OpenStandardTerminal() {
  // clang-format off
  struct stat in {}, out {};
  // clang-format on
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) return -1;
  if (::fstat(STDIN_FILENO, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return -1;
  if (!S_ISCHR(in.st_mode) || in.st_rdev != out.st_rdev) return -1;
  if (const char* name = ::ttyname(STDIN_FILENO)) {
    int fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO}) {
    int flags = ::fcntl(std_fd, F_GETFL);
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) return ::fcntl(std_fd, F_DUPFD_CLOEXEC, 3);
  }
  return -1;
}

// tmux or GNU screen runs between the program and the terminal.
bool UnderMultiplexer() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
  };
  const char* term = std::getenv("TERM");
  const std::string_view name = term != nullptr ? term : "";
  return set("TMUX") || set("STY") || name.starts_with("screen") || name.starts_with("tmux");
}

bool IsCtrlZ(const Event& e) {
  return e.type == EventType::Key && e.key.key == Key::Char && e.key.ch == 'z' && e.key.mods == kModCtrl;
}

}  // namespace

// --- Opening and the list of changes. ----------------------------------------

std::unique_ptr<TtyBackend> TtyBackend::Open(std::string& error) {
  if (g_owner != nullptr) {
    error = "the terminal is already taken over by this program";
    return nullptr;
  }
  // An unset TERM is taken for a terminal like xterm; a dumb one has no
  // cursor addressing at all.
  if (const char* term = std::getenv("TERM"); term != nullptr && std::strcmp(term, "dumb") == 0) {
    error = "the terminal (TERM=dumb) cannot show a full-screen program";
    return nullptr;
  }
  int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    int open_errno = errno;
    fd = OpenStandardTerminal();
    if (fd < 0) {
      error = std::string("no terminal to run in (cannot open /dev/tty: ") + std::strerror(open_errno) + ")";
      return nullptr;
    }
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
  file_flags_ = ::fcntl(fd_, F_GETFL);
  if (file_flags_ < 0) {
    error = std::string("cannot read the terminal's flags: ") + std::strerror(errno);
    return false;
  }
  if (!MakeWakePipe(wake_)) {
    error = std::string("cannot create a pipe: ") + std::strerror(errno);
    return false;
  }
  g_owner = this;
  raw_ = MakeRaw(saved_);
  querySize();
  changes_.reserve(16);

  // Signal handling, and the emergency path with the terminal as found.
  auto previous = std::make_shared<signals::SavedActions>();
  Change handlers;
  handlers.terminal = false;
  handlers.set = [this, previous] { signals::Install(*previous, wake_[1], fd_, file_flags_, saved_); };
  handlers.undo = [previous] { signals::Uninstall(*previous); };
  record(std::move(handlers));

  // Writes that never wait. The descriptor's flags are read afresh each
  // time, as the one shared with standard input may have been changed
  // while the program was stopped.
  Change nonblocking;
  nonblocking.set = [this] {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags >= 0) {
      file_flags_ = flags;
      signals::SetEmergencyFlags(flags);
      ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    }
  };
  nonblocking.undo = [this] { ::fcntl(fd_, F_SETFL, file_flags_); };
  record(std::move(nonblocking));

  // TCSANOW: waiting for output to drain could wait for ever on a stalled
  // line, and the bytes already written were processed as they were taken.
  Change raw;
  raw.set = [this] { ::tcsetattr(fd_, TCSANOW, &raw_); };
  raw.undo = [this] { ::tcsetattr(fd_, TCSANOW, &saved_); };
  record(std::move(raw));

  // Changes sent as bytes. The colours of the last frame are set by the
  // frames rather than here.
  Change colours;
  colours.undo_bytes = "\x1b[0m";
  record(std::move(colours));
  // The private modes changed below, each set and taken back on its own.
  // The terminal is asked first how it has each (DECRQM; the queries go
  // out before the changes, so the answers tell the modes as found) and
  // each mode it reports is set back to just that. Without a report the
  // undo is the usual state: the cursor shown, the others off; Meta and
  // Alt sending ESC (xterm) are also restored from what was saved with
  // XTSAVE, by terminals that can.
  struct PrivateMode {
    int mode;
    const char* set;
    const char* undo;
  };
  static constexpr PrivateMode kModes[] = {
      {25, "\x1b[?25l", "\x1b[?25h"},                              // cursor hidden
      {1000, "\x1b[?1000h", "\x1b[?1000l"},                        // mouse buttons
      {1002, "\x1b[?1002h", "\x1b[?1002l"},                        // mouse motion while a button is down
      {1006, "\x1b[?1006h", "\x1b[?1006l"},                        // mouse reports in SGR form
      {2004, "\x1b[?2004h", "\x1b[?2004l"},                        // bracketed paste
      {1036, "\x1b[?1036s\x1b[?1036h", "\x1b[?1036l\x1b[?1036r"},  // Meta sends ESC
      {1039, "\x1b[?1039s\x1b[?1039h", "\x1b[?1039l\x1b[?1039r"},  // Alt sends ESC
  };
  Change queries;
  for (const PrivateMode& m : kModes) queries.set_bytes += "\x1b[?" + std::to_string(m.mode) + "$p";
  queries.set = [this] {
    queried_ = Clock::now();
    unanswered_ = static_cast<int>(std::size(kModes));
  };
  record(std::move(queries));
  for (const PrivateMode& m : kModes) {
    Change mode;
    mode.set_bytes = m.set;
    mode.undo_bytes = m.undo;
    mode.fallback_undo = m.undo;
    mode.mode = m.mode;
    record(std::move(mode));
  }
  // The 7-bit look switches to the line-drawing set within frames; a frame
  // cut short (a fatal signal, a stalled line) may leave it in force.
  if (!terminal_.look.utf8) {
    Change ascii;
    ascii.undo_bytes = "\x1b(B";
    record(std::move(ascii));
  }

  // Where tmux or GNU screen stands between, the modes that make Alt send
  // ESC reach the multiplexer, not the terminal, and a terminal that sets
  // the eighth bit for Alt sends Alt+H as U+00E8.
  decoder_.setLatin1Alt(UnderMultiplexer());
  armReset();
  return true;
}

void TtyBackend::armReset() {
  std::string reset;
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) reset += it->undo_bytes;
  signals::SetEmergencyReset(reset);
}

void TtyBackend::noteReport(const ModeReportEvent& report) {
  std::string undo;
  switch (report.state) {
    case 1:
    case 3: undo = "\x1b[?" + std::to_string(report.mode) + "h"; break;
    case 2:
    case 4: undo = "\x1b[?" + std::to_string(report.mode) + "l"; break;
    default: break;  // a mode the terminal does not have: the usual undo is harmless
  }
  for (Change& change : changes_) {
    if (change.mode != report.mode) continue;
    change.undo_bytes = undo.empty() ? change.fallback_undo : undo;
    if (unanswered_ > 0) --unanswered_;
  }
  armReset();
}

void TtyBackend::make(Change& change) {
  modes_out_ += change.set_bytes;
  if (change.set) change.set();
  change.active = true;
  change.suspended = false;
}

void TtyBackend::record(Change change) {
  changes_.push_back(std::move(change));
  make(changes_.back());
}

void TtyBackend::takeBack(const std::function<bool(const Change&)>& which, bool suspend, Clock::duration limit,
                          std::string first) {
  // Bytes of changes never sent have nothing to take back.
  modes_out_.clear();
  std::string out = wrote_ ? std::move(first) : std::string();
  for (auto it = changes_.rbegin(); it != changes_.rend(); ++it) {
    if (!it->active || !which(*it)) continue;
    if (wrote_) out += it->undo_bytes;
    if (it->undo) {
      if (!out.empty()) send(out, limit);  // bytes before the mode they depend on goes
      out.clear();
      it->undo();
    }
    it->active = false;
    it->suspended = suspend;
  }
  if (!out.empty()) send(out, limit);
}

void TtyBackend::restore() {
  if (restored_) return;
  restored_ = true;
  discardInput();
  for (auto& change : changes_) change.suspended = false;
  takeBack([](const Change&) { return true; }, false, endLimit());
  // Whatever came in since is not for the shell either.
  if (!away_ && !hung_up_) ::tcflush(fd_, TCIFLUSH);
}

// --- Stop and continue. ---------------------------------------------------------

bool TtyBackend::underJobControl() const {
  pid_t group = ::getpgrp();
  return ::tcgetpgrp(fd_) == group && ::getsid(0) != group;
}

bool TtyBackend::actOnJobControl() {
  const signals::JobRequest request = signals::PendingJob();
  if (request == signals::kNoJobRequest) return false;
  if (request == signals::kContinued) {
    signals::ClearJob(request);  // a newer stop stays asked for
    return continued(away_);
  }
  if (!underJobControl()) {
    // Nobody would continue it: the system itself drops such a stop.
    signals::ClearJob(request);
    stop_job_ = false;
    return false;
  }
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigset_t mask;
  ::sigprocmask(SIG_BLOCK, &tstp, &mask);
  sigdelset(&mask, SIGTSTP);
  // The shell's job line and prompt come on a blank screen, as after the
  // end.
  takeBack([](const Change& c) { return c.terminal; }, true, kStopDrain, kClearScreen);
  away_ = true;
  signals::DisarmEmergency();  // the terminal is the shell's meanwhile
  const bool stop_job = std::exchange(stop_job_, false);
  if (signals::ClearJob(signals::kStopAsked)) {
    // Stops only with the stop signal's own default action, raised while
    // blocked: a continue that arrives from here on discards it, so a stop
    // can never outlive the continue that follows it.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction ours {};
    ::sigaction(SIGTSTP, &stop, &ours);
    // Ctrl+Z stops the whole job, as the terminal itself would have done
    // (with ISIG on); a SIGTSTP sent to this process stops only it.
    if (stop_job) {
      ::kill(0, SIGTSTP);
    } else {
      ::raise(SIGTSTP);
    }
    if (signals::PendingJob() == signals::kNoJobRequest) {
      ::sigprocmask(SIG_SETMASK, &mask, nullptr);  // stops here until continued
      ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
    } else {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGTSTP, &ignore, nullptr);  // discards the pending stop
    }
    ::sigaction(SIGTSTP, &ours, nullptr);
  }
  // This continue (if one came) is answered by the resume below; a stop
  // asked for after it stays for the next round.
  signals::ClearJob(signals::kContinued);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  return continued(true);
}

bool TtyBackend::continued(bool given_back) {
  // An end asked for while stopped (a shell's kill sends SIGTERM, then
  // SIGCONT) wins: the terminal stays as the stop left it.
  if (signals::PendingEnd() != 0) return false;
  // In the background the terminal is the shell's: taking it would stop
  // the program again (SIGTTOU). The continue that brings it to the
  // foreground comes later.
  if (::tcgetpgrp(fd_) != ::getpgrp()) return false;
  resume(given_back);
  return true;
}

void TtyBackend::resume(bool given_back) {
  if (restored_) return;
  away_ = false;
  if (given_back) {
    // Settings changed while it was stopped are the ones to give back.
    termios now{};
    if (::tcgetattr(fd_, &now) == 0) {
      saved_ = now;
      raw_ = MakeRaw(saved_);
      signals::DisarmEmergency();
      signals::SetEmergencyTermios(saved_);
    }
  }
  signals::ArmEmergency();
  for (auto& change : changes_) {
    if (change.terminal && (change.active || change.suspended)) make(change);
  }
  querySize();
  last_frame_.reset();
  waiting_frame_.reset();
  terminal_.forget();
  // What a stalled line held is stale now: the next frame is drawn in full.
  out_.clear();
  redraw_owed_ = false;
}

// --- Output. ------------------------------------------------------------------

// What the terminal has taken is passed over, not erased, so a slow reader
// costs no more than a fast one; out_ is emptied once all of it is taken.
void TtyBackend::flushNow() {
  while (out_done_ < out_.size() && !hung_up_) {
    const std::size_t left = out_.size() - out_done_;
    ssize_t n = ::write(fd_, out_.data() + out_done_, left);
    if (n > 0) {
      out_done_ += static_cast<std::size_t>(n);
      wrote_ = true;
      // A short write means the line's buffer is full: the next try would
      // only be refused, so the rest waits until the line takes more.
      if (static_cast<std::size_t>(n) < left) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && (errno == EIO || errno == ENXIO)) hung_up_ = true;
    break;  // the terminal takes no more; nothing sensible is left to do
  }
  out_.clear();
  out_done_ = 0;
}

void TtyBackend::send(const std::string& bytes, Clock::duration limit) {
  out_ += bytes;
  flushNow();
  const auto deadline = Clock::now() + limit;
  while (!out_.empty() && !hung_up_ && signals::PendingEnd() == 0) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(fds, 2, PollTimeout(left));
    if (r < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) DrainPipe(wake_[0]);  // the flags stay set
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) hung_up_ = true;
    flushNow();
  }
  if (out_.empty() || hung_up_) {
    out_.clear();
    out_done_ = 0;
    return;
  }
  // The line is stalled: what waits in its queue, and the rest of the frame
  // after it, are stale. Every sequence in `bytes` can be sent twice.
  ::tcflush(fd_, TCOFLUSH);
  out_ = bytes;
  out_done_ = 0;
  flushNow();
  out_.clear();
  out_done_ = 0;
  terminal_.forget();
  redraw_owed_ = true;
}

Clock::duration TtyBackend::endLimit() const {
  return ending_ || hung_up_ ? Clock::duration::zero() : Clock::duration(kEndDrain);
}

void TtyBackend::repaintIfOwed() {
  if (!out_.empty() || hung_up_ || restored_) return;
  if (waiting_frame_) {
    Screen frame = std::move(*waiting_frame_);
    draw(frame, nullptr);
  } else if (redraw_owed_ && last_frame_) {
    Screen frame = *last_frame_;
    draw(frame, nullptr);
  }
}

// Each frame starts from the colours and the cursor position the last one
// left, and brings the kept copy of what the terminal shows up to date in
// place; a full redraw starts afresh, with an attribute reset. The frame's
// bytes end with the hidden cursor moved onto the focus, unless it is there
// already. While the line has not taken the last frame, a newer one is only
// kept, to be drawn once it has (replacing any kept before it).
void TtyBackend::present(const Screen& frame, const FrameInfo& info) {
  if (away_) return;  // the frame after the continue is drawn in full
  flushNow();
  if (hung_up_) return;
  redraw_owed_ = redraw_owed_ || info.full;
  cursor_ = info.cursor;
  if (!out_.empty()) {
    waiting_frame_ = frame;
    return;
  }
  // After frames were only kept, their damage is not known: compare whole.
  draw(frame, waiting_frame_ ? nullptr : &info.damage);
}

void TtyBackend::draw(const Screen& frame, const std::span<const Rect>* damage) {
  waiting_frame_.reset();
  const bool all = redraw_owed_ || !last_frame_ || last_frame_->size() != frame.size();
  if (all) {
    terminal_.forget();
    if (!last_frame_) last_frame_.emplace();
  }
  redraw_owed_ = false;
  // The modes still to be sent go first, in the same write.
  out_ += modes_out_;
  modes_out_.clear();
  if (all || damage == nullptr) {
    AppendUpdate(out_, *last_frame_, frame, terminal_, all);
  } else {
    AppendDamage(out_, *last_frame_, frame, terminal_, *damage);
  }
  if (cursor_) AppendCursorMove(out_, terminal_, cursor_->x, cursor_->y);
  flushNow();
}

// Whatever else is written leaves the next frame nothing to assume. On a
// stalled line the beep is dropped.
void TtyBackend::beep() {
  if (away_) return;
  flushNow();
  if (hung_up_ || !out_.empty()) return;
  out_ += modes_out_;
  modes_out_.clear();
  out_ += '\a';
  flushNow();
  terminal_.forget();
}

void TtyBackend::finishCleared() {
  // Blank cells in the terminal's default colours are what it calls blank.
  if (!restored_ && wrote_ && !away_) send(kClearScreen, endLimit());
  terminal_.forget();
  restore();
}

void TtyBackend::finishKeepScreen(int row) {
  row = std::clamp(row, 0, std::max(size_.rows - 1, 0));
  // Everything sent as bytes goes now; raw mode stays until restore().
  takeBack([](const Change& c) { return c.terminal && !c.undo; }, false, endLimit());
  std::string move;
  AppendCursorMove(move, 0, row);
  if (wrote_ && !away_) send(move, endLimit());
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
  if (int sig = signals::TakeEnd(); sig != 0) {
    ending_ = true;
    // A hang-up signals the session too; the terminal being gone is the
    // more telling of the two.
    if (sig == SIGHUP && hungUpNow()) return Event::Of(EventType::Hangup);
    Event e = Event::Of(EventType::Terminate);
    e.signal = sig;
    return e;
  }
  if (actOnJobControl()) return Event::Of(EventType::Redraw);
  if (signals::TakeResize()) {
    querySize();
    return Event::Of(EventType::Resize);
  }
  return std::nullopt;
}

bool TtyBackend::pending() {
  if (queue_next_ < queue_.size() || hung_up_ || signals::AnyPending()) return true;
  // A read that took less than it asked for took all there was: the key
  // just read is not followed by more worth waiting for before a frame.
  if (std::exchange(input_drained_, false) || away_) return false;
  pollfd in{fd_, POLLIN, 0};
  return ::poll(&in, 1, 0) > 0 && in.revents != 0;
}

void TtyBackend::readInput() {
  char buf[4096];
  ssize_t n = ::read(fd_, buf, sizeof buf);
  if (n > 0) {
    decoder_.feed(std::string_view(buf, static_cast<std::size_t>(n)), queue_);
    // The time of the last byte counts only while the decoder waits on it:
    // a later byte comes through here again before it waits anew.
    if (decoder_.nextWait()) last_byte_ = Clock::now();
    input_drained_ = static_cast<std::size_t>(n) < sizeof buf;
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    hung_up_ = true;  // end of file or EIO: the terminal is gone
  }
}

Event TtyBackend::wait() {
  for (;;) {
    while (queue_next_ < queue_.size()) {
      const Event e = queue_[queue_next_++];
      if (queue_next_ == queue_.size()) {
        queue_.clear();
        queue_next_ = 0;
      }
      if (e.type == EventType::ModeReport) {
        noteReport(e.report);
        continue;
      }
      // Ctrl+Z suspends where a job-control shell can continue the
      // program; elsewhere it is only a key.
      if (IsCtrlZ(e) && underJobControl()) {
        stop_job_ = true;
        signals::AskStop();
        if (auto signalled = signalEvent()) return *signalled;
        continue;
      }
      return e;
    }
    if (hung_up_) {
      ending_ = true;
      return Event::Of(EventType::Hangup);
    }
    // Most waits find no signal flag set.
    if (signals::AnyPending()) {
      if (auto e = signalEvent()) return *e;
    }
    if (away_ && ::tcgetpgrp(fd_) == ::getpgrp()) {
      // Brought to the foreground without a continue: a shell's fg sends
      // none to a job that is running in the background.
      resume(true);
      return Event::Of(EventType::Redraw);
    }
    if (waiting_frame_ || redraw_owed_) repaintIfOwed();

    int timeout = -1;
    // The decoder says how long after the last byte it next has something
    // to decide: an ESC to take as Esc, a paste or string to give up.
    if (const auto due = decoder_.nextWait()) {
      auto idle = std::chrono::duration_cast<milliseconds>(Clock::now() - last_byte_);
      if (idle >= *due) {
        decoder_.idle(idle, queue_);
        continue;
      }
      timeout = static_cast<int>((*due - idle).count());
    }
    // Away from the terminal, only a signal wakes it, or a look now and
    // then at whether it is in the foreground again.
    constexpr int kForegroundLook = 100;  // ms
    const short terminal_events = static_cast<short>(POLLIN | (out_.empty() ? 0 : POLLOUT));
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, terminal_events, 0}};
    int r = ::poll(fds, away_ ? 1 : 2, away_ ? kForegroundLook : timeout);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      hung_up_ = true;  // cannot wait for the terminal any more
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0) DrainPipe(wake_[0]);  // the flags say what came
    if (away_) continue;
    if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      hung_up_ = true;
      continue;
    }
    if ((fds[1].revents & POLLOUT) != 0) flushNow();
    if ((fds[1].revents & POLLIN) != 0) readInput();
  }
}

void TtyBackend::discardInput() {
  if (away_ || hung_up_) return;
  // How long the answers to the mode queries are waited for after they
  // went out, and how long a burst may pause and still be one burst.
  constexpr milliseconds kAnswerWait{100};
  constexpr milliseconds kBurstPause{50};
  constexpr milliseconds kBurstLimit{1000};
  auto drop = [this] {
    for (std::size_t i = queue_next_; i < queue_.size(); ++i)
      if (queue_[i].type == EventType::ModeReport) noteReport(queue_[i].report);
    queue_.clear();
    queue_next_ = 0;
  };
  const auto start = Clock::now();
  pollfd in{fd_, POLLIN, 0};
  bool burst = queue_next_ < queue_.size() || decoder_.heldBytes() > 0 ||
               (::poll(&in, 1, 0) > 0 && (in.revents & POLLIN) != 0);
  drop();
  auto last_input = start;
  while (!ending_ && !hung_up_) {
    const auto now = Clock::now();
    auto until = Clock::time_point{};
    if (wrote_ && unanswered_ > 0) until = queried_ + kAnswerWait;
    if (burst) until = std::max(until, std::min(last_input + kBurstPause, start + kBurstLimit));
    if (until <= now) break;
    in = pollfd{fd_, POLLIN, 0};
    int r = ::poll(&in, 1, PollTimeout(until - now));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0 || (in.revents & POLLIN) == 0) break;
    readInput();
    burst = true;
    last_input = Clock::now();
    drop();
  }
  decoder_ = InputDecoder{};
}

bool TtyBackend::waitAnyKey() {
  if (hung_up_) return false;
  Pause(milliseconds(100));
  ::tcflush(fd_, TCIFLUSH);
  decoder_ = InputDecoder{};
  queue_.clear();
  queue_next_ = 0;
  for (;;) {
    // A terminating signal ends the wait; it stays set for wait().
    if (signals::PendingEnd() != 0) return false;
    actOnJobControl();
    if (signals::TakeResize()) querySize();
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if ((fds[1].revents & POLLIN) != 0) {
      DrainPipe(wake_[0]);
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
