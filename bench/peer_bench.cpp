// SPDX-License-Identifier: MIT
// peer_bench: drives coldcalc and two peer programs, dialog's range box and
// whiptail's radio list, in pseudo-terminals of 80x25, 132x43, 200x60 and
// 400x120 through scripted sessions of actions, and prints one table of the
// cost of each kind of action, side by side, with the ratios and the budgets
// we set ourselves. Not a test: bench/run.sh builds and runs it.
//
//   peer_bench [--coldcalc PATH] [--dialog PATH] [--whiptail PATH]
//              [--baseline PATH] [--no-callgrind] [--no-strace] [--no-profile] [--keep-dumps]
//              [--sizes 80x25,132x43,...]
//
// Unless --no-profile is given, the table is followed by where coldcalc's
// instructions go: for each action at the first and the last size, the
// functions that spent the most of them (in the function itself).
// --keep-dumps keeps each measured action's callgrind dump in the log
// directory (PROGRAM.SIZE.cg.ACTION.N), for callgrind_annotate. With
// PEER_BENCH_TRACE set in the environment, every measured repetition's bytes
// and fewest bytes go to standard error.
//
// Per program and size there is one session without any tool (bytes, the
// screen model, peak memory, bursts) and one under callgrind (instructions);
// at the first size, one more under strace for the system calls of each
// action. All run the same script. Every session runs in a process of its
// own: all those without tools at once (their times are not slowed by
// valgrind), then all those under callgrind and strace at once, so a whole
// run takes about as long as the slowest session under valgrind. Under
// callgrind the terminal reads in step with the program (Run::Reader), so
// that a frame larger than the pseudo-terminal's buffer is split into the
// same partial writes in every run; the script's slow-reader steps take
// 1 KiB at a time.
//
// What is measured, per action (each action is repeated a few times and the
// mean is printed):
//   instructions  callgrind; the program is stopped into a dump (which also
//                 zeroes the counters) through vgdb before the action and again
//                 after it has settled, so that start-up, the set-up keys and
//                 everything else in the session stay out of the figure;
//   bytes         everything the program wrote from the action until its
//                 output settled;
//   fewest        the fewest bytes a careful writer could have sent for the
//                 cells that changed, worked out on a libvterm model of the
//                 screen: from the colours and the cursor the last frame left,
//                 ending with the cursor where the program put it (when it is
//                 shown, or hidden on purpose: coldcalc's rests on the focus);
//                 for a full redraw, the plain floor instead: every
//                 cell of the screen painted from an unknown pen and cursor,
//                 with no sequence that only some terminals know (no REP);
//   cells         cells that differ before and after;
//   system calls  every call from the wait the action's bytes end to the wait
//                 the next typed bytes end (strace -f).
// Peak memory: VmHWM of the program (/proc/PID/status) at the end of the
// scripted session, and again after each of three bursts of 10,000 value keys
// written at once; coldcalc's against that of a minimal program built and
// linked as it is (bench/baseline.cpp), started the same way at the same
// time, once its first byte has come: the median of its sessions at every
// size run (the same program each time).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/terminal_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kBurstKeys = 10000;
constexpr int kBursts = 3;
constexpr unsigned kSessionSeconds = 600;
constexpr std::size_t kSlowRead = 1024;  // what the slow reader takes at a time

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Size {
  int cols, rows;
  std::string name() const { return std::to_string(cols) + "x" + std::to_string(rows); }
  long cells() const { return static_cast<long>(cols) * rows; }
};

// ---------------------------------------------------------------------------
// A program on a pseudo-terminal (support::TerminalSession, with its screen),
// and how this bench reads it, waits for it and measures it.

