// SPDX-License-Identifier: MIT
// The terminal backend on /dev/tty: takes the terminal over, reads and
// decodes its input, writes frames, and gives the terminal back on every way
// out, including the ways signals and fatal faults take.
//
// Its parts: the list of changes and their undo, with the answers the
// terminal owes to its queries (changes.cpp); the output and the stalled
// line (output.cpp); the input and its dropping at the end (input.cpp);
// job control (jobs.cpp). The signal handlers, the flags they set and the
// emergency path for fatal signals are process-wide and live in
// signals.cpp; the backend installs them as one of its changes, reads the
// flags in its event loop (the handlers wake wait() through the self-pipe
// it owns) and keeps the emergency path's reset string and settings up to
// date.
//
// The terminal's answers are read in order whatever their timing: the mode
// queries go out before the changes they report on, followed by a device
// attributes query, whose answer (every terminal since the VT100 gives one)
// says that every mode answer that will come has come. While answers are
// owed, an ESC is not taken for the Esc key on its short timeout alone, and
// the end and a stop wait for them (bounded) before they give the terminal
// back, so that no answer reaches the next reader.
#include "forms/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "changes.h"
#include "forms/render.h"
#include "forms/screen.h"
#include "input.h"
#include "jobs.h"
#include "opening.h"
#include "output.h"
#include "signals.h"
#include "wait.h"

namespace forms {

namespace {

// The backend's parts, each with its own concern: the changes made and their
// undo, the answers the terminal owes, the output, the input.
struct Parts {
  Parts(int fd, int wake_fd) : output(fd, wake_fd), input(fd, wake_fd) {}
  term::Changes changes;
  term::Answers answers;
  term::Output output;
  term::Input input;
};

// The backend itself.
class Terminal final : public TtyBackend {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Terminal(int fd);
  ~Terminal() override;
  bool takeOver(std::string& error);

  Size size() const override { return size_; }
  bool pending() override;
  Event wait() override;
  void present(const Screen& frame, const FrameInfo& info) override;
  void beep() override;
  void finishCleared() override;
  void finishKeepScreen(int row) override;
  bool waitAnyKey() override;
  void restore() override;

 private:
  // The undo bytes of every change, newest first, for the fatal-signal path.
  void armReset();
  // Takes in a mode report, the cursor report or the device attributes;
  // false for any other event.
  bool answer(const Event& e);
  // From now on draws with one-cell glyphs only, all of the screen again.
  void useNarrowLook();
  // Reads, dropping everything but the answers, until the answers owed to
  // the queries are in (bounded, and not at all once a signal asked for the
  // end).
  void awaitAnswers();
  // Once the owed answers are in, takes back the changes `which` selects
  // (with `suspend`, to be made again after a stop), `first` sent before
  // their bytes; waits at most `limit` for a slow line.
  void giveBack(bool (*which)(const term::Change&), bool suspend, Clock::duration limit, std::string first = {});
  // The last change taken back before the settings: asks the terminal once
  // more and drops everything up to its answer, and for as long as a burst
  // goes on after it, so that nothing typed or pasted for the program
  // reaches the next reader.
  void closingRoundTrip(Clock::duration limit);
  // Acts on the last stop or continue asked for. A stop gives the terminal
  // back and stops the process with SIGTSTP, unless a continue came after
  // it. True when the screen must be drawn again.
  bool actOnJobControl();
  // After a continue: the terminal is taken over again only in the
  // foreground and when no end is pending; until then the program stays
  // away from it. True when the screen must be drawn again.
  bool continued();
  // Makes the terminal changes again: afresh (with the settings found now,
  // and the queries) after the terminal was given back, else over
  // themselves; the frame is forgotten.
  void resume(bool afresh);
  // How long the end may wait for a slow line: not at all once a signal or
  // a hang-up has asked for the end.
  Clock::duration endLimit() const;
  bool hungUp() const;
  void querySize();
  // The event a signal asked for, if any; clears what it handles.
  std::optional<Event> signalEvent();
  bool hungUpNow();

