// SPDX-License-Identifier: MIT
// The output writer. Walks the screen row by row and writes the changed
// cells in runs, keeping track of where the cursor stands, which colours (or
// monochrome attributes) are in force and, on a 7-bit terminal, which
// character set, from one frame to the next while the terminal's state is
// known, so that it sends a cursor move, a colour change or a set switch
// only where needed. Every choice between ways of getting somewhere is made
// by adding up lengths; bytes are built only for the way chosen.
#include "forms/render.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "forms/cp437.h"
#include "render_bytes.h"
#include "render_damage.h"
#include "render_sink.h"

namespace forms {
namespace {

// Moves the cursor from (cx, cy), where it is known to be when `known`, to
// (x, y), another cell, the shortest way (AppendCursorMove()); returns the
// end of the bytes, at most 2 * kMaxMoveBytes.
char* WriteCursorMove(char* p, bool known, int cx, int cy, int x, int y) {
  // Relative moves only from a known cell (not past the last column), a
  // carriage return from a known row, and either only when shorter than the
  // absolute move.
  enum class Way { kCup, kRelative, kCarriageReturn } way = Way::kCup;
  std::size_t best = CupCost(x, y);
  const int dx = x - cx, dy = y - cy;
  if (known && cy >= 0) {
    if (cx >= 0) {
      const std::size_t vertical = dy == 0 ? 0 : RelativeMoveCost(dy > 0 ? dy : -dy);
      const std::size_t horizontal = dx == 0 ? 0 : dx < 0 ? BackCost(-dx) : RelativeMoveCost(dx);
      if (vertical + horizontal < best) {
        best = vertical + horizontal;
        way = Way::kRelative;
      }
    }
    if (1 + FeedCost(dy) + (x == 0 ? 0 : RelativeMoveCost(x)) < best) way = Way::kCarriageReturn;
  }
  switch (way) {
    case Way::kCup: p = WriteCup(p, x, y); break;
    case Way::kRelative:
      if (dy != 0) p = WriteRelativeMove(p, dy > 0 ? dy : -dy, dy > 0 ? 'B' : 'A');
      if (dx < 0) p = WriteBack(p, -dx);
      else if (dx > 0) p = WriteRelativeMove(p, dx, 'C');
      break;
    case Way::kCarriageReturn:
      *p++ = '\r';
      p = WriteFeed(p, dy);
      if (x > 0) p = WriteRelativeMove(p, x, 'C');
      break;
  }
  return p;
}

// What runs for each run of changed cells (FirstChange(), reach() and
// cells()) is asked to be inlined into row(): left to itself, the compiler
// decides differently as the code around it changes, and a frame of short
// runs costs a fifth more instructions when it keeps them apart. kConsole
// (with kColour only) writes for the Linux console's rules: its pen holds
// the background the console shows, and a bright foreground's bold is
// turned off before a dark one.
template <bool kUtf8, bool kColour, bool kConsole>
class Writer {
  static_assert(kColour || !kConsole);

 public:
  // With `full`, every cell is written.
  Writer(std::string& out, TerminalState& terminal, int cols, bool full, std::size_t expected, const FrameSink* sink)
      : out_(out),
        sink_(sink),
        cols_(cols),
        full_(full),
        utf8_(kUtf8 ? Utf8Glyphs().data() : nullptr),
        seven_(kUtf8 ? nullptr : (terminal.look.narrow ? NarrowGlyphs() : SevenBitGlyphs()).data()) {
    // Only the room this frame is expected to take is made: the string's
    // capacity may be that of a far larger frame before it. A frame that
    // fits the buffer is added in one go, and needs none made ahead.
    if (expected > kBufferBytes) out_.reserve(out_.size() + expected);
    if constexpr (kColour) {
      pen_ = terminal.fg >= 0 && terminal.bg >= 0 ? (terminal.fg & 15) | (terminal.bg & 15) << 4 : -1;
    } else {
      pen_ = terminal.attrs >= 0 ? terminal.attrs & 15 : -1;
    }
    cx_ = terminal.x;
    cy_ = terminal.y;
    reset_due_ = !terminal.known;
  }