class Run {
 public:
  Run() = default;
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    if (ended_ >= 0) ::close(ended_);
  }

  bool start(const std::vector<std::string>& argv, Size size) {
    support::PtyOptions options;
    options.cols = size.cols;
    options.rows = size.rows;
    options.search_path = true;
    options.args.assign(argv.begin() + 1, argv.end());
    // Without address randomisation (kept across the exec): where the heap,
    // the stack and the libraries land moved the peak memory by up to
    // 100 KiB between runs. Each session runs in a process of its own.
    ::personality(ADDR_NO_RANDOMIZE);
    // The programs switch to the alternate screen and back.
    s_.alternateScreen(true);
    s_.reportTimeouts(false);
    if (!s_.start(argv[0].c_str(), options)) return false;
    slave_ = SlaveName(s_.pty().master());
    // The session keeps the terminal's slave side open, so the program's
    // end brings no hang-up: a descriptor of the process tells it instead.
    ended_ = static_cast<int>(::syscall(SYS_pidfd_open, pid(), 0));
    return true;
  }

  pid_t pid() const { return s_.pid(); }
  Clock::time_point started() const { return s_.pty().startedAt(); }
  const std::string& output() const { return s_.output(); }
  Clock::time_point lastByte() const { return s_.pty().lastArrival(); }
  // The screen, caught up with everything read so far.
  support::VtermScreen& screen() { return s_.screen(); }

  // How the terminal takes what the program writes.
  //   Free    as fast as this process can, whenever something arrives. A
  //           frame larger than the pseudo-terminal's buffer (13.5 KiB on
  //           Linux) then goes out in partial writes whose number and sizes
  //           depend on how the reads fall between the program's writes, so
  //           on the load of the machine.
  //   InStep  a cycle per read: the program's output is held (TCOOFF on the
  //           terminal, as a terminal's XOFF would) and, once the program
  //           waits and the kernel has moved what it holds to this side, all
  //           of it is read; then, once the kernel has refilled this side,
  //           the output flows again until the program waits. The program
  //           writes only while this side is full, so into the room the read
  //           made and nothing more: the same partial writes in every run
  //           (only a frame's first write, into an empty buffer, can differ).
  //   Slow    in step, 1 KiB at a time with a pause of 1 ms after each read:
  //           a slow terminal or line.
  enum class Reader { Free, InStep, Slow };
  void reader(Reader r) { reader_ = r; }

  // Reads what arrives until `until`, or until nothing is left after the
  // program's end; true when something did.
  bool pump(Clock::time_point until) {
    bool got = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      pollfd p[2] = {{s_.pty().master(), POLLIN, 0}, {ended_, POLLIN, 0}};
      const int r = ::poll(p, ended_ >= 0 ? 2 : 1,
                           static_cast<int>(std::max<long long>(0, std::min<long long>(left, 20))));
      if (r > 0 && p[0].revents == 0) return got;  // ended, and all read
      if (r > 0) {
        const bool in_step = reader_ != Reader::Free;
        if (in_step) {
          holdOutput(true);
          untilStill();
        }
        const bool read = s_.pty().readSome(Clock::now(), reader_ == Reader::Slow ? kSlowRead : 65536);
        if (in_step) {
          if (reader_ == Reader::Slow) std::this_thread::sleep_for(milliseconds(1));
          untilStill();
          holdOutput(false);
          untilStill();
        }
        if (read) {
          got = true;
          continue;
        }
        if (gone() || Clock::now() >= until) return got;
        continue;
      }
      if (Clock::now() >= until) return got;
    }
  }

  // True while the program is running on the CPU (state R), so that an
  // answer still being worked out is not taken for a quiet terminal.
  bool busy() const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t p = s.rfind(')');
    return p != std::string::npos && p + 2 < s.size() && s[p + 2] == 'R';
  }

  // Holds the program's output in the pseudo-terminal, or lets it flow.
  void holdOutput(bool hold) const {
    const int fd = ::open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    ::tcflow(fd, hold ? TCOOFF : TCOON);
    ::close(fd);
  }

  // Waits until the program is asleep and the bytes this side holds have
  // stopped changing (the kernel moves a pseudo-terminal's output to this
  // side on a worker of its own), twice in a row 0.5 ms apart. Bounded, for
  // a program that keeps running.
  void untilStill() const {
    const auto end = Clock::now() + milliseconds(2000);
    int held = heldBytes(), still = 0;
    while (still < 2 && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      const int now = heldBytes();
      still = now == held && !busy() ? still + 1 : 0;
      held = now;
    }
  }

  int heldBytes() const {
    int n = 0;
    return ::ioctl(s_.pty().master(), FIONREAD, &n) == 0 ? n : -1;
  }

  // Waits for the first byte of an answer (at most `first`), then until the
  // output has been quiet for `quiet` with the program asleep.
  void settle(milliseconds first, milliseconds quiet, milliseconds limit = milliseconds(120000)) {
    const std::size_t mark = s_.mark();
    const auto start = Clock::now();
    while (s_.mark() == mark && !gone() && Clock::now() - start < first) pump(Clock::now() + milliseconds(5));
    const auto end = start + limit;
    for (;;) {
      if (gone() || Clock::now() >= end) return;
      if (pump(std::min(end, Clock::now() + quiet))) continue;
      if (!busy()) return;
    }
  }

  // Types `bytes`; while the terminal takes no more, reads as the reader
  // in use reads.
  void type(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(s_.pty().master(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else {
        pump(Clock::now() + milliseconds(1));
      }
    }
  }

  void resize(Size size) { s_.resize(size.cols, size.rows); }

  long highWaterKb() const {
    std::ifstream in("/proc/" + std::to_string(pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
  }

  // Waits for the exit, reading meanwhile; SIGTERM after `limit`.
  bool waitExit(milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!gone()) {
      if (Clock::now() >= end) {
        ::kill(pid(), SIGTERM);
        s_.waitExit(milliseconds(5000));
        return false;
      }
      pump(std::min(end, Clock::now() + milliseconds(5)));
    }
    // What is still unread: up to the end of it, which ends the wait at once
    // (a drain would wait the whole time and count it into the exit).
    pump(Clock::now() + milliseconds(20));
    return true;
  }

 private:
  // The program has ended (and is reaped).
  bool gone() { return !s_.running(); }

  static std::string SlaveName(int master) {
    const char* name = ::ptsname(master);
    return name ? name : "";
  }

  support::TerminalSession s_;
  Reader reader_ = Reader::Free;
  std::string slave_;  // the terminal's name, for holding its output
  int ended_ = -1;     // readable once the program has ended
};

// ---------------------------------------------------------------------------
// The screen as it was after an answer.

struct Cell {
  std::uint32_t ch = ' ';
  VTermScreenCellAttrs attrs{};
  VTermColor fg{}, bg{};
};

bool SameLook(const Cell& a, const Cell& b) {
  return a.attrs.bold == b.attrs.bold && a.attrs.underline == b.attrs.underline && a.attrs.italic == b.attrs.italic &&
         a.attrs.blink == b.attrs.blink && a.attrs.reverse == b.attrs.reverse && a.attrs.strike == b.attrs.strike &&
         vterm_color_is_equal(&a.fg, &b.fg) && vterm_color_is_equal(&a.bg, &b.bg);
}
bool operator==(const Cell& a, const Cell& b) { return a.ch == b.ch && SameLook(a, b); }

// What the terminal holds: its cells, the pen and the cursor.
struct Picture {
  Size size{0, 0};
  std::vector<Cell> cells;
  Cell pen;
  int cx = 0, cy = 0;
  bool cursor_visible = true;
  const Cell& at(int x, int y) const { return cells[static_cast<std::size_t>(y * size.cols + x)]; }
};

Picture PictureOf(const support::VtermScreen& vt) {
  Picture p;
  p.size = {vt.cols(), vt.rows()};
  p.cells.resize(static_cast<std::size_t>(p.size.cells()));
  for (int y = 0; y < p.size.rows; ++y) {
    for (int x = 0; x < p.size.cols; ++x) {
      const VTermScreenCell c = vt.cell(y, x);
      Cell& g = p.cells[static_cast<std::size_t>(y * p.size.cols + x)];
      g.ch = c.chars[0] ? c.chars[0] : ' ';
      g.attrs = c.attrs;
      g.attrs.font = 0;
      g.attrs.dwl = 0;
      g.attrs.dhl = 0;
      g.fg = c.fg;
      g.bg = c.bg;
    }
  }
  const support::VtermScreen::Pen pen = vt.pen();
  p.pen.attrs = pen.attrs;
  p.pen.fg = pen.fg;
  p.pen.bg = pen.bg;
  const support::VtermScreen::Cursor cursor = vt.cursor();
  p.cx = cursor.col;
  p.cy = cursor.row;
  p.cursor_visible = vt.cursorVisible();
  return p;
}

// Finds the first cell holding `ch` (in a row that holds `row_has` too, when
// given); nullopt if there is none.
std::optional<std::pair<int, int>> Find(const Picture& p, std::uint32_t ch, std::uint32_t row_has = 0) {
  for (int y = 0; y < p.size.rows; ++y) {
    bool row_ok = row_has == 0;
    for (int x = 0; x < p.size.cols && !row_ok; ++x) row_ok = p.at(x, y).ch == row_has;
    if (!row_ok) continue;
    for (int x = 0; x < p.size.cols; ++x)
      if (p.at(x, y).ch == ch) return std::make_pair(x, y);
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The fewest bytes.

std::size_t Utf8Length(std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
std::size_t Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// The parameter text of a colour: "3N"/"9N", "38;5;N", "38;2;R;G;B" or the
// default "39" (background: "4N"/"10N", 48, 49).
std::size_t ColourLength(const VTermColor& c, bool background) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return 2;
  if (VTERM_COLOR_IS_INDEXED(&c))
    return c.indexed.idx < 8 ? 2 : c.indexed.idx < 16 ? (background ? 3 : 2) : 5 + Digits(c.indexed.idx);
  return 5 + Digits(c.rgb.red) + Digits(c.rgb.green) + Digits(c.rgb.blue) + 2;
}

std::size_t AttrCount(const VTermScreenCellAttrs& a) {
  return a.bold + (a.underline != 0) + a.italic + a.blink + a.reverse + a.strike;
}

std::size_t Params(const std::vector<std::size_t>& lengths) {
  std::size_t n = 3;  // ESC [ ... m
  for (std::size_t i = 0; i < lengths.size(); ++i) n += lengths[i] + (i ? 1 : 0);
  return n;
}

// The shortest SGR that takes the pen from `from` (null: unknown) to `to`.
std::size_t SgrLength(const Cell* from, const Cell& to) {
  if (from && SameLook(*from, to)) return 0;
  std::vector<std::size_t> reset{1};
  for (std::size_t i = 0; i < AttrCount(to.attrs); ++i) reset.push_back(1);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&to.fg)) reset.push_back(ColourLength(to.fg, false));
  if (!VTERM_COLOR_IS_DEFAULT_BG(&to.bg)) reset.push_back(ColourLength(to.bg, true));
  if (!from) return Params(reset);
  // Known pen: only what changes; turning an attribute off costs a code of
  // two digits (22, 24, 25, 27, 29, 23), or a reset and a full set.
  std::vector<std::size_t> l;
  const VTermScreenCellAttrs& a = from->attrs;
  const VTermScreenCellAttrs& b = to.attrs;
  auto flag = [&](unsigned x, unsigned y) {
    if (x != y) l.push_back(y ? 1 : 2);
  };
  flag(a.bold, b.bold);
  flag(a.underline != 0, b.underline != 0);
  flag(a.italic, b.italic);
  flag(a.blink, b.blink);
  flag(a.reverse, b.reverse);
  flag(a.strike, b.strike);
  if (!vterm_color_is_equal(&from->fg, &to.fg)) l.push_back(ColourLength(to.fg, false));
  if (!vterm_color_is_equal(&from->bg, &to.bg)) l.push_back(ColourLength(to.bg, true));
  return std::min(Params(l), Params(reset));
}

// CUP to (x, y), 0-based: "\x1b[R;CH", or "\x1b[RH" for column 1.
std::size_t MoveLength(int x, int y) { return 3 + Digits(y + 1) + (x == 0 ? 0 : 1 + Digits(x + 1)); }

// The shortest move from (cx, cy) to (x, y) with the moves every terminal
// since the VT100 knows: CUP, CUU/CUD then CUF/CUB ("\x1b[nA", the count left
// out for one), backspaces, or a carriage return and then line feeds (only
// to column 1 and then forward, so that a terminal that adds a carriage
// return to each line feed ends in the same place). From an unknown place
// (cx -1) only CUP; just after the last column (cx == cols, where terminals
// differ on where the cursor is) only CUP or the carriage return.
std::size_t MoveCost(int cx, int cy, int x, int y, int cols) {
  std::size_t best = MoveLength(x, y);
  if (cx < 0 || cy < 0) return best;
  auto rel = [](int n) -> std::size_t { return n == 1 ? 3 : 3 + Digits(n); };
  const int dy = y - cy;
  const std::size_t vertical = dy == 0 ? 0 : rel(dy > 0 ? dy : -dy);
  const std::size_t forward = x == 0 ? 0 : rel(x);  // from column 1
  if (cx < cols) {
    const int dx = x - cx;
    std::size_t horizontal = 0;
    if (dx > 0) {
      horizontal = rel(dx);
    } else if (dx < 0) {
      horizontal = std::min(rel(-dx), static_cast<std::size_t>(-dx));  // CUB or backspaces
    }
    best = std::min(best, vertical + horizontal);
  }
  // A carriage return, then down by line feeds or CUD (or up by CUU).
  const std::size_t down = dy > 0 ? std::min(static_cast<std::size_t>(dy), rel(dy)) : vertical;
  best = std::min(best, 1 + down + forward);
  return best;
}

// The bytes of rewriting the cells [from, x) of row y of `after` from the
// pen `pen` and of getting ready to write cell x; `pen` becomes the pen the
// rewritten cells leave.
std::size_t RewriteCost(const Picture& after, int from, int x, int y, const Cell*& pen) {
  std::size_t gap = 0;
  for (int gx = from; gx < x; ++gx) {
    const Cell& c = after.at(gx, y);
    gap += SgrLength(pen, c) + Utf8Length(c.ch);
    pen = &c;
  }
  return gap + SgrLength(pen, after.at(x, y));
}

// The fewest bytes of reaching cell (x, y) of `after` from the cursor at
// (cx, cy) and the pen `pen`, and of getting ready to write it: the shortest
// move (MoveCost), or a move to the row, or to its first column, and the
// cells before x written again. `pen` becomes the pen in force at x.
std::size_t ReachCost(const Picture& after, int cx, int cy, int x, int y, const Cell*& pen) {
  const int cols = after.size.cols;
  std::size_t best = MoveCost(cx, cy, x, y, cols) + SgrLength(pen, after.at(x, y));
  const Cell* best_pen = pen;
  if (cx < 0 || cy < 0) return best;
  auto rel = [](int n) -> std::size_t { return n == 1 ? 3 : 3 + Digits(n); };
  const int dy = y - cy;
  // Rewriting from the cursor's column, on its row or after CUU or CUD.
  if (cx < cols && cx < x) {
    const Cell* p = pen;
    const std::size_t cost = (dy == 0 ? 0 : rel(dy > 0 ? dy : -dy)) + RewriteCost(after, cx, x, y, p);
    if (cost < best) {
      best = cost;
      best_pen = p;
    }
  }
  // Rewriting from the row's first column, after a carriage return and line
  // feeds, CUD or CUU.
  if (x > 0) {
    const Cell* p = pen;
    const std::size_t down = dy > 0 ? std::min(static_cast<std::size_t>(dy), rel(dy)) : dy < 0 ? rel(-dy) : 0;
    const std::size_t cost = 1 + down + RewriteCost(after, 0, x, y, p);
    if (cost < best) {
      best = cost;
      best_pen = p;
    }
  }
  pen = best_pen;
  return best;
}

// The fewest bytes that turn `before` into `after`: the changed cells in
// reading order, each run reached by the shortest way there (ReachCost: a
// cursor move, or the unchanged cells in between written again, in either
// direction), and a colour change only
// where the colours change. With `known`, the writer starts from the pen and
// cursor of `before` (what the last frame left); otherwise from an unknown
// pen and cursor. The cursor ends where `after` has it when it is shown, or
// with `rests`, for a program that puts its hidden cursor somewhere on
// purpose (coldcalc rests it on the focus, for tools that follow it).
// `all` counts every cell as changed (a full redraw).
std::size_t FewestBytes(const Picture& before, const Picture& after, bool known, bool rests = false, bool all = false) {
  const Size s = after.size;
  std::size_t total = 0;
  const Cell* pen = known ? &before.pen : nullptr;
  int cx = known ? before.cx : -1, cy = known ? before.cy : -1;  // cx -1 while unknown
  for (int y = 0; y < s.rows; ++y) {
    for (int x = 0; x < s.cols; ++x) {
      const Cell& want = after.at(x, y);
      if (!all && want == before.at(x, y)) continue;
      if (cy != y || cx != x) {
        total += ReachCost(after, cx, cy, x, y, pen);
      } else {
        total += SgrLength(pen, want);
      }
      total += Utf8Length(want.ch);
      pen = &want;
      cx = x + 1;  // s.cols after the last column
      cy = y;
    }
  }
  if ((after.cursor_visible || rests) && (cx != after.cx || cy != after.cy))
    total += MoveCost(cx, cy, after.cx, after.cy, s.cols);
  return total;
}

// The plain floor of a full redraw: every cell painted from an unknown pen
// and cursor, or a clear of the screen and then the cells that are not blank.
std::size_t FullFloor(const Picture& after) {
  Picture blank;
  blank.size = after.size;
  blank.cells.assign(after.cells.size(), Cell{});
  VTermColor fg{}, bg{};
  fg.type = VTERM_COLOR_DEFAULT_FG;
  bg.type = VTERM_COLOR_DEFAULT_BG;
  for (Cell& c : blank.cells) {
    c.fg = fg;
    c.bg = bg;
  }
  const std::size_t cleared = 4 + FewestBytes(blank, after, false);  // "\x1b[2J" and what differs
  return std::min(FewestBytes(after, after, false, false, true), cleared);
}

int ChangedCells(const Picture& before, const Picture& after) {
  if (before.size.cols != after.size.cols || before.size.rows != after.size.rows)
    return static_cast<int>(after.cells.size());
  int n = 0;
  for (std::size_t i = 0; i < after.cells.size(); ++i) n += before.cells[i] == after.cells[i] ? 0 : 1;
  return n;
}

// ---------------------------------------------------------------------------
// The programs and their scripts.

struct Keys {
  std::string right, left, up, down, pgdn;
};

// Cursor keys as the terminal sends them: SS3 forms once the program has
// turned on application cursor keys, CSI forms otherwise.
Keys KeysFor(const std::string& output) {
  const std::size_t on = output.rfind("\x1b[?1h"), off = output.rfind("\x1b[?1l");
  const bool application = on != std::string::npos && (off == std::string::npos || off < on);
  if (application) return {"\x1bOC", "\x1bOD", "\x1bOA", "\x1bOB", "\x1b[6~"};
  return {"\x1b[C", "\x1b[D", "\x1b[A", "\x1b[B", "\x1b[6~"};
}

std::string Mouse(int button, int x, int y, bool press) {
  return "\x1b[<" + std::to_string(button) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) +
         (press ? "M" : "m");
}

