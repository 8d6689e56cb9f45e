// peer_bench: drives coldcalc and a peer program (dialog's range box) in a
// pseudo-terminal of 80x25 through the same scripted session and prints the
// figures side by side. Not a test: bench/run.sh builds and runs it.
//
//   peer_bench [--coldcalc PATH] [--dialog PATH] [--no-callgrind] [--no-strace]
//
// What is measured, per program:
//   first frame      bytes written from the start until the output goes
//                    quiet for kQuiet, and the time to the last of those
//                    bytes (the quiet wait itself not counted);
//   per keystroke    kSteps value-changing keys (Right on the speed bar,
//                    Down in the range box), each sent after the output settled:
//                    the bytes each one drew, next to the fewest bytes that
//                    could have updated the cells that changed, worked out
//                    on a libvterm model of the screen;
//   lone Esc         from writing one ESC byte to the program's answer: its
//                    first output afterwards, and its exit;
//   instructions     valgrind --tool=callgrind, total Ir of a run with
//                    kCallgrindKeys keys minus that of a run without them,
//                    over kCallgrindKeys;
//   peak memory      VmHWM of the program's own image just before it ends
//                    (/proc/PID/status), and ru_maxrss from the wait, which
//                    also counts the forked launcher;
//   burst            10,000 keys written at once: the time from the first
//                    byte written until the output goes quiet (the last
//                    byte), the bytes it drew, and the frames: runs of the
//                    program's write calls between its reads and waits for
//                    input, counted with strace in a run of its own (burst
//                    run minus a run without the burst).
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "pty_session.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kCols = 80, kRows = 25;
constexpr milliseconds kQuiet{100};          // output this long quiet: the frame is complete
constexpr milliseconds kSlowQuiet{1500};     // the same under valgrind or strace
constexpr int kSteps = 20;                   // value-changing keys measured one by one
constexpr int kCallgrindKeys = 40;           // keys for the instruction count
constexpr int kBurstKeys = 10000;
constexpr const char* kExecVar = "PEER_BENCH_EXEC";  // the launcher's argv, fields split by \x1f

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---------------------------------------------------------------------------
// Launching: PtySession starts a path without arguments, so the benchmark
// starts itself, and the copy execs the command line kept in kExecVar.

[[noreturn]] void ExecFromEnvironment(const char* packed) {
  std::vector<std::string> args;
  std::string field;
  for (const char* p = packed; *p; ++p) {
    if (*p == '\x1f') {
      args.push_back(field);
      field.clear();
    } else {
      field += *p;
    }
  }
  args.push_back(field);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::unsetenv(kExecVar);
  ::execvp(argv[0], argv.data());
  std::perror(argv[0]);
  ::_exit(127);
}

// A program on the pty, with every byte it writes kept with its arrival time.
class Run {
 public:
  bool start(const std::vector<std::string>& argv) {
    std::string packed;
    for (const std::string& a : argv) {
      if (!packed.empty()) packed += '\x1f';
      packed += a;
    }
    ::setenv(kExecVar, packed.c_str(), 1);
    started_ = Clock::now();
    const bool ok = pty_.start("/proc/self/exe", kCols, kRows);
    ::unsetenv(kExecVar);
    return ok;
  }

  Clock::time_point started() const { return started_; }
  const std::string& output() const { return out_; }
  Clock::time_point lastByte() const { return last_; }