  // Writes the cells of `next` on row y within [x0, x1) that differ from
  // `shown` (all of them in a full frame), and brings `shown` up to date
  // with the cells written.
  void row(int y, int x0, int x1, const Cell* next, Cell* shown) {
    const bool full = full_;
    int x = full ? x0 : FirstChange(next, shown, x0, x1);
    if (x >= x1) return;
    if (reset_due_) reset();
    const int lo = reach(x, y, next);
    if (full) {
      x = fullRow(next, x, x1);
      cx_ = x < cols_ ? x : -1;
      cy_ = y;
      return;
    }
    // The runs of changed cells, each written as it is found, and the gaps
    // of cells already shown between them.
    for (;;) {
      x = cells<true>(next, shown, x, x1);
      if (x >= x1) break;
      const int change = FirstChange(next, shown, x, x1);
      if (change >= x1) break;
      pass(x, change, next);
      x = change;
    }
    cx_ = x < cols_ ? x : -1;
    cy_ = y;
    CopyCells(shown + lo, next + lo, x - lo);
  }

  // The cells [x, x1) of a row of a full frame, all of them (cells<false>());
  // returns x1. Out of line: inlined, it crowds the code of the rows of
  // changes, which are the many, and makes the program larger.
  [[gnu::noinline]] int fullRow(const Cell* next, int x, int x1) { return cells<false>(next, nullptr, x, x1); }

  // Copies n > 0 cells. Many changes are of a cell or two: those are copied
  // here, without a call.
  static void CopyCells(Cell* to, const Cell* from, int n) {
    if (n > 2) {
      std::memcpy(to, from, static_cast<std::size_t>(n) * sizeof(Cell));
      return;
    }
    to[0] = from[0];
    if (n == 2) to[1] = from[1];
  }

  bool wrote() const { return flushed_ || p_ != buffer_; }

  // Ends the frame in the ASCII set, with the cursor moved onto `cursor`
  // when given, as AppendCursorMove() moves it from where the frame left it
  // (the move goes in the same buffer: a frame of a few cells would
  // otherwise add to the output twice), and hands over what it leaves.
  [[gnu::always_inline]] void finish(TerminalState& terminal, const Point* cursor) {
    if constexpr (!kUtf8) {
      if (set_ == Set::kLines) {
        room(3);
        p_ = Copy(p_, "\x1b(B", 3);
        set_ = Set::kAscii;
      }
    }
    const bool wrote_cells = wrote();
    if (cursor != nullptr) {
      const int cx = wrote_cells ? cx_ : terminal.x, cy = wrote_cells ? cy_ : terminal.y;
      if (cx != cursor->x || cy != cursor->y) {
        room(2 * kMaxMoveBytes);
        p_ = WriteCursorMove(p_, wrote_cells || terminal.known, cx, cy, cursor->x, cursor->y);
      }
    }
    // A frame that is all in the buffer, with nothing before it in `out`,
    // goes to the sink from there (a buffer-full added to `out` on the way
    // leaves it not empty).
    if (sink_ != nullptr && out_.empty()) {
      if (p_ != buffer_) sink_->take(sink_->context, buffer_, static_cast<std::size_t>(p_ - buffer_));
    } else {
      flush();
    }
    if (wrote_cells) {
      terminal.known = true;
      terminal.x = cx_;
      terminal.y = cy_;
      if constexpr (kColour) {
        terminal.fg = pen_ >= 0 ? pen_ & 15 : -1;
        terminal.bg = pen_ >= 0 ? pen_ >> 4 : -1;
        terminal.attrs = -1;
      } else {
        terminal.fg = terminal.bg = -1;
        terminal.attrs = pen_;
      }
    }
    if (cursor != nullptr) {
      terminal.x = cursor->x;
      terminal.y = cursor->y;
    }
  }

 private:
  // What the pen and the set would be after some writing, for costs.
  struct State {
    int pen;
    Set set;
  };

  static bool Same(const Cell& a, const Cell& b) { return std::memcmp(&a, &b, sizeof(Cell)) == 0; }

  // The first column from x on, before x1, where the rows differ; x1 when
  // none does. Eight cells are three words: unchanged stretches are passed
  // eight cells at a time, and where a block of eight differs, its first
  // differing byte tells the cell. A last stretch of fewer than eight is
  // looked at as the eight cells that end the span, when the span is that
  // long (the cells before x in it are the same already), or else as the
  // eight from x when the row goes on that far (a difference past x1 does
  // not count).
  [[gnu::always_inline]] int FirstChange(const Cell* next, const Cell* shown, int x, int x1) const {
    const int start = x;
    for (; x1 - x >= 8; x += 8)
      if (const int k = FirstDifferenceOfEight(next + x, shown + x); k < 8) return x + k;
    if (x == x1) return x;
    const int last = x1 - start >= 8 ? x1 - 8 : x;
    if (last + 8 <= cols_) return std::min(x1, last + FirstDifferenceOfEight(next + last, shown + last));
    while (x < x1 && Same(next[x], shown[x])) ++x;
    return x;
  }