enum class Kind { Setup, Action, Full };

struct Ctx {
  const Picture& pic;
  const Keys& keys;
  Size size;
  std::map<std::string, int>& vars;  // what a step remembers for the next (a drag's place)
};

struct Step {
  std::string action;  // the table's row; empty for a set-up step
  Kind kind = Kind::Action;
  std::function<std::string(Ctx&)> bytes;  // what is typed
  int resize = 0;                          // -1: shrink by one cell each way, 1: back to the size
  bool slow_reader = false;                // the answer read 1 KiB at a time (Run::Reader::Slow)
};

// The actions in the table's order.
// clang-format off
const std::vector<std::string> kActions = {
    "value key",     "value key leftward", "PgDn",     "unit switch", "Tab",       "menu open", "menu close",
    "help box open", "help box close",     "window move", "maximize", "restore",   "thumb drag",
    "thumb drag leftward", "Ctrl+L",       "resize",   "Ctrl+L, slow reader", "restore, slow reader"};
// clang-format on

Step Set(std::string bytes) {
  return {"", Kind::Setup, [b = std::move(bytes)](Ctx&) { return b; }, 0};
}
Step Act(std::string action, std::string bytes, Kind kind = Kind::Action) {
  return {std::move(action), kind, [b = std::move(bytes)](Ctx&) { return b; }, 0};
}
Step Key(std::string action, std::string Keys::*key) {
  return {std::move(action), Kind::Action, [key](Ctx& c) { return c.keys.*key; }, 0};
}
// A key sent as set-up, not measured.
Step SetKey(std::string Keys::*key) {
  return {"", Kind::Setup, [key](Ctx& c) { return c.keys.*key; }, 0};
}
// The step with its answer read by the slow reader.
Step Slowly(Step s) {
  s.slow_reader = true;
  return s;
}
void Repeat(std::vector<Step>& s, int n, const std::vector<Step>& steps) {
  for (int i = 0; i < n; ++i) s.insert(s.end(), steps.begin(), steps.end());
}
void Resizes(std::vector<Step>& s) {
  for (int i = 0; i < 2; ++i) {
    s.push_back({"", Kind::Setup, nullptr, -1});
    s.push_back({"resize", Kind::Full, nullptr, 1});
  }
}

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::vector<Step> script;
  std::string Keys::*up, Keys::*down;  // the value keys of the bursts
  std::string burst_setup;             // keys that put the focus on that value first
  // Where the program leaves its cursor counts even while it is hidden: the
  // fewest bytes of an update end with the cursor there too.
  bool cursor_rests = false;
};

const std::string kTab = "\t", kBackTab = "\x1b[Z", kF10 = "\x1b[21~", kAltH = "\x1bh", kAltSpace = "\x1b ";

std::vector<Step> ColdcalcScript() {
  std::vector<Step> s;
  s.push_back(Set(kTab + kTab));  // the focus from the speed units to the speed bar
  Repeat(s, 10, {Key("value key", &Keys::right)});
  // Back by Left, then on again as set-up: the session goes on from where
  // it was.
  Repeat(s, 5, {Key("value key leftward", &Keys::left)});
  Repeat(s, 5, {SetKey(&Keys::right)});
  Repeat(s, 2, {Key("PgDn", &Keys::pgdn)});
  // The speed bar's thumb: pressed, moved one cell at a time to the right,
  // then back to the left, then to the right again as set-up, released.
  s.push_back({"", Kind::Setup,
               [](Ctx& c) {
                 const auto at = Find(c.pic, 0x2588, 0x25C4);
                 if (!at) return std::string();
                 c.vars["x"] = at->first;
                 c.vars["y"] = at->second;
                 return Mouse(0, at->first, at->second, true);
               },
               0});
  for (int i = 0; i < 4; ++i)
    s.push_back({"thumb drag", Kind::Action, [](Ctx& c) { return Mouse(32, ++c.vars["x"], c.vars["y"], true); }, 0});
  for (int i = 0; i < 4; ++i)
    s.push_back(
        {"thumb drag leftward", Kind::Action, [](Ctx& c) { return Mouse(32, --c.vars["x"], c.vars["y"], true); }, 0});
  for (int i = 0; i < 4; ++i)
    s.push_back({"", Kind::Setup, [](Ctx& c) { return Mouse(32, ++c.vars["x"], c.vars["y"], true); }, 0});
  s.push_back({"", Kind::Setup, [](Ctx& c) { return Mouse(0, c.vars["x"], c.vars["y"], false); }, 0});
  s.push_back(Set(kBackTab + kBackTab));  // back to the speed units
  Repeat(s, 4, {Key("unit switch", &Keys::down)});
  Repeat(s, 5, {Act("Tab", kTab)});  // once round, back to the speed units
  Repeat(s, 3, {Act("menu open", kAltH), Act("menu close", kF10)});
  Repeat(s, 2, {Set(kAltH), Act("help box open", "h"), Act("help box close", " ")});
  // Move from the control menu: two cells right and back, so that the
  // title bar's buttons stay on the screen.
  s.push_back(Set(kAltSpace + "m"));
  Repeat(s, 2, {Key("window move", &Keys::right)});
  Repeat(s, 2, {Key("window move", &Keys::left)});
  s.push_back(Set("\r"));  // keeps the place
  // The maximize button (a triangle) and, on a maximized window, the
  // restore button (a double arrow) at the right of the title bar.
  auto click = [](std::uint32_t glyph) {
    return [glyph](Ctx& c) {
      const auto at = Find(c.pic, glyph);
      return at ? Mouse(0, at->first, at->second, true) + Mouse(0, at->first, at->second, false) : std::string();
    };
  };
  for (int i = 0; i < 2; ++i) {
    s.push_back({"maximize", Kind::Action, click(0x25B2), 0});
    s.push_back({"restore", Kind::Action, click(0x2195), 0});
  }
  Repeat(s, 2, {Act("Ctrl+L", "\x0c", Kind::Full)});
  // The two largest answers again, to a terminal that takes 1 KiB at a time.
  Repeat(s, 2, {Slowly(Act("Ctrl+L, slow reader", "\x0c", Kind::Full))});
  for (int i = 0; i < 2; ++i) {
    s.push_back({"", Kind::Setup, click(0x25B2), 0});
    s.push_back(Slowly({"restore, slow reader", Kind::Action, click(0x2195), 0}));
  }
  Resizes(s);
  return s;
}