  // Reads what arrives until `until`; true when something did.
  bool pump(Clock::time_point until) {
    bool got = false;
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
      pollfd p{pty_.master(), POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, std::min<long long>(left, 50))));
      if (r > 0) {
        char buf[65536];
        const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
        if (n > 0) {
          out_.append(buf, static_cast<std::size_t>(n));
          last_ = Clock::now();
          got = true;
          continue;
        }
        if (n < 0 && errno == EAGAIN) continue;
        return got;  // EIO: the program has gone
      }
      if (Clock::now() >= until) return got;
    }
  }

  // Reads until the output has been quiet for `quiet` (or `limit` passed);
  // the time of the last byte read.
  Clock::time_point settle(milliseconds quiet, milliseconds limit = milliseconds(60000)) {
    const auto end = Clock::now() + limit;
    for (;;) {
      const auto now = Clock::now();
      if (now >= end) break;
      if (!pump(std::min(end, now + quiet))) break;
    }
    return last_;
  }

  // Writes all of `bytes`, reading the output meanwhile so that neither side
  // blocks the other.
  void type(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(pty_.master(), bytes.data(), bytes.size());
      if (n > 0) {
        bytes.remove_prefix(static_cast<std::size_t>(n));
      } else {
        pump(Clock::now() + milliseconds(1));
      }
    }
  }

  // The program's own peak resident set so far, in KiB; -1 if unknown.
  long highWaterKb() const {
    std::ifstream in("/proc/" + std::to_string(pty_.pid()) + "/status");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
  }

  // Waits for the exit, reading meanwhile; the time it was seen, with the
  // child's resource usage taken before it is reaped.
  std::optional<Clock::time_point> waitExit(milliseconds limit, rusage* usage) {
    const auto end = Clock::now() + limit;
    for (;;) {
      siginfo_t info{};
      rusage ru{};
      // waitid with WNOWAIT leaves the child for PtySession to reap; the raw
      // call is the one that also gives the rusage.
      const long r = ::syscall(SYS_waitid, P_PID, pty_.pid(), &info, WEXITED | WNOHANG | WNOWAIT, &ru);
      if (r == 0 && info.si_pid == pty_.pid()) {
        const auto seen = Clock::now();
        if (usage) *usage = ru;
        pty_.running();  // reaps
        pump(Clock::now() + milliseconds(20));
        return seen;
      }
      if (Clock::now() >= end) return std::nullopt;
      pump(std::min(end, Clock::now() + milliseconds(2)));
    }
  }

 private:
  PtySession pty_;
  std::string out_;
  Clock::time_point started_{}, last_{};
};

// ---------------------------------------------------------------------------
// The screen model and the fewest bytes an update could take.

struct Cell {
  std::uint32_t ch = ' ';
  VTermScreenCellAttrs attrs{};
  VTermColor fg{}, bg{};
};

bool SameLook(const Cell& a, const Cell& b) {
  return a.attrs.bold == b.attrs.bold && a.attrs.underline == b.attrs.underline &&
         a.attrs.italic == b.attrs.italic && a.attrs.blink == b.attrs.blink &&
         a.attrs.reverse == b.attrs.reverse && a.attrs.strike == b.attrs.strike &&
         vterm_color_is_equal(&a.fg, &b.fg) && vterm_color_is_equal(&a.bg, &b.bg);
}
bool operator==(const Cell& a, const Cell& b) { return a.ch == b.ch && SameLook(a, b); }

class Model {
 public:
  Model() : vt_(vterm_new(kRows, kCols)) {
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
  }
  ~Model() { vterm_free(vt_); }
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

  std::vector<Cell> cells() const {
    std::vector<Cell> grid(static_cast<std::size_t>(kCols * kRows));
    for (int y = 0; y < kRows; ++y) {
      for (int x = 0; x < kCols; ++x) {
        VTermScreenCell c{};
        vterm_screen_get_cell(screen_, VTermPos{y, x}, &c);
        Cell& g = grid[static_cast<std::size_t>(y * kCols + x)];
        g.ch = c.chars[0] ? c.chars[0] : ' ';
        g.attrs = c.attrs;
        g.attrs.font = 0;
        g.attrs.dwl = 0;
        g.attrs.dhl = 0;
        g.fg = c.fg;
        g.bg = c.bg;
      }
    }
    return grid;
  }

 private:
  VTerm* vt_;
  VTermScreen* screen_;
};

std::size_t Utf8Length(std::uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

std::size_t Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : 3; }

// The parameter text of a colour: "3N"/"9N", "38;5;N", "38;2;R;G;B" or the
// default "39" (background: 4x, 10x, 48, 49).
std::size_t ColourLength(const VTermColor& c) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return 2;
  if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx < 8 ? 2 : c.indexed.idx < 16 ? (c.indexed.idx < 10 ? 2 : 3) : 5 + Digits(c.indexed.idx);
  return 5 + Digits(c.rgb.red) + Digits(c.rgb.green) + Digits(c.rgb.blue) + 2;
}