  static std::uint64_t Word(const Cell* cells, int k) {
    std::uint64_t w;
    std::memcpy(&w, reinterpret_cast<const unsigned char*>(cells) + 8 * k, sizeof w);
    return w;
  }

  // The index of the first byte in memory that is not zero in the word d
  // (not zero itself).
  static int FirstByteSet(std::uint64_t d) {
    if constexpr (std::endian::native == std::endian::little) return std::countr_zero(d) / 8;
    else return std::countl_zero(d) / 8;
  }

  // The first of the eight cells at a and b that differ; 8 when none does.
  static int FirstDifferenceOfEight(const Cell* a, const Cell* b) {
    static_assert(8 * sizeof(Cell) == 3 * sizeof(std::uint64_t));
    // A word at a time: most differences are found in the first.
    constexpr int kCell = sizeof(Cell);
    if (const std::uint64_t d = Word(a, 0) ^ Word(b, 0); d != 0) return FirstByteSet(d) / kCell;
    if (const std::uint64_t d = Word(a, 1) ^ Word(b, 1); d != 0) return (8 + FirstByteSet(d)) / kCell;
    if (const std::uint64_t d = Word(a, 2) ^ Word(b, 2); d != 0) return (16 + FirstByteSet(d)) / kCell;
    return 8;
  }

  static char* Copy(char* p, const char* s, std::size_t n) {
    std::memcpy(p, s, n);
    return p + n;
  }

  // Makes room for n <= kBufferBytes bytes at p_.
  void room(std::size_t n) {
    if (static_cast<std::size_t>(buffer_ + kBufferBytes - p_) < n) flush();
  }

  // Out of line: it runs once a frame and when the buffer fills, and the
  // checks for room that call it are everywhere.
  [[gnu::noinline]] void flush() {
    if (p_ == buffer_) return;
    out_.append(buffer_, static_cast<std::size_t>(p_ - buffer_));
    p_ = buffer_;
    flushed_ = true;
  }

  void reset() {
    room(4);
    p_ = Copy(p_, "\x1b[0m", 4);
    pen_ = kColour ? -1 : 0;
    cx_ = cy_ = -1;
    reset_due_ = false;
  }

  static int PenOf(const Cell& c) {
    if constexpr (kConsole) return (c.fg & 15) | kConsoleBackgrounds[c.bg & 15] << 4;
    const int pair = (c.fg & 15) | (c.bg & 15) << 4;
    if constexpr (kColour) return pair;
    else return kMono[static_cast<std::size_t>(pair)];
  }

  // --- Costs. ---

  static std::size_t PenCost(int from, int to) {
    if (from == to) return 0;
    if constexpr (kColour) {
      const bool fg = from < 0 || ((from ^ to) & 15) != 0;
      const bool bg = from < 0 || ((from ^ to) >> 4) != 0;
      return 3 + (fg ? 2 : 0) + (bg ? ((to >> 4) >= 8 ? 3 : 2) : 0) + (fg && bg ? 1 : 0) +
             (kConsole && BoldOff(from, to) ? 3 : 0);
    } else {
      return kMonoSeqs.seq[from < 0 ? 16 : from][to].len;
    }
  }

  // The bytes of cell `c` from state `s`, which it updates.
  std::size_t CellCost(const Cell& c, State& s) const {
    const int pen = PenOf(c);
    std::size_t n = PenCost(s.pen, pen);
    s.pen = pen;
    if constexpr (kUtf8) {
      n += utf8_[c.ch].len;
    } else {
      n += 1 + SetCost(seven_[c.ch].set, s.set);
    }
    return n;
  }

  // The bytes of the switch the set `want` needs from `set`, which it updates.
  static std::size_t SetCost(SevenBitSet want, Set& set) {
    if (want == SevenBitSet::kEither) return 0;
    const Set need = want == SevenBitSet::kLineDrawing ? Set::kLines : Set::kAscii;
    if (need == set) return 0;
    set = need;
    return 3;
  }

  // The fewest bytes that changing the pen or the set can take: a set
  // switch, or else SGR with a single two-digit colour, one attribute or a
  // reset.
  static constexpr std::size_t kLeastEntry = !kUtf8 ? 3 : kColour ? 5 : 4;

  // What getting ready to write `c` costs from state `s`: its pen and set,
  // without the glyph.
  std::size_t EntryCost(const Cell& c, State s) const {
    std::size_t n = PenCost(s.pen, PenOf(c));
    if constexpr (!kUtf8) n += SetCost(seven_[c.ch].set, s.set);
    return n;
  }