std::vector<Step> DialogScript() {
  std::vector<Step> s;
  // In the range box Down raises the value (Right and Left move between the
  // value and the buttons) and Up lowers it; PgDn raises it by a larger step.
  Repeat(s, 10, {Key("value key", &Keys::down)});
  Repeat(s, 5, {Key("value key leftward", &Keys::up)});
  Repeat(s, 5, {SetKey(&Keys::down)});
  Repeat(s, 2, {Key("PgDn", &Keys::pgdn)});
  Repeat(s, 3, {Act("Tab", kTab)});  // value, OK, Cancel and back
  Repeat(s, 2, {Act("Ctrl+L", "\x0c", Kind::Full)});
  Resizes(s);
  return s;
}

std::vector<Step> WhiptailScript() {
  std::vector<Step> s;
  // A radio list: Down moves to the next item, Space selects it (the
  // counterpart of choosing the other unit); PgDn pages the list.
  Repeat(s, 4, {Key("", &Keys::down), Act("unit switch", " ")});
  for (Step& st : s)
    if (st.action.empty()) st.kind = Kind::Setup;
  Repeat(s, 2, {Key("PgDn", &Keys::pgdn)});
  Repeat(s, 3, {Act("Tab", kTab)});  // list, OK, Cancel and back
  Repeat(s, 2, {Act("Ctrl+L", "\x0c", Kind::Full)});
  Resizes(s);
  return s;
}

std::vector<std::string> WhiptailArgv(const std::string& path) {
  std::vector<std::string> a{path, "--radiolist", "Wind speed", "20", "60", "10"};
  for (int i = 0; i < 30; ++i) {
    a.push_back(std::to_string(5 + i));
    a.push_back("miles per hour");
    a.push_back(i == 0 ? "ON" : "OFF");
  }
  return a;
}

// ---------------------------------------------------------------------------
// A session.

struct Figure {
  int reps = 0;
  double bytes = 0, fewest = 0, cells = 0;
  long long ir = 0;
  int ir_reps = 0;
  std::map<std::string, long long> by_function;  // instructions spent in each function itself
  long calls = 0;                                // system calls, over the call_reps repetitions counted
  int call_reps = 0;
  std::string call_names;  // those of the first, in order
};

struct Result {
  std::map<std::string, Figure> actions;
  long first_bytes = -1, first_floor = -1;
  double first_ms = -1, esc_exit_ms = -1;
  long long startup_ir = -1, dump_overhead_ir = -1;
  long hwm_session = -1;
  std::vector<long> hwm_bursts;
  double burst_ms = -1;
  long burst_bytes = -1;
  long burst_frames = -1;
  std::string note;

  std::string serialise() const {
    std::ostringstream o;
    for (const auto& [name, f] : actions) {
      o << "action\t" << name << "\t" << f.reps << "\t" << f.bytes << "\t" << f.fewest << "\t" << f.cells << "\t"
        << f.ir << "\t" << f.ir_reps << "\n";
      for (const auto& [fn, ir] : f.by_function) o << "fn\t" << name << "\t" << fn << "\t" << ir << "\n";
      if (f.call_reps > 0)
        o << "calls\t" << name << "\t" << f.calls << "\t" << f.call_reps << "\t" << f.call_names << "\n";
    }
    o << "first\t" << first_bytes << "\t" << first_floor << "\t" << first_ms << "\t" << esc_exit_ms << "\n";
    o << "ir\t" << startup_ir << "\t" << dump_overhead_ir << "\n";
    o << "hwm\t" << hwm_session;
    for (long h : hwm_bursts) o << "\t" << h;
    o << "\nburst\t" << burst_ms << "\t" << burst_bytes << "\t" << burst_frames << "\n";
    if (!note.empty()) o << "note\t" << note << "\n";
    return o.str();
  }
  static Result parse(const std::string& text) {
    Result r;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      std::vector<std::string> f;
      std::istringstream l(line);
      std::string field;
      while (std::getline(l, field, '\t')) f.push_back(field);
      if (f.empty()) continue;
      if (f[0] == "action" && f.size() == 8) {
        Figure& a = r.actions[f[1]];
        a.reps = std::stoi(f[2]);
        a.bytes = std::stod(f[3]);
        a.fewest = std::stod(f[4]);
        a.cells = std::stod(f[5]);
        a.ir = std::stoll(f[6]);
        a.ir_reps = std::stoi(f[7]);
      } else if (f[0] == "fn" && f.size() == 4) {
        r.actions[f[1]].by_function[f[2]] = std::stoll(f[3]);
      } else if (f[0] == "calls" && f.size() == 5) {
        Figure& a = r.actions[f[1]];
        a.calls = std::stol(f[2]);
        a.call_reps = std::stoi(f[3]);
        a.call_names = f[4];
      } else if (f[0] == "first" && f.size() == 5) {
        r.first_bytes = std::stol(f[1]);
        r.first_floor = std::stol(f[2]);
        r.first_ms = std::stod(f[3]);
        r.esc_exit_ms = std::stod(f[4]);
      } else if (f[0] == "ir" && f.size() == 3) {
        r.startup_ir = std::stoll(f[1]);
        r.dump_overhead_ir = std::stoll(f[2]);
      } else if (f[0] == "hwm" && f.size() >= 2) {
        r.hwm_session = std::stol(f[1]);
        for (std::size_t i = 2; i < f.size(); ++i) r.hwm_bursts.push_back(std::stol(f[i]));
      } else if (f[0] == "burst" && f.size() == 4) {
        r.burst_ms = std::stod(f[1]);
        r.burst_bytes = std::stol(f[2]);
        r.burst_frames = std::stol(f[3]);
      } else if (f[0] == "note" && f.size() >= 2) {
        r.note = f[1];
      }
    }
    return r;
  }
};

std::string TempDir() {
  static const std::string dir = [] {
    char templ[] = "/tmp/peer_bench.XXXXXX";
    const char* d = ::mkdtemp(templ);
    return std::string(d ? d : "/tmp");
  }();
  return dir;
}

long long CallgrindTotal(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  long long total = -1;
  while (std::getline(in, line))
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0)
      total = std::atoll(line.c_str() + line.find(':') + 1);
  return total;
}

// A program under callgrind: each dump writes the counts since the last one
// into a file of its own (out.1, out.2, ...) and zeroes them.
// With `keep_dumps`, the dump of a measured action stays as OUT.ACTION.N;
// with `profile`, each is read for the instructions spent in each function.
bool keep_dumps = false, profile = true;

// A function's name without its parameters, and the string class by its
// usual name.
std::string ShortName(std::string name) {
  const std::string_view anon = "(anonymous namespace)::";
  const std::string_view str = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
  for (std::size_t at; (at = name.find(anon)) != std::string::npos;) name.erase(at, anon.size());
  for (std::size_t at; (at = name.find(str)) != std::string::npos;) name.replace(at, str.size(), "std::string");
  for (std::size_t at; (at = name.find("[abi:cxx11]")) != std::string::npos;) name.erase(at, 11);
  const std::size_t paren = name.find('(');
  if (paren != std::string::npos && paren > 0) name.resize(paren);
  return name;
}

// The instructions of a dump by the function that executed them (not
// counting what it called); the dump must name its functions in full.
void SelfCost(const std::string& file, std::map<std::string, long long>& into) {
  std::ifstream in(file);
  std::string line, fn;
  bool call_line = false;
  while (std::getline(in, line)) {
    if (line.rfind("fn=", 0) == 0) {
      fn = ShortName(line.substr(3));
    } else if (line.rfind("calls=", 0) == 0) {
      call_line = true;  // the next cost line is the callee's, inclusive
    } else if (!line.empty() &&
               (std::isdigit(static_cast<unsigned char>(line[0])) || line[0] == '+' || line[0] == '-')) {
      if (call_line) {
        call_line = false;
        continue;
      }
      const std::size_t sp = line.find(' ');
      if (sp != std::string::npos && !fn.empty()) into[fn] += std::atoll(line.c_str() + sp + 1);
    }
  }
}

class Dumper {
 public:
  Dumper(std::string out, pid_t pid) : out_(std::move(out)), pid_(pid) {}
  long long dump(const std::string& action = "", std::map<std::string, long long>* by_function = nullptr) {
    // Bounded: vgdb cannot reach a program that it is not allowed to trace.
    const std::string cmd = "timeout 30 callgrind_control -d " + std::to_string(pid_) + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return -1;
    const std::string file = out_ + "." + std::to_string(++n_);
    const long long total = CallgrindTotal(file);
    if (by_function) SelfCost(file, *by_function);
    if (keep_dumps && !action.empty()) {
      std::string name = action;
      std::replace(name.begin(), name.end(), ' ', '_');
      std::replace(name.begin(), name.end(), '+', '_');
      std::rename(file.c_str(), (out_ + "." + name + "." + std::to_string(n_)).c_str());
    } else {
      std::remove(file.c_str());
    }
    return total;
  }

 private:
  std::string out_;
  pid_t pid_;
  int n_ = 0;
};

std::string Burst(const Program& p, const Keys& k) {
  std::string s;
  for (int i = 0; i < kBurstKeys; ++i) s += i % 2 == 0 || i + 1 == kBurstKeys ? k.*p.up : k.*p.down;
  return s;
}