  int fd_ = -1;
  int wake_[2] = {-1, -1};  // self-pipe: read end, write end
  termios saved_{};         // as found, or as found when continued after a stop
  termios raw_{};
  int file_flags_ = 0;  // the descriptor's status flags as found
  Size size_{80, 25};
  std::unique_ptr<Parts> parts_;
  bool restored_ = false;
  // Off the terminal: it was given back for a stop, or the program is in
  // the background; nothing is read from or written to it.
  bool away_ = false;
  bool given_back_ = false;  // the terminal changes are taken back for a stop
  bool ending_ = false;      // a signal or a hang-up asked for the end
  bool stop_job_ = false;    // the stop asked for is Ctrl+Z's, for the whole job
  bool probing_ = false;     // the cursor report after a line character is owed
};

}  // namespace

namespace {

using Clock = Terminal::Clock;
using std::chrono::milliseconds;
using term::Change;
namespace jobs = term::jobs;
using term::MakeRaw;
using term::MakeWakePipe;
using term::OpenStandardTerminal;
using term::PollTimeout;
using term::UnderMultiplexer;

// How long a stop or an end waits for a slow line to take the bytes that
// give the terminal back, before it discards the line's queue.
constexpr milliseconds kStopDrain{100};
constexpr milliseconds kEndDrain{1000};
// How long after a query (or after the last answer, while they keep
// coming) the answers owed are waited for at the end or a stop, a slow
// link's round trip; and how long a lone ESC may wait meanwhile for being
// an answer's first byte rather than the Esc key.
constexpr milliseconds kAnswerLimit{3000};
constexpr milliseconds kEscHold{1000};
// After the end's own query is answered, input that goes on coming with
// pauses this short is one burst with what came before (a paste), and is
// dropped too, for at most kBurstLimit.
constexpr milliseconds kBurstPause{50};
constexpr milliseconds kBurstLimit{1000};

// A blank screen in the terminal's default colours, the cursor top-left:
// how the program leaves the terminal at the end and at a stop.
constexpr const char* kClearScreen = "\x1b[0m\x1b[2J\x1b[H";
// Primary device attributes: the query every terminal answers.
constexpr const char* kAttributesQuery = "\x1b[c";
// Where the cursor is (DECXCPR: its answer, CSI ? row ; col R, is no key's),
// and a line character to ask it after: in UTF-8, and in the DEC
// line-drawing set.
constexpr const char* kCursorQuery = "\x1b[?6n";
constexpr const char* kLineGlyph = "\xe2\x94\x80";
constexpr const char* kLineGlyphDec = "\x1b(0q\x1b(B";

// The changes sent as bytes, in the order they are made (taken back in the
// other). The colours of the last frame are set by the frames, so only
// their undo is here. Each private mode is set and taken back on its own;
// the terminal is asked first how it has each (DECRQM), and each mode it
// reports is set back to just that. Without a report the undo is the usual
// state: the cursor shown, the others off; Meta and Alt sending ESC (xterm)
// are also restored from what was saved with XTSAVE, by terminals that can.
struct ByteChange {
  int mode;
  const char* set;
  const char* undo;
};
// clang-format off
constexpr ByteChange kColours = {0, "", "\x1b[0m"};
constexpr ByteChange kModes[] = {
    {25, "\x1b[?25l", "\x1b[?25h"},                              // cursor hidden
    {1000, "\x1b[?1000h", "\x1b[?1000l"},                        // mouse buttons
    {1002, "\x1b[?1002h", "\x1b[?1002l"},                        // mouse motion while a button is down
    {1006, "\x1b[?1006h", "\x1b[?1006l"},                        // mouse reports in SGR form
    {2004, "\x1b[?2004h", "\x1b[?2004l"},                        // bracketed paste
    {1036, "\x1b[?1036s\x1b[?1036h", "\x1b[?1036l\x1b[?1036r"},  // Meta sends ESC
    {1039, "\x1b[?1039s\x1b[?1039h", "\x1b[?1039l\x1b[?1039r"},  // Alt sends ESC
};
// The 7-bit look switches to the line-drawing set within frames; a frame
// cut short (a fatal signal, a stalled line) may leave it in force.
constexpr ByteChange kAsciiSet = {0, "", "\x1b(B"};
// clang-format on

Change FromBytes(const ByteChange& b) {
  Change c;
  c.set_bytes = b.set;
  c.undo_bytes = b.undo;
  c.mode = b.mode;
  return c;
}

// The one backend that owns the terminal (signals are process-wide).
Terminal* g_owner = nullptr;

bool Everything(const Change&) { return true; }
bool TerminalOnly(const Change& c) { return c.terminal; }
bool BytesOnly(const Change& c) { return c.terminal && !c.undo; }

bool IsCtrlZ(const Event& e) {
  return e.type == EventType::Key && e.key.key == Key::Char && e.key.ch == 'z' && e.key.mods == kModCtrl;
}

}  // namespace

// --- Opening and the table of changes. ---------------------------------------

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
  auto backend = std::make_unique<Terminal>(fd);
  if (!backend->takeOver(error)) return nullptr;  // the destructor takes back what was done
  return backend;
}