  // How to get from column `from` to column `x` on the cursor's row: by
  // moving forward, or by writing the cells between again when that is
  // shorter (their bytes, and the change from where they leave the pen to
  // what cell x needs, against the move and the change from here). Returns
  // the cost, and whether it is the second; never more than `limit` is
  // looked into (a cost of `limit` or more only says that neither way is
  // shorter). `entry` is EntryCost(row[x]) from the state now.
  struct Advance {
    std::size_t cost;
    bool rewrite;
  };
  Advance AdvanceCost(int from, int x, const Cell* row, std::size_t entry, std::size_t limit) const {
    if (from == x) return {entry, false};
    const std::size_t move = RelativeMoveCost(x - from) + entry;
    // Each cell takes at least a byte, and a pen or a set that cell x needs
    // and the cursor's has not is changed somewhere on the way, by at least
    // the shortest change: most gaps are settled here, without adding up.
    const std::size_t least = static_cast<std::size_t>(x - from) + (entry == 0 ? 0 : kLeastEntry);
    if (least >= std::min(move, limit)) return {move, false};
    const std::size_t gap = RewriteCost(from, x, row, std::min(move, limit));
    return gap < move ? Advance{gap, true} : Advance{move, false};
  }

  // The bytes of writing the cells [from, x) of `row` again and getting
  // ready to write cell x after them, from the state now; once they reach
  // `most`, no more are added up. Kept out of line (only short moves come
  // here) so that the quick answers of AdvanceCost() stay inline in reach().
  [[gnu::noinline]] std::size_t RewriteCost(int from, int x, const Cell* row, std::size_t most) const {
    State s{pen_, set_};
    std::size_t gap = 0;
    int gx = from;
    if constexpr (kUtf8) {
      // The cells in the pen's own colours, mostly all of them, cost their
      // glyphs alone.
      const unsigned colours = ColoursOf(row[gx]);
      if (PenOf(row[gx]) == s.pen)
        for (; gx < x && gap < most && ColoursOf(row[gx]) == colours; ++gx) gap += utf8_[row[gx].ch].len;
    }
    for (; gx < x && gap < most; ++gx) gap += CellCost(row[gx], s);
    if (gap < most) gap += EntryCost(row[x], s);
    return gap;
  }

  // The fewest bytes that reaching column x by a carriage return and `dy`
  // rows down or up can take, as AdvanceCost(0, x, ...) counts them.
  static std::size_t CarriageReturnLeast(int x, int dy, std::size_t entry) {
    const std::size_t start = 1 + FeedCost(dy);
    if (x == 0) return start + entry;
    return start + std::min(static_cast<std::size_t>(x), RelativeMoveCost(x) + entry);
  }

  // Puts the cursor on (x, y) the shortest way: an absolute move; from a
  // known cell, CUU or CUD to the row and then forward (a move, or the
  // cells before x that are already shown written again) or back
  // (backspaces or CUB); or a carriage return, line feeds, CUD or CUU and
  // forward from the row's start. After the last column, where terminals
  // differ on where the cursor stands and what a backspace does there, only
  // the absolute move or the carriage return. Returns the first column
  // written (x when none).
  [[gnu::always_inline]] int reach(int x, int y, const Cell* row) {
    enum class Way { kCup, kHere, kBack, kCarriageReturn } way = Way::kCup;
    const std::size_t entry = EntryCost(row[x], State{pen_, set_});
    const int dy = y - cy_;
    std::size_t best;
    bool rewrite = false;
    if (cx_ >= 0 && dy == 0) {
      if (cx_ <= x) {
        // A move forward on the row is shorter than an absolute move: its
        // count has no more digits than the column's, and it names no row.
        const Advance a = AdvanceCost(cx_, x, row, entry, SIZE_MAX);
        best = a.cost;
        way = Way::kHere;
        rewrite = a.rewrite;
      } else {
        // So is a move back, for the same reasons.
        best = BackCost(cx_ - x) + entry;
        way = Way::kBack;
      }
    } else {
      best = CupCost(x, y) + entry;
      if (cx_ >= 0 && cy_ >= 0) {
        const std::size_t vertical = RelativeMoveCost(dy > 0 ? dy : -dy);
        if (cx_ > x) {
          const std::size_t cost = vertical + BackCost(cx_ - x) + entry;
          if (cost < best) {
            best = cost;
            way = Way::kBack;
          }
        } else if (vertical + entry < best) {
          const Advance a = AdvanceCost(cx_, x, row, entry, best - vertical);
          if (vertical + a.cost < best) {
            best = vertical + a.cost;
            way = Way::kHere;
            rewrite = a.rewrite;
          }
        }
      }
    }
    // From the start of the row, getting to x takes a move or at least a
    // byte for each cell before it: the carriage return is looked into only
    // when that can be shorter.
    if (cy_ >= 0 && CarriageReturnLeast(x, dy, entry) < best) {
      const Advance a = AdvanceCost(0, x, row, entry, best);
      const std::size_t cost = 1 + FeedCost(dy) + a.cost;
      if (cost < best) {
        best = cost;
        way = Way::kCarriageReturn;
        rewrite = a.rewrite;
      }
    }
    int from = x;
    switch (way) {
      case Way::kCup:
        room(kMaxMoveBytes);
        p_ = WriteCup(p_, x, y);
        return x;
      case Way::kHere:
        if (dy != 0) {
          room(kMaxMoveBytes);
          p_ = WriteRelativeMove(p_, dy > 0 ? dy : -dy, dy > 0 ? 'B' : 'A');
        }
        from = cx_;
        break;
      case Way::kBack:
        room(2 * kMaxMoveBytes);
        if (dy != 0) p_ = WriteRelativeMove(p_, dy > 0 ? dy : -dy, dy > 0 ? 'B' : 'A');
        p_ = WriteBack(p_, cx_ - x);
        return x;
      case Way::kCarriageReturn:
        room(1 + kMaxMoveBytes);
        *p_++ = '\r';
        p_ = WriteFeed(p_, dy);
        from = 0;
        break;
    }
    if (from == x) return x;
    if (rewrite) {
      cells<false>(row, nullptr, from, x);
      return from;
    }
    room(kMaxMoveBytes);
    p_ = WriteRelativeMove(p_, x - from, 'C');
    return x;
  }