std::size_t AttrCount(const VTermScreenCellAttrs& a) {
  return a.bold + (a.underline != 0) + a.italic + a.blink + a.reverse + a.strike;
}

// The shortest SGR that takes the pen from `from` (null: unknown) to `to`.
std::size_t SgrLength(const Cell* from, const Cell& to) {
  if (from && SameLook(*from, to)) return 0;
  auto params = [](std::vector<std::size_t> lengths) {
    std::size_t n = 3;  // ESC [ ... m
    for (std::size_t i = 0; i < lengths.size(); ++i) n += lengths[i] + (i ? 1 : 0);
    return n;
  };
  if (!from) {
    // Unknown pen: reset and set, e.g. "\x1b[0;30;47m".
    std::vector<std::size_t> l{1};
    for (std::size_t i = 0; i < AttrCount(to.attrs); ++i) l.push_back(1);
    if (!VTERM_COLOR_IS_DEFAULT_FG(&to.fg)) l.push_back(ColourLength(to.fg));
    if (!VTERM_COLOR_IS_DEFAULT_BG(&to.bg)) l.push_back(ColourLength(to.bg));
    return params(l);
  }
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
  if (!vterm_color_is_equal(&from->fg, &to.fg)) l.push_back(ColourLength(to.fg));
  if (!vterm_color_is_equal(&from->bg, &to.bg)) l.push_back(ColourLength(to.bg));
  std::vector<std::size_t> reset{1};
  for (std::size_t i = 0; i < AttrCount(b); ++i) reset.push_back(1);
  if (!VTERM_COLOR_IS_DEFAULT_FG(&to.fg)) reset.push_back(ColourLength(to.fg));
  if (!VTERM_COLOR_IS_DEFAULT_BG(&to.bg)) reset.push_back(ColourLength(to.bg));
  return std::min(params(l), params(reset));
}

// CUP to (x, y), 0-based: "\x1b[R;CH", or "\x1b[RH" for column 1.
std::size_t MoveLength(int x, int y) { return 3 + Digits(y + 1) + (x == 0 ? 0 : 1 + Digits(x + 1)); }

// The fewest bytes that turn `before` into `after`, as a careful writer
// would send them: the changed cells in reading order, each run reached by
// one cursor move or by rewriting the few unchanged cells in between when
// that is shorter, and a colour change only where the colours change. The
// cursor and the pen are taken as unknown at the start, as after any other
// program output; cursor visibility and shape are not counted.
std::size_t FewestBytes(const std::vector<Cell>& before, const std::vector<Cell>& after) {
  std::size_t total = 0;
  const Cell* pen = nullptr;
  int cx = -1, cy = -1;  // where the cursor is; cx -1 while unknown
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      const std::size_t i = static_cast<std::size_t>(y * kCols + x);
      if (before[i] == after[i]) continue;
      if (cy == y && cx >= 0 && cx < x) {
        std::size_t gap = 0;
        const Cell* gap_pen = pen;
        for (int gx = cx; gx < x; ++gx) {
          const Cell& c = after[static_cast<std::size_t>(y * kCols + gx)];
          gap += SgrLength(gap_pen, c) + Utf8Length(c.ch);
          gap_pen = &c;
        }
        gap += SgrLength(gap_pen, after[i]);
        const std::size_t move = MoveLength(x, y) + SgrLength(pen, after[i]);
        if (gap < move) {
          total += gap;
          pen = &after[i];
          cx = x;
        }
      }
      if (cy != y || cx != x) total += MoveLength(x, y);
      total += SgrLength(pen, after[i]) + Utf8Length(after[i].ch);
      pen = &after[i];
      cx = x + 1 < kCols ? x + 1 : -1;
      cy = y;
    }
  }
  return total;
}

int ChangedCells(const std::vector<Cell>& before, const std::vector<Cell>& after) {
  int n = 0;
  for (std::size_t i = 0; i < before.size(); ++i) n += before[i] == after[i] ? 0 : 1;
  return n;
}