Terminal::Terminal(int fd) : fd_(fd) {}

Terminal::~Terminal() {
  restore();
  if (wake_[0] >= 0) ::close(wake_[0]);
  if (wake_[1] >= 0) ::close(wake_[1]);
  if (fd_ >= 0) ::close(fd_);
  if (g_owner == this) g_owner = nullptr;
}

bool Terminal::takeOver(std::string& error) {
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
  parts_ = std::make_unique<Parts>(fd_, wake_[0]);

  std::vector<Change> table;
  // Signal handling, and the emergency path with the terminal as found.
  auto previous = std::make_shared<signals::SavedActions>();
  Change& handlers = table.emplace_back();
  handlers.terminal = false;
  handlers.set = [this, previous](bool) { signals::Install(*previous, wake_[1], fd_, file_flags_, saved_); };
  handlers.undo = [previous] { signals::Uninstall(*previous); };
  // Writes that never wait. The flags to give back are read afresh each
  // time the terminal is taken over afresh, as the descriptor shared with
  // standard input may have been changed while the program was stopped.
  Change& nonblocking = table.emplace_back();
  nonblocking.set = [this](bool afresh) {
    int flags = ::fcntl(fd_, F_GETFL);
    if (flags < 0) return;
    if (afresh) {
      file_flags_ = flags;
      signals::SetEmergencyFlags(flags);
    }
    ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
  };
  nonblocking.undo = [this] { ::fcntl(fd_, F_SETFL, file_flags_); };
  // TCSANOW: waiting for output to drain could wait for ever on a stalled
  // line, and the bytes already written were processed as they were taken.
  // In the background the program stops first, as for any change of its
  // terminal; an end asked for meanwhile leaves the settings alone.
  Change& raw = table.emplace_back();
  raw.set = [this](bool) { jobs::SetSettings(fd_, raw_); };
  raw.undo = [this] {
    if (!away_) jobs::SetSettings(fd_, saved_);
  };
  // Taken back after every byte change and before the settings.
  Change& round_trip = table.emplace_back();
  round_trip.undo = [this] { closingRoundTrip(given_back_ ? kStopDrain : endLimit()); };
  table.push_back(FromBytes(kColours));
  // The queries, before the changes they report on, and the device
  // attributes after them.
  Change& queries = table.emplace_back();
  static constexpr auto kAsked = [] {
    std::array<int, std::size(kModes)> modes{};
    for (std::size_t i = 0; i < modes.size(); ++i) modes[i] = kModes[i].mode;
    return modes;
  }();
  for (int mode : kAsked) queries.set_bytes += "\x1b[?" + std::to_string(mode) + "$p";
  // Where the cursor ends after one line character written at column 1:
  // column 3 where the terminal draws such characters two cells wide. The
  // first frame covers the cell.
  queries.set_bytes += std::string("\x1b[1;1H") + (parts_->output.terminal().look.utf8 ? kLineGlyph : kLineGlyphDec);
  queries.set_bytes += kCursorQuery;
  queries.set_bytes += kAttributesQuery;
  queries.asks = true;
  queries.set = [this](bool) {
    parts_->answers.asked(kAsked, Clock::now());
    probing_ = true;
  };
  for (const ByteChange& m : kModes) table.push_back(FromBytes(m));
  if (!parts_->output.terminal().look.utf8) table.push_back(FromBytes(kAsciiSet));

  std::string bytes;
  for (Change& change : table) parts_->changes.add(std::move(change), bytes);
  parts_->output.queue(bytes);
  // Started in the background and ended before it could come to the
  // foreground: it never touches the terminal.
  if (!jobs::InForeground(fd_)) away_ = true;

  // Where tmux or GNU screen stands between, the modes that make Alt send
  // ESC reach the multiplexer, not the terminal, and a terminal that sets
  // the eighth bit for Alt sends Alt+H as U+00E8.
  parts_->input.setLatin1Alt(UnderMultiplexer());
  armReset();
  return true;
}