// Plain: the script and the bursts; Callgrind: the script under callgrind;
// Strace, StraceBase: one burst, or none, under strace (the frames);
// Syscalls: the script under strace, every call logged (the calls per action);
// Baseline: the peak memory once the first output has settled, then the end.
enum class Mode { Plain, Callgrind, Strace, StraceBase, Syscalls, Baseline };

// What the bench typed, in order: the script's steps and the end.
struct Typed {
  std::string action;  // empty for a set-up step or the end
  std::string bytes;
};

// One line of an strace log (-f -xx): the call's name, and for a read that
// returned bytes its descriptor and the bytes; a signal's line has no name,
// and the call it interrupted no result.
struct Call {
  std::string name;
  int fd = -1;
  std::string data;
  bool signal = false, interrupted = false;
};

std::optional<Call> ParseCall(const std::string& line) {
  std::size_t at = line.find_first_not_of("0123456789 ");  // strace -f prefixes the pid
  if (at == std::string::npos) return std::nullopt;
  const std::string_view l = std::string_view(line).substr(at);
  Call c;
  if (l.rfind("---", 0) == 0) {
    c.signal = true;
    return c;
  }
  if (l.rfind("+++", 0) == 0) return std::nullopt;  // the exit
  const std::size_t paren = l.find('(');
  if (paren == std::string_view::npos || paren == 0) return std::nullopt;
  c.name = std::string(l.substr(0, paren));
  c.interrupted = l.find(" = ? ") != std::string_view::npos;
  if (c.name == "read") {
    c.fd = std::atoi(std::string(l.substr(paren + 1)).c_str());
    const std::size_t q = l.find('"', paren);
    const std::size_t eq = l.rfind(" = ");  // after the padding strace aligns results with
    if (q != std::string_view::npos && eq != std::string_view::npos && std::atol(l.data() + eq + 3) > 0) {
      for (std::size_t i = q + 1; i + 3 < l.size() && l[i] == '\\' && l[i + 1] == 'x'; i += 4)
        c.data += static_cast<char>(std::stoi(std::string(l.substr(i + 2, 2)), nullptr, 16));
    }
  }
  return c;
}

bool WaitCall(const std::string& name) {
  return name == "poll" || name == "ppoll" || name == "select" || name == "pselect6" || name == "epoll_wait" ||
         name == "epoll_pwait";
}

// The system calls of each measured step, from an strace log of the whole
// session: a step's calls run from the wait that its bytes ended (the call
// just before their first read) up to the wait the next typed bytes end, or
// up to a signal (a resize) and the wait it interrupted. The reads of the
// terminal must follow what was typed, byte for byte (a program may read a
// key in pieces); anything else read before the first key (files) is passed
// over. An empty string, or why nothing was counted.
std::string CountCalls(const std::string& file, const std::vector<Typed>& typed, Result& r) {
  std::vector<Call> calls;
  {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line))
      if (auto c = ParseCall(line)) calls.push_back(std::move(*c));
  }
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> first(typed.size(), none);
  std::size_t k = 0;
  std::string read_so_far;
  int fd = -1;
  for (std::size_t i = 0; i < calls.size() && k < typed.size(); ++i) {
    const Call& c = calls[i];
    if (c.name != "read" || c.data.empty() || (fd >= 0 && c.fd != fd)) continue;
    const std::string next = read_so_far + c.data;
    if (typed[k].bytes.compare(0, next.size(), next) != 0 || next.size() > typed[k].bytes.size()) {
      if (fd < 0) continue;
      return "the reads of the terminal do not follow the keys typed";
    }
    if (read_so_far.empty()) first[k] = i;
    fd = c.fd;
    read_so_far = next;
    if (read_so_far == typed[k].bytes) {
      ++k;
      read_so_far.clear();
    }
  }
  if (k < typed.size()) return "not every key typed was read";
  auto start = [&](std::size_t j) {
    return first[j] > 0 && WaitCall(calls[first[j] - 1].name) ? first[j] - 1 : first[j];
  };
  for (std::size_t j = 0; j < typed.size(); ++j) {
    if (typed[j].action.empty()) continue;
    const std::size_t end = j + 1 < typed.size() ? start(j + 1) : calls.size();
    Figure& f = r.actions[typed[j].action];
    std::vector<std::string> names;
    for (std::size_t i = start(j); i < end && !calls[i].signal && !calls[i].interrupted; ++i)
      names.push_back(calls[i].name);
    f.calls += static_cast<long>(names.size());
    if (f.call_reps++ > 0) continue;
    // In order; a long list as the count of each call, in the order of its first.
    std::vector<std::pair<std::string, int>> counted;
    for (const std::string& n : names) {
      auto it = std::find_if(counted.begin(), counted.end(), [&](const auto& c) { return c.first == n; });
      if (it == counted.end()) {
        counted.emplace_back(n, 1);
      } else {
        ++it->second;
      }
    }
    for (std::size_t i = 0; i < (names.size() <= 6 ? names.size() : counted.size()); ++i) {
      if (i > 0) f.call_names += ", ";
      f.call_names += names.size() <= 6 ? names[i] : counted[i].first + " " + std::to_string(counted[i].second);
    }
  }
  return "";
}

Result RunSession(const Program& p, Size size, Mode mode) {
  Result r;
  const std::string tag = TempDir() + "/" + p.name + "." + size.name();
  std::vector<std::string> argv;
  if (mode == Mode::Callgrind) {
    argv = {"valgrind", "--tool=callgrind", "--quiet", "--callgrind-out-file=" + tag + ".cg"};
    // Names written out in every dump, so that each kept one reads alone.
    if (keep_dumps || (profile && p.name == "coldcalc"))
      argv.insert(argv.end(), {"--compress-strings=no", "--compress-pos=no"});
  } else if (mode == Mode::Strace || mode == Mode::StraceBase) {
    argv = {"strace",
            "-f",
            "-qq",
            "-e",
            "trace=read,write,writev,poll,ppoll,select,pselect6,epoll_wait,epoll_pwait",
            "-o",
            tag + (mode == Mode::Strace ? ".st" : ".base.st")};
  } else if (mode == Mode::Syscalls) {
    argv = {"strace", "-f", "-qq", "-xx", "-s", "65536", "-o", tag + ".calls.st"};
  }
  argv.insert(argv.end(), p.argv.begin(), p.argv.end());
  const bool slow = mode != Mode::Plain && mode != Mode::Baseline;
  const milliseconds first = slow ? milliseconds(4000) : milliseconds(1000);
  const milliseconds quiet = slow ? milliseconds(250) : milliseconds(60);

  Run run;
  // Instructions depend on how a large frame is split into partial writes:
  // under callgrind the terminal reads in step with the program.
  const Run::Reader reader = mode == Mode::Callgrind ? Run::Reader::InStep : Run::Reader::Free;
  run.reader(reader);
  if (!run.start(argv, size)) {
    r.note = "cannot start";
    return r;
  }
  run.settle(slow ? milliseconds(30000) : milliseconds(5000), slow ? milliseconds(1000) : milliseconds(150));
  if (run.output().empty()) {
    r.note = "no output: not started or not measured";
    return r;
  }
  r.first_ms = Ms(run.lastByte() - run.started());
  if (mode == Mode::Baseline) {
    r.hwm_session = run.highWaterKb();
    run.type("\x1b");
    if (!run.waitExit(milliseconds(5000))) r.note = "did not exit on a key";
    return r;
  }
  Picture pic = PictureOf(run.screen());
  r.first_bytes = static_cast<long>(run.output().size());
  r.first_floor = static_cast<long>(FullFloor(pic));
  const Keys keys = KeysFor(run.output());
  std::optional<Dumper> dumper;
  if (mode == Mode::Callgrind) {
    dumper.emplace(tag + ".cg", run.pid());
    r.startup_ir = dumper->dump();
    r.dump_overhead_ir = dumper->dump();  // a dump right after a dump: what a dump itself costs
  }

  const bool traced = mode == Mode::Strace || mode == Mode::StraceBase;
  std::vector<Typed> typed;
  if (!traced) {
    std::map<std::string, int> vars;
    Size now = size;
    bool dumped = true;  // the counts are zero
    for (const Step& st : p.script) {
      const bool measured = st.kind != Kind::Setup;
      if (dumper && measured && !dumped) dumper->dump();
      const std::size_t mark = run.output().size();
      run.reader(st.slow_reader ? Run::Reader::Slow : reader);
      if (st.resize != 0) {
        now = st.resize < 0 ? Size{size.cols - 1, size.rows - 1} : size;
        run.resize(now);
      } else {
        Ctx c{pic, keys, now, vars};
        const std::string bytes = st.bytes(c);
        if (bytes.empty()) {
          // Nothing to press (a button not found on the screen).
          r.note += (r.note.empty() ? "" : "; ") + st.action + ": nothing to click";
          continue;
        }
        run.type(bytes);
        typed.push_back({measured ? st.action : std::string(), bytes});
      }
      run.settle(first, quiet);
      Picture after = PictureOf(run.screen());
      if (measured) {
        Figure& f = r.actions[st.action];
        ++f.reps;
        f.bytes += static_cast<double>(run.output().size() - mark);
        const std::size_t fewest = st.kind == Kind::Full ? FullFloor(after)
                                                         : FewestBytes(pic, after, true, p.cursor_rests);
        f.fewest += static_cast<double>(fewest);
        if (std::getenv("PEER_BENCH_TRACE") && mode == Mode::Plain)
          std::fprintf(stderr, "%s %s %s: %zu bytes, fewest %zu\n", p.name.c_str(), size.name().c_str(),
                       st.action.c_str(), run.output().size() - mark, fewest);
        f.cells += ChangedCells(pic, after);
        if (dumper) {
          const long long ir = dumper->dump(st.action, profile && p.name == "coldcalc" ? &f.by_function : nullptr);
          if (ir >= 0) {
            f.ir += ir;
            ++f.ir_reps;
          }
        }
      }
      dumped = measured;
      pic = std::move(after);
    }
    run.reader(reader);
    r.hwm_session = run.highWaterKb();
  }

  if ((traced || mode == Mode::Plain) && !p.burst_setup.empty()) {
    run.type(p.burst_setup);
    run.settle(first, quiet);
  }
  if (mode == Mode::Plain || mode == Mode::Strace) {
    const std::string burst = Burst(p, keys);
    for (int i = 0; i < (traced ? 1 : kBursts); ++i) {
      const std::size_t mark = run.output().size();
      const auto t0 = Clock::now();
      run.type(burst);
      run.settle(first, milliseconds(300));
      if (i == 0 && mode == Mode::Plain) {
        r.burst_bytes = static_cast<long>(run.output().size() - mark);
        r.burst_ms = r.burst_bytes == 0 ? 0 : Ms(run.lastByte() - t0);
      }
      if (mode == Mode::Plain) r.hwm_bursts.push_back(run.highWaterKb());
    }
  }
  // The end: a lone Esc, timed to the exit in the session without tools.
  const auto esc = Clock::now();
  run.type(mode == Mode::Plain ? "\x1b" : "\r");
  typed.push_back({"", "\r"});
  if (!run.waitExit(slow ? milliseconds(30000) : milliseconds(5000)))
    r.note = mode == Mode::Plain ? "did not exit on Esc" : "did not exit on Enter";
  else if (mode == Mode::Plain) r.esc_exit_ms = Ms(Clock::now() - esc);
  if (mode == Mode::Syscalls) {
    const std::string why = CountCalls(tag + ".calls.st", typed, r);
    if (!why.empty()) r.note += (r.note.empty() ? "" : "; ") + ("system calls not counted: " + why);
  }
  return r;
}