std::string RowText(const std::vector<Cell>& grid, int y) {
  std::string s;
  for (int x = 0; x < kCols; ++x) {
    const std::uint32_t c = grid[static_cast<std::size_t>(y * kCols + x)].ch;
    s += c < 0x80 ? static_cast<char>(c) : '#';
  }
  return s;
}

// ---------------------------------------------------------------------------
// The programs and their keys.

struct Keys {
  std::string right, left, up, down, home, end, pgup, pgdn;
};

// Cursor keys as the terminal sends them: SS3 forms once the program has
// turned on application cursor keys, CSI forms otherwise.
Keys KeysFor(const std::string& output) {
  const std::size_t on = output.rfind("\x1b[?1h"), off = output.rfind("\x1b[?1l");
  const bool application = on != std::string::npos && (off == std::string::npos || off < on);
  if (application)
    return {"\x1bOC", "\x1bOD", "\x1bOA", "\x1bOB", "\x1bOH", "\x1bOF", "\x1b[5~", "\x1b[6~"};
  return {"\x1b[C", "\x1b[D", "\x1b[A", "\x1b[B", "\x1b[H", "\x1b[F", "\x1b[5~", "\x1b[6~"};
}

struct Program {
  std::string name;
  std::vector<std::string> argv;
  // Keys that put the focus on the value that `up` and `down` change.
  std::string focus;
  // Whether the mixed burst applies (keys that move the focus and the units).
  bool mixed_burst = false;
  // The keys that raise and lower the value by one step.
  std::string Keys::*up = &Keys::right;
  std::string Keys::*down = &Keys::left;
};

struct Figures {
  std::size_t first_bytes = 0;
  double first_ms = 0;
  std::vector<std::size_t> step_bytes, step_fewest;
  std::vector<int> step_cells;
  double esc_answer_ms = -1, esc_exit_ms = -1;
  long hwm_kb = -1, maxrss_kb = -1;
  double burst_ms = 0, mixed_ms = -1;
  std::size_t burst_bytes = 0, mixed_bytes = 0;
  long burst_writes = -1, mixed_writes = -1;
  double instructions_per_key = -1;
  long long ir_idle = -1, ir_keys = -1;
  std::string last_row_check;
  bool exited = false;
};

// Up and down in turn, the last one up instead: the value ends two steps
// up, so the final screen differs from the one before the burst.
std::string AlternatingBurst(const Program& p, const Keys& k) {
  std::string s;
  for (int i = 0; i < kBurstKeys; ++i) s += i % 2 == 0 || i + 1 == kBurstKeys ? k.*p.up : k.*p.down;
  return s;
}

// Keys that move the focus, step the bars and switch the units, but never
// leave the form (no Enter, Esc, Space or Alt chords).
std::string MixedBurst(const Keys& k) {
  std::minstd_rand rng(20261222);
  const std::string* keys[] = {&k.right, &k.left, &k.up, &k.down, &k.home, &k.end, &k.pgup, &k.pgdn};
  std::string s;
  for (int i = 0; i < kBurstKeys; ++i) {
    const auto r = rng() % 10;
    s += r == 0 ? std::string("\t") : *keys[r % 8];
  }
  return s;
}