void Terminal::armReset() { signals::SetEmergencyReset(parts_->changes.resetBytes()); }

bool Terminal::answer(const Event& e) {
  if (e.type == EventType::ModeReport) {
    // Only a mode asked for and still owed; any other report is dropped.
    if (parts_->answers.report(e.report.mode, Clock::now()) && parts_->changes.modeFound(e.report.mode, e.report.state))
      armReset();
    return true;
  }
  if (e.type == EventType::CursorReport) {
    // The answer to the probe; it went out with the queries, before their
    // device attributes.
    if (std::exchange(probing_, false) && e.cursor.col == 3) useNarrowLook();
    return true;
  }
  if (e.type == EventType::Attributes) {
    parts_->answers.attributes(Clock::now());
    probing_ = false;
    return true;
  }
  return false;
}

void Terminal::useNarrowLook() {
  DisplayLook look = parts_->output.terminal().look;
  if (look.narrow) return;
  look.utf8 = false;
  look.narrow = true;
  parts_->output.setLook(look);
}

// --- Giving the terminal back. --------------------------------------------------

Clock::duration Terminal::endLimit() const {
  return ending_ || hungUp() ? Clock::duration::zero() : Clock::duration(kEndDrain);
}

bool Terminal::hungUp() const { return parts_->output.hungUp() || parts_->input.hungUp(); }

void Terminal::awaitAnswers() {
  Parts& p = *parts_;
  auto note = [this](const Event& e) { answer(e); };
  p.input.dropQueued(note);
  // Queries still queued never went out; a line that does not take what
  // was written is a terminal that reads nothing, to answer or not.
  if (!p.output.wrote()) return;
  p.output.flush();
  while (p.answers.owed() && !p.output.busy() && !p.output.stalled() && !ending_ && !away_ && !hungUp() &&
         signals::PendingEnd() == 0) {
    const auto deadline = *p.answers.waitingSince() + kAnswerLimit;
    if (Clock::now() >= deadline) break;
    p.input.dropSome(deadline, note);
  }
}

void Terminal::giveBack(bool (*which)(const Change&), bool suspend, Clock::duration limit, std::string first) {
  Parts& p = *parts_;
  awaitAnswers();
  // Bytes of changes never sent have nothing to take back.
  p.output.dropQueued();
  p.changes.takeBack(which, suspend, [&](const std::string& bytes) {
    if (away_ || !p.output.wrote()) return;
    p.output.send(std::exchange(first, std::string()) + bytes, limit);
  });
}

void Terminal::closingRoundTrip(Clock::duration limit) {
  Parts& p = *parts_;
  auto note = [this](const Event& e) { answer(e); };
  p.input.dropQueued(note);
  if (away_ || hungUp() || ending_ || !p.output.wrote()) return;
  const auto start = Clock::now();
  // The terminal sends what was typed or pasted before it reads the query,
  // then the answer; input that went on coming until the end began may go
  // on after the answer too (a paste). A terminal that has never answered
  // is not asked, and what comes within a short pause is dropped.
  bool burst = !p.answers.heard() || p.input.readable() || start - p.input.lastRead() < kBurstPause;
  if (p.answers.heard() && !p.output.stalled() && p.output.send(kAttributesQuery, limit)) {
    p.answers.askedAttributes(Clock::now());
    const auto deadline = Clock::now() + kAnswerLimit;
    while (p.answers.owed() && !hungUp() && signals::PendingEnd() == 0 && Clock::now() < deadline) {
      burst = p.input.dropSome(deadline, note) > 0 || burst;
    }
  }
  while (burst && !hungUp() && signals::PendingEnd() == 0) {
    const auto until = std::min(Clock::now() + kBurstPause, start + kBurstLimit);
    if (Clock::now() >= until) break;
    burst = p.input.dropSome(until, note) > 0;
  }
}