  // Goes on from column `from`, right after the run just written, to the
  // next change at x on the same row: by CUF, or by writing the cells
  // between again where that is shorter. It is what reach() finds there:
  // with the pen of the cell before `from`, nothing from the row's start can
  // be shorter (its move counts more cells, and its rewrite writes the cells
  // before `from` too, leaving the same pen), so neither an absolute move nor
  // a carriage return is priced.
  void pass(int from, int x, const Cell* row) {
    const std::size_t entry = EntryCost(row[x], State{pen_, set_});
    if (AdvanceCost(from, x, row, entry, SIZE_MAX).rewrite) {
      cells<false>(row, nullptr, from, x);
      return;
    }
    room(kMaxMoveBytes);
    p_ = WriteRelativeMove(p_, x - from, 'C');
  }

  // Whether the console's bold, which a bright foreground turned on, is to
  // be turned off for the pen `to`. An unknown pen follows a reset, which
  // turned it off.
  static bool BoldOff(int from, int to) { return from >= 0 && (from & 8) != 0 && (to & 8) == 0; }

  // --- Writing. ---

  // The bytes that change the pen from `from` to `to`, at p; returns their end.
  static char* PenBytes(char* p, int from, int to) {
    if constexpr (kColour) {
      const bool fg = from < 0 || ((from ^ to) & 15) != 0;
      const bool bg = from < 0 || ((from ^ to) >> 4) != 0;
      p = Copy(p, "\x1b[", 2);
      if constexpr (kConsole) {
        if (BoldOff(from, to)) p = Copy(p, "22;", 3);
      }
      if (fg) {
        const SgrCode& c = kSgrCodes.fg[to & 15];
        std::memcpy(p, c.text, sizeof c.text);
        p += c.len;
      }
      if (fg && bg) *p++ = ';';
      if (bg) {
        const SgrCode& c = kSgrCodes.bg[to >> 4];
        std::memcpy(p, c.text, sizeof c.text);
        p += c.len;
      }
      *p++ = 'm';
    } else {
      const Seq& s = kMonoSeqs.seq[from < 0 ? 16 : from][to];
      std::memcpy(p, s.bytes, sizeof s.bytes);
      p += s.len;
    }
    return p;
  }

  // Both colours of a cell as one number, to tell where they change.
  static unsigned ColoursOf(const Cell& c) { return static_cast<unsigned>(c.fg | c.bg << 8); }

  // The bytes of the glyph of `c` written in the set `set`, or 0 when it
  // needs the other set.
  std::size_t GlyphBytesIn(const Cell& c, Set set) const {
    if constexpr (kUtf8) {
      return utf8_[c.ch].len;
    } else {
      const SevenBitSet want = seven_[c.ch].set;
      if (want == SevenBitSet::kEither || (want == SevenBitSet::kLineDrawing) == (set == Set::kLines)) return 1;
      return 0;
    }
  }