// The main session: first frame, value steps, the bursts, the lone Esc.
Figures Session(const Program& p) {
  Figures f;
  Run run;
  Model model;
  if (!run.start(p.argv)) {
    std::fprintf(stderr, "%s: cannot start\n", p.name.c_str());
    return f;
  }
  const auto first = run.settle(kQuiet);
  f.first_bytes = run.output().size();
  f.first_ms = Ms(first - run.started());
  model.feed(run.output());
  const Keys keys = KeysFor(run.output());

  if (!p.focus.empty()) {
    const std::size_t mark = run.output().size();
    run.type(p.focus);
    run.settle(kQuiet);
    model.feed(std::string_view(run.output()).substr(mark));
  }
  std::vector<Cell> before = model.cells();
  for (int i = 0; i < kSteps; ++i) {
    const std::size_t mark = run.output().size();
    run.type(keys.*p.up);
    run.settle(kQuiet);
    model.feed(std::string_view(run.output()).substr(mark));
    std::vector<Cell> after = model.cells();
    f.step_bytes.push_back(run.output().size() - mark);
    f.step_fewest.push_back(FewestBytes(before, after));
    f.step_cells.push_back(ChangedCells(before, after));
    before = std::move(after);
  }
  for (int y = 0; y < kRows; ++y) {
    const std::string row = RowText(before, y);
    if (row.find("MPH") != std::string::npos || row.find("25") != std::string::npos) {
      f.last_row_check = row;
      break;
    }
  }

  // The bursts: written whole, timed to the last byte of the answer.
  auto burst = [&](const std::string& bytes, double& ms, std::size_t& out_bytes) {
    const std::size_t mark = run.output().size();
    const auto t0 = Clock::now();
    run.type(bytes);
    const auto last = run.settle(std::chrono::milliseconds(300));
    out_bytes = run.output().size() - mark;
    ms = out_bytes == 0 ? 0 : Ms(last - t0);
    model.feed(std::string_view(run.output()).substr(mark));
  };
  burst(AlternatingBurst(p, keys), f.burst_ms, f.burst_bytes);
  if (p.mixed_burst) burst(MixedBurst(keys), f.mixed_ms, f.mixed_bytes);

  f.hwm_kb = run.highWaterKb();
  const std::size_t mark = run.output().size();
  const auto esc_sent = Clock::now();
  run.type("\x1b");
  rusage ru{};
  // The first byte of the answer: poll in small steps so that its time is close.
  const auto limit = esc_sent + std::chrono::seconds(5);
  std::optional<Clock::time_point> answer;
  while (Clock::now() < limit && run.output().size() == mark) {
    if (run.pump(Clock::now() + milliseconds(1))) answer = run.lastByte();
  }
  // pump() stamps the last byte of what it read; the first read is close
  // enough, as the answer comes in one write.
  if (answer) f.esc_answer_ms = Ms(*answer - esc_sent);
  if (const auto gone = run.waitExit(std::chrono::seconds(5), &ru)) {
    f.esc_exit_ms = Ms(*gone - esc_sent);
    f.maxrss_kb = ru.ru_maxrss;
    f.exited = true;
  }
  return f;
}

// ---------------------------------------------------------------------------
// Runs under valgrind and strace.

bool Have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

std::string TempPath(const std::string& what) {
  static const std::string dir = [] {
    char templ[] = "/tmp/peer_bench.XXXXXX";
    const char* d = ::mkdtemp(templ);
    return std::string(d ? d : "/tmp");
  }();
  return dir + "/" + what;
}

// One run of `argv` (a wrapper around the program): start, settle, `keys`
// one at a time (each settled) or all at once, then Esc and the exit.
bool ToolRun(const std::vector<std::string>& argv, const Program& p, int steps, const std::string& burst) {
  Run run;
  if (!run.start(argv)) return false;
  run.settle(kSlowQuiet);
  const Keys keys = KeysFor(run.output());
  if (!p.focus.empty()) {
    run.type(p.focus);
    run.settle(kSlowQuiet);
  }
  for (int i = 0; i < steps; ++i) {
    run.type(keys.*p.up);
    run.settle(milliseconds(400));
  }
  if (!burst.empty()) {
    run.type(burst == "alternate" ? AlternatingBurst(p, keys) : burst);
    run.settle(kSlowQuiet, std::chrono::seconds(120));
  }
  run.type("\x1b");
  return run.waitExit(std::chrono::seconds(60), nullptr).has_value();
}

long long CallgrindTotal(const std::string& file) {
  std::ifstream in(file);
  std::string line;
  long long total = -1;
  while (std::getline(in, line)) {
    if (line.rfind("summary:", 0) == 0 || line.rfind("totals:", 0) == 0) total = std::atoll(line.c_str() + line.find(':') + 1);
  }
  return total;
}