void Terminal::restore() {
  if (restored_ || !parts_) return;
  restored_ = true;
  parts_->changes.forgetSuspended();
  giveBack(Everything, false, endLimit());
  // Whatever came in since is not for the shell either.
  if (!away_) parts_->input.flushTerminal();
}

void Terminal::finishCleared() {
  // Blank cells in the terminal's default colours are what it calls blank.
  if (!restored_ && parts_->output.wrote() && !away_) parts_->output.send(kClearScreen, endLimit());
  parts_->output.terminal().forget();
  restore();
}

void Terminal::finishKeepScreen(int row) {
  row = std::clamp(row, 0, std::max(size_.rows - 1, 0));
  // Everything sent as bytes goes now; raw mode stays until restore().
  giveBack(BytesOnly, false, endLimit());
  if (!away_) parts_->output.moveTo(row, endLimit());
}

// --- Stop and continue. ---------------------------------------------------------

bool Terminal::actOnJobControl() {
  const signals::JobRequest request = signals::PendingJob();
  if (request == signals::kNoJobRequest) return false;
  if (request == signals::kContinued) {
    signals::ClearJob(request);  // a newer stop stays asked for
    return continued();
  }
  if (!jobs::UnderJobControl(fd_)) {
    // Nobody would continue it: the system itself drops such a stop.
    signals::ClearJob(request);
    stop_job_ = false;
    return false;
  }
  jobs::StopBlocked blocked;
  // The shell's job line and prompt come on a blank screen, as after the
  // end.
  if (!away_) {
    given_back_ = true;
    giveBack(TerminalOnly, true, kStopDrain, kClearScreen);
    away_ = true;
  }
  signals::DisarmEmergency();  // the terminal is the shell's meanwhile
  const bool whole_job = std::exchange(stop_job_, false);
  if (signals::ClearJob(signals::kStopAsked)) blocked.stop(whole_job);
  // This continue (if one came) is answered below; a stop asked for after
  // it stays for the next round.
  signals::ClearJob(signals::kContinued);
  return continued();
}

bool Terminal::continued() {
  // An end asked for while stopped (a shell's kill sends SIGTERM, then
  // SIGCONT) wins: the terminal stays as the stop left it.
  if (signals::PendingEnd() != 0) return false;
  // In the background the terminal is the shell's: taking it would stop
  // the program again (SIGTTOU). The continue that brings it to the
  // foreground comes later, or the look in wait() finds it there.
  if (!jobs::InForeground(fd_)) {
    away_ = true;
    return false;
  }
  resume(given_back_);
  return true;
}

void Terminal::resume(bool afresh) {
  if (restored_) return;
  Parts& p = *parts_;
  away_ = false;
  given_back_ = false;
  if (afresh) {
    // Settings changed while it was stopped are the ones to give back.
    termios now{};
    if (::tcgetattr(fd_, &now) == 0) {
      saved_ = now;
      raw_ = MakeRaw(saved_);
      signals::DisarmEmergency();
      signals::SetEmergencyTermios(saved_);
    }
    p.input.resume();
  }
  signals::ArmEmergency();
  std::string bytes;
  p.changes.makeAgain(afresh, bytes);
  // What a stalled line held is stale now: the next frame is drawn in full.
  p.output.forgetScreen();
  p.output.queue(bytes);
  armReset();
  querySize();
}

// --- Output. ------------------------------------------------------------------

void Terminal::present(const Screen& frame, const FrameInfo& info) {
  if (away_) return;  // the frame after the continue is drawn in full
  parts_->output.present(frame, info);
}

void Terminal::beep() {
  if (!away_) parts_->output.beep();
}

// --- Input. -------------------------------------------------------------------

void Terminal::querySize() {
  winsize ws{};
  if (::ioctl(fd_, TIOCGWINSZ, &ws) == 0) {
    size_ = Size{ws.ws_col != 0 ? ws.ws_col : 80, ws.ws_row != 0 ? ws.ws_row : 25};
  } else {
    size_ = Size{80, 25};
  }
}