// Frames in an strace log: runs of write calls with no read or wait for
// input in between (a program that writes a frame in several calls still
// counts once per frame).
long CountFrames(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  long frames = 0;
  bool writing = false;
  while (std::getline(in, line)) {
    const std::size_t at = line.find_first_not_of("0123456789 ");  // strace -f prefixes the pid
    if (at == std::string::npos) continue;
    const std::string_view call = std::string_view(line).substr(at);
    const bool write = call.rfind("write(", 0) == 0 || call.rfind("writev(", 0) == 0;
    if (write && !writing) ++frames;
    writing = write;
  }
  return frames;
}

// ---------------------------------------------------------------------------
// Every session at once, each in a process of its own.

struct Job {
  const Program* program;
  Size size;
  Mode mode;
  pid_t pid = -1;
  std::string file;
  Result result;
};

void RunAll(std::vector<Job>& jobs) {
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    Job& j = jobs[i];
    j.file = TempDir() + "/result." + std::to_string(i);
    std::fflush(nullptr);
    j.pid = ::fork();
    if (j.pid == 0) {
      // A session that hangs is ended (its program then loses its terminal
      // and goes too) and its figures are n/a; the run stays bounded.
      ::alarm(kSessionSeconds);
      const Result r = RunSession(*j.program, j.size, j.mode);
      std::ofstream(j.file) << r.serialise();
      ::_exit(0);
    }
  }
  for (Job& j : jobs) {
    int st = 0;
    if (j.pid > 0) ::waitpid(j.pid, &st, 0);
    std::ifstream in(j.file);
    j.result = Result::parse(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    if (!in.is_open()) j.result.note = "the session did not finish within " + std::to_string(kSessionSeconds) + " s";
  }
}

// ---------------------------------------------------------------------------
// The table.

std::string Num(double v, int decimals = 0) {
  if (v < 0) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  // Thousands separated by commas, for reading.
  const std::string_view s = buf;
  const std::size_t digits = std::min(s.find('.'), s.size());
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (i > 0 && i < digits && (digits - i) % 3 == 0) out += ',';
    out += s[i];
  }
  return out;
}
std::string Ratio(double a, double b) { return a < 0 || b <= 0 ? "n/a" : Num(a / b, 2); }

struct Cost {
  double ir = -1, bytes = -1, fewest = -1, cells = -1;
};

Cost CostOf(const Result& r, const std::string& action) {
  const auto it = r.actions.find(action);
  if (it == r.actions.end() || it->second.reps == 0) return {};
  const Figure& f = it->second;
  Cost c;
  if (f.ir_reps > 0) c.ir = static_cast<double>(f.ir) / f.ir_reps;
  c.bytes = f.bytes / f.reps;
  c.fewest = f.fewest / f.reps;
  c.cells = f.cells / f.reps;
  return c;
}