void Instructions(const Program& p, Figures& f) {
  auto wrapped = [&](const std::string& out) {
    std::vector<std::string> a{"valgrind", "--tool=callgrind", "--quiet", "--callgrind-out-file=" + out};
    a.insert(a.end(), p.argv.begin(), p.argv.end());
    return a;
  };
  const std::string idle = TempPath(p.name + ".idle.cg"), keyed = TempPath(p.name + ".keys.cg");
  if (!ToolRun(wrapped(idle), p, 0, "") || !ToolRun(wrapped(keyed), p, kCallgrindKeys, "")) return;
  f.ir_idle = CallgrindTotal(idle);
  f.ir_keys = CallgrindTotal(keyed);
  if (f.ir_idle > 0 && f.ir_keys > 0)
    f.instructions_per_key = static_cast<double>(f.ir_keys - f.ir_idle) / kCallgrindKeys;
}

// Frames in an strace log: runs of write calls with no read or wait for
// input in between (a program that writes a frame in several calls, as
// curses programs do, still counts once per frame).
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

void Frames(const Program& p, Figures& f) {
  auto wrapped = [&](const std::string& out) {
    std::vector<std::string> a{"strace", "-f", "-qq", "-e",
                                 "trace=read,write,writev,poll,ppoll,select,pselect6,epoll_wait,epoll_pwait", "-o", out};
    a.insert(a.end(), p.argv.begin(), p.argv.end());
    return a;
  };
  const std::string base = TempPath(p.name + ".base.st"), alt = TempPath(p.name + ".alt.st"),
                    mix = TempPath(p.name + ".mix.st");
  if (!ToolRun(wrapped(base), p, 0, "")) return;
  const long none = CountFrames(base);
  if (ToolRun(wrapped(alt), p, 0, "alternate")) f.burst_writes = CountFrames(alt) - none;
  if (p.mixed_burst) {
    // The mixed keys depend on the key forms; coldcalc uses CSI forms.
    const Keys keys = KeysFor("");
    if (ToolRun(wrapped(mix), p, 0, MixedBurst(keys))) f.mixed_writes = CountFrames(mix) - none;
  }
}

// ---------------------------------------------------------------------------
// The table.

double Mean(const std::vector<std::size_t>& v) {
  if (v.empty()) return 0;
  double s = 0;
  for (std::size_t x : v) s += static_cast<double>(x);
  return s / static_cast<double>(v.size());
}