bool Terminal::hungUpNow() {
  pollfd in{fd_, POLLIN, 0};
  if (::poll(&in, 1, 0) > 0 && (in.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) parts_->input.hangUp();
  return hungUp();
}

std::optional<Event> Terminal::signalEvent() {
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

bool Terminal::pending() {
  Parts& p = *parts_;
  if (p.input.queued() || hungUp() || signals::AnyPending()) return true;
  // A read that took less than it asked for took all there was: the key
  // just read is not followed by more worth waiting for before a frame.
  if (p.input.takeDrained() || away_) return false;
  return p.input.readable();
}

Event Terminal::wait() {
  Parts& p = *parts_;
  for (;;) {
    while (const Event* e = p.input.next()) {
      // Keys and the mouse, nearly everything that comes, are no answer.
      if (e->type != EventType::Key && e->type != EventType::Mouse && answer(*e)) continue;
      // Ctrl+Z suspends where a job-control shell can continue the
      // program; elsewhere it is only a key.
      if (IsCtrlZ(*e) && jobs::UnderJobControl(fd_)) {
        stop_job_ = true;
        signals::AskStop();
        if (auto signalled = signalEvent()) return *signalled;
        continue;
      }
      return *e;
    }
    if (hungUp()) {
      ending_ = true;
      return Event::Of(EventType::Hangup);
    }
    // Most waits find no signal flag set.
    if (signals::AnyPending()) {
      if (auto e = signalEvent()) return *e;
    }
    if (away_ && jobs::InForeground(fd_)) {
      // Brought to the foreground without a continue: a shell's fg sends
      // none to a job that is running in the background.
      resume(given_back_);
      return Event::Of(EventType::Redraw);
    }
    if (p.output.repaintOwed()) p.output.repaintIfOwed();

    int timeout = -1;
    // The decoder says when it next has something to decide: an ESC to
    // take as Esc, a paste or string to give up. While the terminal owes
    // answers, a lone ESC may be the first byte of one that a slow link
    // split: it waits for the rest a while longer.
    if (auto due = p.input.due()) {
      const auto now = Clock::now();
      const bool hold = p.input.waitingForEsc() && p.answers.owed();
      if (hold) due = std::max(*due, *p.answers.waitingSince() + kEscHold);
      if (now >= *due) {
        p.input.idle(hold ? kEscWait : p.input.idleSince(now));
        continue;
      }
      timeout = PollTimeout(*due - now);
    }
    // Away from the terminal, only a signal wakes it, or a look now and
    // then at whether it is in the foreground again.
    constexpr int kForegroundLook = 100;  // ms
    const short terminal_events = static_cast<short>(POLLIN | (p.output.busy() ? POLLOUT : 0));
    pollfd fds[2] = {{wake_[0], POLLIN, 0}, {fd_, terminal_events, 0}};
    int r = ::poll(fds, away_ ? 1 : 2, away_ ? kForegroundLook : timeout);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      p.input.hangUp();  // cannot wait for the terminal any more
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0) term::DrainPipe(wake_[0]);  // the flags say what came
    if (away_) continue;
    if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      p.input.hangUp();
      continue;
    }
    if ((fds[1].revents & POLLOUT) != 0) p.output.flush();
    if ((fds[1].revents & POLLIN) != 0) p.input.read();
  }
}

bool Terminal::waitAnyKey() {
  if (hungUp()) return false;
  std::this_thread::sleep_for(milliseconds(100));
  ::tcflush(fd_, TCIFLUSH);
  parts_->input.resume();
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
      term::DrainPipe(wake_[0]);
      continue;
    }
    if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      parts_->input.hangUp();
      return false;
    }
    if ((fds[0].revents & POLLIN) == 0) continue;
    char byte;
    ssize_t n = ::read(fd_, &byte, 1);
    if (n == 1) break;
    if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      parts_->input.hangUp();
      return false;
    }
  }
  // The rest of a key's sequence, and anything typed meanwhile, goes too.
  std::this_thread::sleep_for(milliseconds(50));
  ::tcflush(fd_, TCIFLUSH);
  return true;
}

}  // namespace forms