// The median of the baseline's peak memory over its sessions at `sizes`
// (the mean of the middle two of an even number), 0 when none was measured.
long RunBaseline(const std::map<std::pair<std::string, std::string>, Result>& plain, const std::vector<Size>& sizes) {
  std::vector<long> samples;
  for (const Size& s : sizes)
    if (const auto it = plain.find({"baseline", s.name()}); it != plain.end() && it->second.hwm_session > 0)
      samples.push_back(it->second.hwm_session);
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  const std::size_t n = samples.size();
  return n % 2 == 1 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string coldcalc_path = COLDCALC_PATH, dialog_path = "dialog", whiptail_path = "whiptail";
  std::string baseline_path = BASELINE_PATH;
  bool callgrind = true, strace = true;
  std::vector<Size> sizes = {{80, 25}, {132, 43}, {200, 60}, {400, 120}};
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--coldcalc" && i + 1 < argc) {
      coldcalc_path = argv[++i];
    } else if (a == "--dialog" && i + 1 < argc) {
      dialog_path = argv[++i];
    } else if (a == "--whiptail" && i + 1 < argc) {
      whiptail_path = argv[++i];
    } else if (a == "--baseline" && i + 1 < argc) {
      baseline_path = argv[++i];
    } else if (a == "--no-callgrind") {
      callgrind = false;
    } else if (a == "--no-strace") {
      strace = false;
    } else if (a == "--keep-dumps") {
      keep_dumps = true;
    } else if (a == "--no-profile") {
      profile = false;
    } else if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::istringstream in(argv[++i]);
      std::string item;
      int c = 0, r = 0;
      while (std::getline(in, item, ','))
        if (std::sscanf(item.c_str(), "%dx%d", &c, &r) == 2 && c >= 20 && r >= 10) sizes.push_back({c, r});
    } else {
      std::fprintf(
          stderr,
          "usage: peer_bench [--coldcalc PATH] [--dialog PATH] [--whiptail PATH] [--baseline PATH] [--no-callgrind] "
          "[--no-strace] [--no-profile] [--keep-dumps] [--sizes 80x25,132x43,...]\n");
      return 2;
    }
  }
  if (sizes.empty()) return 2;
  ::signal(SIGPIPE, SIG_IGN);
  // Every program sees the same terminal: TERM is set on the pty, the locale
  // here (each program draws its lines by the locale), colours allowed.
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("ESCDELAY");
  ::unsetenv("DIALOGRC");
  ::unsetenv("NEWT_COLORS");
  ::unsetenv("NO_COLOR");
  if (callgrind &&
      std::system("command -v valgrind >/dev/null 2>&1 && command -v callgrind_control >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "peer_bench: no valgrind; instructions not counted\n");
    callgrind = false;
  }
  if (strace && std::system("command -v strace >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "peer_bench: no strace; burst frames not counted\n");
    strace = false;
  }

  const std::vector<Program> programs = {
      // The script ends with the focus on the speed units: two Tabs and
      // Home put it on the speed bar at its lowest value.
      // The hidden cursor rests on the focus after every frame.
      {"coldcalc", {coldcalc_path}, ColdcalcScript(), &Keys::right, &Keys::left, kTab + kTab + "\x1b[H", true},
      {"dialog",
       {dialog_path, "--rangebox", "Wind speed", "8", "60", "5", "50", "5"},
       DialogScript(),
       &Keys::down,
       &Keys::up,
       ""},
      {"whiptail", WhiptailArgv(whiptail_path), WhiptailScript(), &Keys::down, &Keys::up, ""},
  };

  // What coldcalc's peak memory is measured against: a minimal program built
  // and linked as coldcalc is, started in the same pseudo-terminal the same
  // way, at the same time as the sessions without tools.
  const Program baseline{"baseline", {baseline_path}, {}, &Keys::right, &Keys::left, ""};

  const auto t0 = Clock::now();
  // First the sessions without tools, all at once (their times are then not
  // slowed down by valgrind), then those under callgrind and strace.
  std::vector<Job> jobs, tooled;
  for (const Program& p : programs)
    for (const Size& s : sizes) {
      jobs.push_back({&p, s, Mode::Plain});
      if (callgrind) tooled.push_back({&p, s, Mode::Callgrind});
    }
  for (const Size& s : sizes) jobs.push_back({&baseline, s, Mode::Baseline});
  // Frames of the first burst, under strace (at the first size only).
  if (strace)
    for (const Program& p : programs) {
      tooled.push_back({&p, sizes.front(), Mode::Strace});
      tooled.push_back({&p, sizes.front(), Mode::StraceBase});
      tooled.push_back({&p, sizes.front(), Mode::Syscalls});
    }
  RunAll(jobs);
  const double plain_seconds = Ms(Clock::now() - t0) / 1000;
  RunAll(tooled);
  std::map<std::pair<std::string, std::string>, Result> plain, cg;
  for (Job& j : jobs) plain[{j.program->name, j.size.name()}] = j.result;
  std::map<std::string, Result> sc;  // the calls per action, by program (at the first size)
  for (Job& j : tooled) {
    if (j.mode == Mode::Callgrind) cg[{j.program->name, j.size.name()}] = j.result;
    if (j.mode == Mode::Syscalls) sc[j.program->name] = j.result;
  }
  // The mean of the system calls of an action and the calls of its first
  // repetition; -1 where they were not counted.
  auto calls = [&](const std::string& prog, const std::string& action) -> std::pair<double, std::string> {
    const auto it = sc[prog].actions.find(action);
    if (it == sc[prog].actions.end() || it->second.call_reps == 0) return {-1, ""};
    return {static_cast<double>(it->second.calls) / it->second.call_reps, it->second.call_names};
  };
  if (strace)
    for (const Program& p : programs) {
      const std::string tag = TempDir() + "/" + p.name + "." + sizes.front().name();
      plain[{p.name, sizes.front().name()}].burst_frames = CountFrames(tag + ".st") - CountFrames(tag + ".base.st");
    }
  const double seconds = Ms(Clock::now() - t0) / 1000;

  auto get = [&](const std::string& prog, const Size& s, const std::string& action) {
    Cost c = CostOf(plain[{prog, s.name()}], action);
    c.ir = CostOf(cg[{prog, s.name()}], action).ir;
    return c;
  };

  // The table.
  std::printf(
      "Instructions (callgrind) and bytes per action; cc = coldcalc, dlg = dialog --rangebox, wt = whiptail "
      "--radiolist.\n");
  std::printf(
      "Fewest: from the pen and cursor the last frame left, ending on the cursor; for Ctrl+L and resize the "
      "plain floor of a full redraw.\n\n");
  std::printf("| %-20s | %-7s | %10s | %10s | %10s | %6s | %6s | %8s | %8s | %5s | %8s | %8s | %8s | %8s | %8s |\n",
              "action", "size", "cc instr", "dlg instr", "wt instr", "cc/dlg", "cc/wt", "cc bytes", "cc fewest", "w/f",
              "dlg byt", "dlg few", "wt byt", "wt few", "cc cells");
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(22, '-').c_str(),
              std::string(9, '-').c_str(), std::string(12, '-').c_str(), std::string(12, '-').c_str(),
              std::string(12, '-').c_str(), std::string(8, '-').c_str(), std::string(8, '-').c_str(),
              std::string(10, '-').c_str(), std::string(11, '-').c_str(), std::string(7, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str(), std::string(10, '-').c_str(),
              std::string(10, '-').c_str(), std::string(10, '-').c_str());
  for (const std::string& action : kActions) {
    for (const Size& s : sizes) {
      const Cost c = get("coldcalc", s, action), d = get("dialog", s, action), w = get("whiptail", s, action);
      std::printf("| %-20s | %-7s | %10s | %10s | %10s | %6s | %6s | %8s | %9s | %5s | %8s | %8s | %8s | %8s | %8s |\n",
                  action.c_str(), s.name().c_str(), Num(c.ir).c_str(), Num(d.ir).c_str(), Num(w.ir).c_str(),
                  Ratio(c.ir, d.ir).c_str(), Ratio(c.ir, w.ir).c_str(), Num(c.bytes, 1).c_str(),
                  Num(c.fewest, 1).c_str(), Ratio(c.bytes, c.fewest).c_str(), Num(d.bytes, 1).c_str(),
                  Num(d.fewest, 1).c_str(), Num(w.bytes, 1).c_str(), Num(w.fewest, 1).c_str(), Num(c.cells, 1).c_str());
    }
  }
  std::printf(
      "\nThe first frame (its instructions include the start-up; its time is that of its last byte) and the "
      "end (a lone Esc, timed to the exit):\n\n");
  std::printf("| %-8s | %-7s | %12s | %9s | %9s | %5s | %8s | %11s |\n", "program", "size", "instr", "bytes", "floor",
              "w/f", "ms", "Esc to exit");
  std::printf("|----------|---------|--------------|-----------|-----------|-------|----------|-------------|\n");
  for (const Program& p : programs)
    for (const Size& s : sizes) {
      const Result& r = plain[{p.name, s.name()}];
      std::printf("| %-8s | %-7s | %12s | %9s | %9s | %5s | %8s | %11s |\n", p.name.c_str(), s.name().c_str(),
                  Num(static_cast<double>(cg[{p.name, s.name()}].startup_ir)).c_str(),
                  Num(static_cast<double>(r.first_bytes)).c_str(), Num(static_cast<double>(r.first_floor)).c_str(),
                  Ratio(static_cast<double>(r.first_bytes), static_cast<double>(r.first_floor)).c_str(),
                  Num(r.first_ms, 1).c_str(), Num(r.esc_exit_ms, 1).c_str());
    }

  std::printf(
      "\nPeak memory, VmHWM KiB: at the end of the scripted session (the same actions for each program, less "
      "those it lacks), then after each of %d bursts of %s value keys written at once:\n\n",
      kBursts, Num(kBurstKeys).c_str());
  std::printf("| %-8s | %-7s | %8s | %8s | %8s | %8s | %10s | %10s | %7s |\n", "program", "size", "session", "burst 1",
              "burst 2", "burst 3", "burst ms", "bytes", "frames");
  std::printf(
      "|----------|---------|----------|----------|----------|----------|------------|------------|---------|\n");
  for (const Program& p : programs)
    for (const Size& s : sizes) {
      const Result& r = plain[{p.name, s.name()}];
      auto hb = [&](std::size_t i) {
        return i < r.hwm_bursts.size() ? Num(static_cast<double>(r.hwm_bursts[i])) : "n/a";
      };
      std::printf("| %-8s | %-7s | %8s | %8s | %8s | %8s | %10s | %10s | %7s |\n", p.name.c_str(), s.name().c_str(),
                  Num(static_cast<double>(r.hwm_session)).c_str(), hb(0).c_str(), hb(1).c_str(), hb(2).c_str(),
                  Num(r.burst_ms, 1).c_str(), Num(static_cast<double>(r.burst_bytes)).c_str(),
                  Num(static_cast<double>(r.burst_frames)).c_str());
    }
  for (const Size& s : sizes)
    std::printf("| %-8s | %-7s | %8s | %8s | %8s | %8s | %10s | %10s | %7s |\n", "baseline", s.name().c_str(),
                Num(static_cast<double>(plain[{"baseline", s.name()}].hwm_session)).c_str(), "n/a", "n/a", "n/a", "n/a",
                "n/a", "n/a");
  std::printf("| %-8s | %-7s | %8s | %8s | %8s | %8s | %10s | %10s | %7s |\n", "baseline", "median",
              Num(static_cast<double>(RunBaseline(plain, sizes))).c_str(), "n/a", "n/a", "n/a", "n/a", "n/a", "n/a");

  if (strace) {
    std::printf(
        "\nSystem calls per action at %s (strace -f, every call from the wait the action's bytes end to the "
        "wait the next ones end), the mean over its repetitions, and coldcalc's first in order:\n\n",
        sizes.front().name().c_str());
    std::printf("| %-20s | %8s | %8s | %8s | %-40s |\n", "action", "coldcalc", "dialog", "whiptail",
                "coldcalc's calls");
    std::printf("|%s|----------|----------|----------|%s|\n", std::string(22, '-').c_str(),
                std::string(42, '-').c_str());
    for (const std::string& action : kActions) {
      const auto c = calls("coldcalc", action), d = calls("dialog", action), w = calls("whiptail", action);
      if (c.first < 0 && d.first < 0 && w.first < 0) continue;
      std::printf("| %-20s | %8s | %8s | %8s | %-40s |\n", action.c_str(), Num(c.first, 1).c_str(),
                  Num(d.first, 1).c_str(), Num(w.first, 1).c_str(), c.second.c_str());
    }
  }

  // The budgets.
  std::printf("\nBudget:\n\n");
  auto verdict = [](bool known, bool met) { return !known ? "n/a" : met ? "met" : "MISSED"; };
  auto line = [&](const std::string& what, const std::string& figure, bool known, bool met) {
    std::printf("- %-68s %-44s %s\n", what.c_str(), figure.c_str(), verdict(known, met));
  };
  const Size& small = sizes.front();
  const Size& large = sizes.back();
  {
    // A value key paints and compares only the cells it changes: the same
    // few at every size.
    const Cost c = get("coldcalc", small, "value key"), d = get("dialog", small, "value key");
    for (const Size& s : sizes) {
      const Cost b = get("coldcalc", s, "value key");
      line("value key, " + s.name() + ": at most 4,000 instructions", Num(b.ir), b.ir >= 0, b.ir <= 4000);
      if (&s != &small)
        line("value key, " + s.name() + ": within 5% of " + small.name(),
             Num(b.ir) + " against " + Num(c.ir) + " (" + Ratio(b.ir, c.ir) + "x)", c.ir > 0 && b.ir >= 0,
             b.ir <= 1.05 * c.ir && b.ir >= c.ir / 1.05);
    }
    line("value key, " + small.name() + ": at most 1/8 of dialog's", Num(c.ir) + " against " + Num(d.ir / 8),
         c.ir >= 0 && d.ir >= 0, c.ir <= d.ir / 8);
  }
  // One wait, one read, one write.
  for (const std::string action : {"value key", "Tab"}) {
    const auto [n, names] = calls("coldcalc", action);
    line(action + ", " + sizes.front().name() + ": at most 3 system calls",
         n < 0 ? std::string("n/a") : Num(n, 1) + " (" + names + ")", n >= 0, n <= 3);
  }
  // Maximize and restore change nearly every cell: they are held to the
  // budget of a full redraw, not to the one of a change that stays put.
  // Ctrl+L and resize are priced against the plain floor.
  auto floored = [](const std::string& a) { return a.rfind("Ctrl+L", 0) == 0 || a == "resize"; };
  auto full = [&](const std::string& a) {
    return floored(a) || a.rfind("maximize", 0) == 0 || a.rfind("restore", 0) == 0;
  };
  for (const std::string& action : kActions) {
    if (full(action)) continue;
    const Cost a = get("coldcalc", small, action), b = get("coldcalc", large, action);
    line(action + ": " + large.name() + " within 1.5x of " + small.name(),
         Num(b.ir) + " against " + Num(a.ir) + " (" + Ratio(b.ir, a.ir) + "x)", a.ir > 0 && b.ir >= 0,
         b.ir <= 1.5 * a.ir);
  }
  // clang-format off
  const std::vector<std::pair<std::string, double>> halves = {{"Tab", 64000},           {"menu open", 81000},
                                                              {"menu close", 68000},    {"help box open", 177000},
                                                              {"help box close", 152000}, {"window move", 192000}};
  // clang-format on
  for (const auto& [action, before] : halves) {
    const Cost c = get("coldcalc", Size{80, 25}, action);
    line(action + ", 80x25: at most half of " + Num(before), Num(c.ir) + " against " + Num(before / 2), c.ir >= 0,
         c.ir <= before / 2);
  }
  // What a single action may cost at 80x25.
  // clang-format off
  const std::vector<std::pair<std::string, double>> caps = {
      {"value key leftward", 4000}, {"Tab", 4000}, {"unit switch", 8000}, {"menu open", 8000},
      {"help box open", 30000},     {"thumb drag", 6000}, {"thumb drag leftward", 6000}};
  // clang-format on
  for (const auto& [action, most] : caps) {
    const Cost c = get("coldcalc", Size{80, 25}, action);
    line(action + ", 80x25: at most " + Num(most) + " instructions", Num(c.ir), c.ir >= 0, c.ir <= most);
  }
  // Every action that changes part of the screen writes the fewest bytes
  // for the cells it changes, from the pen and cursor the last frame left.
  for (const std::string& action : kActions) {
    if (full(action)) continue;
    const Cost c = get("coldcalc", small, action);
    line(action + ", " + small.name() + ": bytes at most the fewest", Num(c.bytes, 1) + " against " + Num(c.fewest, 1),
         c.fewest > 0, c.bytes <= c.fewest + 0.05);
  }
  // The bytes each action wrote at 80x25, and the peak memory at each size,
  // when the form's layout was first worked out once and kept: no action may
  // write more, and the program may not grow.
  const std::vector<std::pair<std::string, double>> bytes_then = {
      {"value key", 34.1},     {"PgDn", 46.5},        {"unit switch", 77.5},     {"Tab", 57.8},
      {"menu open", 170.0},    {"menu close", 110.0}, {"help box open", 1072.0}, {"help box close", 921.0},
      {"window move", 1746.2}, {"maximize", 2926.0},  {"restore", 4210.0},       {"thumb drag", 15.8},
      {"Ctrl+L", 4608.0},      {"resize", 4608.0}};
  for (const auto& [action, then] : bytes_then) {
    const Cost c = get("coldcalc", Size{80, 25}, action);
    line(action + ", 80x25: bytes at most " + Num(then, 1), Num(c.bytes, 1), c.bytes >= 0, c.bytes <= then + 0.05);
  }
  // Peak memory above the baseline's in the same run: the libraries, the
  // locale data, the loader and the kernel of the machine are in both. Each
  // is what coldcalc took above it in a run (464, 496, 552 and 872 KiB) and
  // 64 KiB more, rounded up to 16: more than two runs on one machine have
  // differed by, less than half of a screen's cells at 400x120.
  // The baseline does not depend on the screen's size: each size's session
  // of it is one more sample of the same figure, and their median is the
  // run's baseline (a single sample has been seen to come out 64 KiB low).
  const long base = RunBaseline(plain, sizes);
  const std::vector<std::pair<std::string, long>> above_baseline = {
      {"80x25", 528}, {"132x43", 560}, {"200x60", 624}, {"400x120", 936}};
  for (const auto& [size, most] : above_baseline) {
    const Result& c = plain[{"coldcalc", size}];
    if (c.hwm_session <= 0 && base <= 0) continue;
    line("peak memory, " + size + ": at most " + Num(static_cast<double>(most)) + " KiB above the baseline",
         Num(static_cast<double>(c.hwm_session)) + " against " + Num(static_cast<double>(base)) + " (" +
             Num(static_cast<double>(c.hwm_session - base)) + " above) KiB",
         c.hwm_session > 0 && base > 0, c.hwm_session - base <= most);
  }
  for (const Size& s : sizes) {
    const Cost c = get("coldcalc", s, "Tab"), w = get("whiptail", s, "Tab");
    line("Tab, " + s.name() + ": under whiptail's", Num(c.ir) + " against " + Num(w.ir), c.ir >= 0 && w.ir >= 0,
         c.ir < w.ir);
  }
  for (const std::string& action : kActions) {
    if (!full(action)) continue;
    for (const Size& s : sizes) {
      const Cost c = get("coldcalc", s, action);
      const double per = c.ir < 0 ? -1 : c.ir / static_cast<double>(s.cells());
      line(action + ", " + s.name() + ": at most 60 instructions per cell", Num(per, 1), per >= 0, per <= 60);
      line(action + ", " + s.name() + ": bytes within 1.05x of the " + (floored(action) ? "plain floor" : "fewest"),
           Num(c.bytes) + " against " + Num(c.fewest) + " (" + Ratio(c.bytes, c.fewest) + "x)", c.fewest > 0,
           c.bytes <= 1.05 * c.fewest);
    }
  }
  for (const Size& s : sizes) {
    const Result& c = plain[{"coldcalc", s.name()}];
    const Result& d = plain[{"dialog", s.name()}];
    line("peak memory, " + s.name() + ": at most dialog's in the same session",
         Num(static_cast<double>(c.hwm_session)) + " against " + Num(static_cast<double>(d.hwm_session)) + " KiB",
         c.hwm_session > 0 && d.hwm_session > 0, c.hwm_session <= d.hwm_session);
    const bool flat = c.hwm_bursts.size() == static_cast<std::size_t>(kBursts) &&
                      c.hwm_bursts.front() == c.hwm_bursts.back();
    line("peak memory, " + s.name() + ": flat across bursts",
         c.hwm_bursts.empty() ? std::string("n/a")
                              : Num(static_cast<double>(c.hwm_bursts.front())) + " after the first, " +
                                    Num(static_cast<double>(c.hwm_bursts.back())) + " after the last KiB",
         c.hwm_bursts.size() == static_cast<std::size_t>(kBursts), flat);
  }

  if (callgrind && profile) {
    std::printf(
        "\nWhere coldcalc's instructions go: per action, the functions that executed the most of them "
        "(each function's own, not what it called), mean per action:\n");
    std::vector<Size> ends = {sizes.front()};
    if (sizes.size() > 1) ends.push_back(sizes.back());
    for (const std::string& action : kActions) {
      for (const Size& s : ends) {
        const Result& r = cg[{"coldcalc", s.name()}];
        const auto it = r.actions.find(action);
        if (it == r.actions.end() || it->second.ir_reps == 0) continue;
        const Figure& f = it->second;
        std::vector<std::pair<long long, std::string>> top;
        for (const auto& [fn, ir] : f.by_function) top.emplace_back(ir, fn);
        std::sort(top.rbegin(), top.rend());
        const double total = static_cast<double>(f.ir) / f.ir_reps;
        std::printf("\n%s, %s: %s\n", action.c_str(), s.name().c_str(), Num(total).c_str());
        double shown = 0;
        for (std::size_t i = 0; i < top.size() && i < 5; ++i) {
          const double per = static_cast<double>(top[i].first) / f.ir_reps;
          shown += per;
          std::printf("  %10s  %4.1f %%  %s\n", Num(per).c_str(), total > 0 ? 100 * per / total : 0.0,
                      top[i].second.c_str());
        }
        std::printf("  %10s  %4.1f %%  the rest\n", Num(total - shown).c_str(),
                    total > 0 ? 100 * (total - shown) / total : 0.0);
      }
    }
  }

  std::printf("\n");
  long long overhead = -1;
  for (const Program& p : programs)
    for (const Size& s : sizes) {
      const Result& a = plain[{p.name, s.name()}];
      const Result& b = cg[{p.name, s.name()}];
      if (!a.note.empty()) std::printf("%s %s: %s\n", p.name.c_str(), s.name().c_str(), a.note.c_str());
      if (!b.note.empty()) std::printf("%s %s under callgrind: %s\n", p.name.c_str(), s.name().c_str(), b.note.c_str());
      if (s.name() == sizes.front().name() && !sc[p.name].note.empty())
        std::printf("%s %s under strace: %s\n", p.name.c_str(), s.name().c_str(), sc[p.name].note.c_str());
      if (b.dump_overhead_ir >= 0) overhead = std::max(overhead, b.dump_overhead_ir);
    }
  if (callgrind) std::printf("A dump right after a dump counted at most %lld instructions in any session.\n", overhead);
  std::printf(
      "Whole run: %.0f s: %zu sessions without tools at once (%.0f s), then %zu under callgrind and strace "
      "at once.\n",
      seconds, jobs.size(), plain_seconds, tooled.size());
  if (keep_dumps) {
    std::printf("The callgrind dumps and strace logs are in %s\n", TempDir().c_str());
  } else {
    std::error_code ignored;
    std::filesystem::remove_all(TempDir(), ignored);
  }
  return 0;
}