  // Whether the unchanged cells from c on (c is one of them, s its cell of
  // `shown`), up to the next change before `end`, are to be written again
  // within the run rather than passed by a move. Found here, a run goes on
  // through a short gap without reach() pricing it; what it finds is the
  // same: from right after the cells just written, a gap of one to three
  // cells in the run's colours, before a change in them, needing no set
  // switch, is shorter written again when its glyphs take fewer bytes than
  // CUF does (three for one cell, four for two or three), and then nothing
  // from the row's start is shorter still. Any other gap goes to reach().
  [[gnu::always_inline]] bool GapWrittenAgain(const Cell* c, const Cell* s, const Cell* end, unsigned colours,
                                              Set set) const {
    std::size_t bytes = 0;
    for (int k = 0; k < 4 && c + k != end && ColoursOf(c[k]) == colours; ++k) {
      if (k > 0 && !Same(c[k], s[k])) return GlyphBytesIn(c[k], set) != 0 && bytes < (k == 1 ? 3u : 4u);
      if (k == 3) return false;
      const std::size_t glyph = GlyphBytesIn(c[k], set);
      if (glyph == 0) return false;
      bytes += glyph;
    }
    return false;
  }

  // Writes the cells [a, b) of `row` from where the cursor stands; with
  // kUntilShown, only up to the first cell that `shown` (the row as the
  // terminal shows it) already holds. Returns the column after the last
  // cell written. The cells go a run in the same colours at a time: the pen
  // is looked at where a run starts. The output pointer and the pen are
  // kept in locals: stores through a char pointer could otherwise be taken
  // to change them, and be reloaded at every cell.
  template <bool kUntilShown>
  [[gnu::always_inline]] int cells(const Cell* row, const Cell* shown, int a, int b) {
    int pen = pen_;
    Set set = set_;
    // Whether the cell at c is where to stop; s is the same cell of `shown`.
    auto stop = [](const Cell* c, const Cell* s) {
      if constexpr (kUntilShown) return Same(*c, *s);
      else return false;
    };
    while (a < b) {
      const int n = std::min(b - a, kChunk);
      room(static_cast<std::size_t>(n) * kMaxCellBytes);
      char* p = p_;
      const Cell *c = row + a, *const end = c + n;
      const Cell* s = kUntilShown ? shown + a : nullptr;
      while (c != end && !stop(c, s)) {
        const int to = PenOf(*c);
        if (to != pen) {
          p = PenBytes(p, pen, to);
          pen = to;
        }
        const unsigned colours = ColoursOf(*c);
        if constexpr (kUtf8) {
          const Utf8Glyph* const utf8 = utf8_;
          do {
            const Utf8Glyph& g = utf8[c->ch];
            std::memcpy(p, &g, sizeof g);
            p += g.len;
            ++c;
            if constexpr (kUntilShown) ++s;
          } while (c != end && ColoursOf(*c) == colours && (!stop(c, s) || GapWrittenAgain(c, s, end, colours, set)));
        } else {
          const SevenBitGlyph* const seven = seven_;
          do {
            const SevenBitGlyph g = seven[c->ch];
            if (g.set != SevenBitSet::kEither) {
              const Set need = g.set == SevenBitSet::kLineDrawing ? Set::kLines : Set::kAscii;
              if (need != set) {
                p = Copy(p, need == Set::kLines ? "\x1b(0" : "\x1b(B", 3);
                set = need;
              }
            }
            *p++ = g.byte;
            ++c;
            if constexpr (kUntilShown) ++s;
          } while (c != end && ColoursOf(*c) == colours && (!stop(c, s) || GapWrittenAgain(c, s, end, colours, set)));
        }
      }
      p_ = p;
      if (c != end) {
        a = static_cast<int>(c - row);
        break;
      }
      a += n;
    }
    pen_ = pen;
    set_ = set;
    return a;
  }