std::string Fixed(double v, int decimals) {
  if (v < 0) return "n/a";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

void Row(const char* what, const std::string& a, const std::string& b) {
  std::printf("| %-52s | %18s | %18s |\n", what, a.c_str(), b.c_str());
}

void Table(const Program& pa, const Figures& a, const Program& pb, const Figures& b) {
  std::printf("| %-52s | %18s | %18s |\n", "80x25, scripted session", pa.name.c_str(), pb.name.c_str());
  std::printf("|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(20, '-').c_str(),
              std::string(20, '-').c_str());
  auto both = [&](const char* what, auto get) { Row(what, get(a), get(b)); };
  both("first frame: bytes", [](const Figures& f) { return std::to_string(f.first_bytes); });
  both("first frame: ms from start (100 ms quiet not counted)", [](const Figures& f) { return Fixed(f.first_ms, 1); });
  both("value key: bytes written (mean of 20 keys)", [](const Figures& f) { return Fixed(Mean(f.step_bytes), 1); });
  both("value key: fewest bytes for the changed cells", [](const Figures& f) { return Fixed(Mean(f.step_fewest), 1); });
  both("value key: ratio written / fewest", [](const Figures& f) {
    const double m = Mean(f.step_fewest);
    return m > 0 ? Fixed(Mean(f.step_bytes) / m, 2) : std::string("n/a");
  });
  both("value key: cells changed (mean)", [](const Figures& f) {
    double s = 0;
    for (int c : f.step_cells) s += c;
    return Fixed(f.step_cells.empty() ? -1 : s / static_cast<double>(f.step_cells.size()), 1);
  });
  both("value key: instructions (callgrind, 40 keys)", [](const Figures& f) { return Fixed(f.instructions_per_key, 0); });
  both("lone Esc: ms to the first output", [](const Figures& f) { return Fixed(f.esc_answer_ms, 1); });
  both("lone Esc: ms to the exit", [](const Figures& f) { return Fixed(f.esc_exit_ms, 1); });
  both("peak memory: VmHWM of the program, KiB", [](const Figures& f) { return f.hwm_kb < 0 ? std::string("n/a") : std::to_string(f.hwm_kb); });
  both("peak memory: ru_maxrss incl. launcher, KiB", [](const Figures& f) { return f.maxrss_kb < 0 ? std::string("n/a") : std::to_string(f.maxrss_kb); });
  both("10,000 up/down keys at once: ms until final", [](const Figures& f) { return Fixed(f.burst_ms, 1); });
  both("10,000 up/down keys at once: bytes", [](const Figures& f) { return std::to_string(f.burst_bytes); });
  both("10,000 up/down keys at once: frames (write runs)", [](const Figures& f) { return f.burst_writes < 0 ? std::string("n/a") : std::to_string(f.burst_writes); });
  both("10,000 mixed keys at once: ms until final", [](const Figures& f) { return Fixed(f.mixed_ms, 1); });
  both("10,000 mixed keys at once: bytes", [](const Figures& f) { return f.mixed_ms < 0 ? std::string("n/a") : std::to_string(f.mixed_bytes); });
  both("10,000 mixed keys at once: frames (write runs)", [](const Figures& f) { return f.mixed_writes < 0 ? std::string("n/a") : std::to_string(f.mixed_writes); });
}

void Details(const Program& p, const Figures& f) {
  std::printf("\n%s: per-key bytes written:", p.name.c_str());
  for (std::size_t x : f.step_bytes) std::printf(" %zu", x);
  std::printf("\n%s: per-key fewest bytes: ", p.name.c_str());
  for (std::size_t x : f.step_fewest) std::printf(" %zu", x);
  std::printf("\n%s: callgrind Ir without keys %lld, with %d keys %lld\n", p.name.c_str(), f.ir_idle, kCallgrindKeys,
              f.ir_keys);
  std::printf("%s: after the value keys: [%s]\n", p.name.c_str(), f.last_row_check.c_str());
  if (!f.exited) std::printf("%s: did NOT exit after the lone Esc\n", p.name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* packed = std::getenv(kExecVar)) ExecFromEnvironment(packed);

  std::string coldcalc_path = COLDCALC_PATH, dialog_path = "dialog";
  bool callgrind = true, strace = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    if (a == "--coldcalc" && i + 1 < argc) {
      coldcalc_path = argv[++i];
    } else if (a == "--dialog" && i + 1 < argc) {
      dialog_path = argv[++i];
    } else if (a == "--no-callgrind") {
      callgrind = false;
    } else if (a == "--no-strace") {
      strace = false;
    } else {
      std::fprintf(stderr, "usage: peer_bench [--coldcalc PATH] [--dialog PATH] [--no-callgrind] [--no-strace]\n");
      return 2;
    }
  }
  ::signal(SIGPIPE, SIG_IGN);
  // Both programs see the same terminal: TERM is set by the pty session, the
  // locale here (dialog draws its lines by locale; coldcalc ignores it).
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::unsetenv("ESCDELAY");
  ::unsetenv("DIALOGRC");

  // coldcalc starts with the focus on the speed units; two Tabs reach the
  // speed bar. The range box has the focus on its value from the start.
  const Program cold{"coldcalc", {coldcalc_path}, "\t\t", true};
  // In the range box Down raises the value and Up lowers it (Right and Left
  // move between the value and the buttons).
  const Program peer{"dialog", {dialog_path, "--rangebox", "Wind speed", "8", "60", "5", "50", "5"}, "", false,
                     &Keys::down, &Keys::up};

  Figures fc = Session(cold);
  Figures fd = Session(peer);
  if (callgrind && Have("valgrind")) {
    Instructions(cold, fc);
    Instructions(peer, fd);
  } else {
    std::fprintf(stderr, "peer_bench: no valgrind; instructions not counted\n");
  }
  if (strace && Have("strace")) {
    Frames(cold, fc);
    Frames(peer, fd);
  } else {
    std::fprintf(stderr, "peer_bench: no strace; frames not counted\n");
  }
  Table(cold, fc, peer, fd);
  Details(cold, fc);
  Details(peer, fd);
  if (callgrind || strace) std::printf("\ncallgrind and strace logs: %s\n", TempPath("").c_str());
  return 0;
}