  std::string& out_;
  const FrameSink* const sink_;  // where a frame all in the buffer goes, when given
  const int cols_;
  const bool full_;
  const Utf8Glyph* utf8_;
  const SevenBitGlyph* seven_;
  char buffer_[kBufferBytes];
  char* p_ = buffer_;
  bool flushed_ = false;  // bytes of this frame are in out_
  int pen_ = -1;          // colour: fg | bg << 4; monochrome: the attributes; -1 unknown
  Set set_ = Set::kAscii;
  int cx_ = -1, cy_ = -1;
  bool reset_due_ = false;
};

// Where the rows of a frame go as its damage is walked: the writer that
// `writer` points to, as `row(writer, y, x0, x1, next, shown)` (Writer::row()).
struct RowSink {
  void (*row)(void* writer, int y, int x0, int x1, const Cell* next, Cell* shown);
  void* writer;
};

// Hands `sink` the spans of the rows that may differ, top to bottom: every
// row of a full frame (with no row of `shown`), every row that differs from
// `shown` when there is no damage, or else the spans of a damage whose
// rectangles share rows (`apart` as RowsApart() left it). Apart from the
// writer, once for every look: these frames are the few, and a row costs
// them little more through the sink.
void WalkRows(Screen& shown, const Screen& next, bool full, const std::span<const Rect>* damage, FewRects& apart,
              RowSink sink) {
  const int cols = next.cols(), rows = next.rows();
  auto row = [&](int y, int x0, int x1, const Cell* n, Cell* s) { sink.row(sink.writer, y, x0, x1, n, s); };
  // Not full: `shown` has the size of `next`, which is not empty.
  Cell* shown_cells = full ? nullptr : &shown.at(0, 0);
  auto next_row = [&](int y) { return next.cells(y).data(); };
  auto shown_row = [&](int y) { return shown_cells + static_cast<std::size_t>(y) * static_cast<std::size_t>(cols); };
  if (full) {
    for (int y = 0; y < rows; ++y) row(y, 0, cols, next_row(y), nullptr);
  } else if (damage == nullptr) {
    const std::size_t row_bytes = static_cast<std::size_t>(cols) * sizeof(Cell);
    for (int y = 0; y < rows; ++y) {
      // Most rows of an update are unchanged: one comparison passes them.
      if (std::memcmp(next_row(y), shown_row(y), row_bytes) == 0) continue;
      row(y, 0, cols, next_row(y), shown_row(y));
    }
  } else if (damage->size() <= FewRects::kMost) {
    // A few rectangles that share rows, cut to the screen already: in order
    // of their left edges, each row's spans are found in order. The spans
    // stay the same from one edge of a rectangle to the next.
    ByLeftEdge(apart);
    int y0 = rows, y1 = 0;
    for (const Block& b : apart) {
      y0 = std::min(y0, b.y0);
      y1 = std::max(y1, b.y1);
    }
    Span spans[FewRects::kMost];
    for (int y = y0, until = y0; y < y1; y = until) {
      const std::size_t n = SpansOfSorted(apart, y, spans, until);
      until = std::min(until, y1);
      for (int band = y; band < until; ++band)
        for (std::size_t k = 0; k < n; ++k) row(band, spans[k].x0, spans[k].x1, next_row(band), shown_row(band));
    }
  } else {
    int y0 = rows, y1 = 0;
    for (const Rect& r : *damage) {
      if (r.empty()) continue;
      y0 = std::min(y0, std::max(r.y, 0));
      y1 = std::max(y1, std::min(r.y + r.h, rows));
    }
    // Room for a span per rectangle, on the heap only for a damage of
    // many rectangles.
    std::array<Span, 16> few;
    std::vector<Span> many;
    Span* spans = few.data();
    if (damage->size() > few.size()) {
      many.resize(damage->size());
      spans = many.data();
    }
    // The spans stay the same from one edge of a rectangle to the next.
    for (int y = y0, until = y0; y < y1; y = until) {
      const std::size_t n = SpansOf(*damage, y, cols, spans, until);
      until = std::min(until, y1);
      for (int band = y; band < until; ++band)
        for (std::size_t k = 0; k < n; ++k) row(band, spans[k].x0, spans[k].x1, next_row(band), shown_row(band));
    }
  }
}

template <bool kUtf8, bool kColour, bool kConsole = false>
void Render(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal, bool full,
            const std::span<const Rect>* damage, const Point* cursor, const FrameSink* sink) {
  using W = Writer<kUtf8, kColour, kConsole>;
  const int cols = next.cols(), rows = next.rows();
  const std::size_t cells = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
  const std::size_t expected = full ? cells * (kUtf8 ? 3 : 1) + static_cast<std::size_t>(rows) * 2 + 64 : 256;
  W w(out, terminal, cols, full, expected, sink);
  FewRects apart;
  if (!full && damage != nullptr && InOrderWithin(*damage, cols, rows)) {
    // The damage of a value key or a thumb's drag: a few rows, each of its
    // own, in order.
    Cell* const shown_cells = &shown.at(0, 0);
    for (const Rect& r : *damage)
      for (int y = r.y; y < r.y + r.h; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(cols);
        w.row(y, r.x, r.x + r.w, next.cells(y).data(), shown_cells + at);
      }
  } else if (!full && damage != nullptr && RowsApart(*damage, cols, rows, apart)) {
    // Each row lies in one rectangle at most: a rectangle's rows are its
    // spans, and the rectangles are taken top to bottom.
    Cell* const shown_cells = &shown.at(0, 0);
    for (const Block& b : apart)
      for (int y = b.y0; y < b.y1; ++y) {
        const std::size_t at = static_cast<std::size_t>(y) * static_cast<std::size_t>(cols);
        w.row(y, b.x0, b.x1, next.cells(y).data(), shown_cells + at);
      }
  } else {
    auto row = [](void* writer, int y, int x0, int x1, const Cell* n, Cell* s) {
      static_cast<W*>(writer)->row(y, x0, x1, n, s);
    };
    WalkRows(shown, next, full, damage, apart, RowSink{row, &w});
    if (full) shown = next;
  }
  w.finish(terminal, cursor);
}

void Dispatch(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal, bool full,
              const std::span<const Rect>* damage, const Point* cursor, const FrameSink* sink = nullptr) {
  // A resize leaves the terminal's cursor wherever its reflow put it.
  if (shown.size() != next.size()) {
    terminal.forget();
    full = true;
  }
  if (next.cols() <= 0 || next.rows() <= 0) {
    shown = next;
    if (cursor != nullptr) AppendCursorMove(out, terminal, cursor->x, cursor->y);
    return;
  }
  const DisplayLook look = terminal.look;
  if (look.colour && look.console) {
    if (look.utf8) Render<true, true, true>(out, shown, next, terminal, full, damage, cursor, sink);
    else Render<false, true, true>(out, shown, next, terminal, full, damage, cursor, sink);
  } else if (look.utf8) {
    if (look.colour) {
      Render<true, true>(out, shown, next, terminal, full, damage, cursor, sink);
    } else {
      Render<true, false>(out, shown, next, terminal, full, damage, cursor, sink);
    }
  } else if (look.colour) {
    Render<false, true>(out, shown, next, terminal, full, damage, cursor, sink);
  } else {
    Render<false, false>(out, shown, next, terminal, full, damage, cursor, sink);
  }
}

}  // namespace

void AppendCursorMove(std::string& out, int x, int y) {
  char buf[kMaxMoveBytes];
  out.append(buf, static_cast<std::size_t>(WriteCup(buf, x, y) - buf));
}

void AppendCursorMove(std::string& out, TerminalState& terminal, int x, int y) {
  const int cx = terminal.x, cy = terminal.y;
  terminal.x = x;
  terminal.y = y;
  if (cx == x && cy == y) return;
  char buf[2 * kMaxMoveBytes];
  out.append(buf, static_cast<std::size_t>(WriteCursorMove(buf, terminal.known, cx, cy, x, y) - buf));
}

int ForegroundCode(std::uint8_t colour) { return kFgCodes[colour & 0x0F]; }

int BackgroundCode(std::uint8_t colour) { return ForegroundCode(colour) + 10; }

std::uint8_t ConsoleBackground(std::uint8_t colour) { return kConsoleBackgrounds[colour & 0x0F]; }

std::uint8_t MonoAttributes(std::uint8_t fg, std::uint8_t bg) {
  return kMono[static_cast<std::size_t>((fg & 15) | (bg & 15) << 4)];
}

void AppendUpdate(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal, bool full) {
  Dispatch(out, shown, next, terminal, full, nullptr, nullptr);
}

void AppendDamage(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal,
                  std::span<const Rect> damage) {
  Dispatch(out, shown, next, terminal, false, &damage, nullptr);
}

void AppendUpdate(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal, bool full,
                  Point cursor) {
  Dispatch(out, shown, next, terminal, full, nullptr, &cursor);
}

void AppendDamage(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal,
                  std::span<const Rect> damage, Point cursor) {
  Dispatch(out, shown, next, terminal, false, &damage, &cursor);
}

void AppendDamage(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal,
                  std::span<const Rect> damage, Point cursor, const FrameSink& sink) {
  Dispatch(out, shown, next, terminal, false, &damage, &cursor, &sink);
}

std::string RenderUpdate(Screen& shown, const Screen& next, TerminalState& terminal, bool full) {
  std::string out;
  AppendUpdate(out, shown, next, terminal, full);
  return out;
}

std::string RenderDamage(Screen& shown, const Screen& next, TerminalState& terminal, std::span<const Rect> damage) {
  std::string out;
  AppendDamage(out, shown, next, terminal, damage);
  return out;
}

std::string RenderFrame(const Screen* previous, const Screen& next, TerminalState& terminal) {
  Screen shown = previous != nullptr ? *previous : Screen();
  return RenderUpdate(shown, next, terminal, previous == nullptr);
}

std::string RenderFrame(const Screen* previous, const Screen& next) {
  TerminalState unknown;
  return RenderFrame(previous, next, unknown);
}

}  // namespace forms
