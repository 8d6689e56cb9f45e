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

namespace forms {
namespace {

// --- Monochrome. -----------------------------------------------------------------

// The run time's own colour pairs, each with the attributes that keep it
// apart from the pairs it is drawn next to: controls, menus and boxes are
// dark on light, so they are reversed, and the focus and the highlighted
// menu item, light on dark, stand out of them as plain (bold) text.
struct MonoPair {
  std::uint8_t fg, bg, attrs;
};
constexpr MonoPair kMonoPairs[] = {
    {kBlack, kLightGrey, kMonoReverse},                 // controls, menus, boxes, the active title
    {kDarkGrey, kLightGrey, kMonoReverse | kMonoDim},   // disabled items
    {kRed, kLightGrey, kMonoReverse | kMonoUnderline},  // access keys
    {kWhite, kLightGrey, kMonoReverse | kMonoBold},     // the focused thumb
    {kLightGrey, kBlack, 0},                            // the desktop, the highlighted item
    {kWhite, kBlack, kMonoBold},                        // the focus
    {kYellow, kBlack, kMonoBold | kMonoUnderline},      // access keys in the focus or highlight
    {kDarkGrey, kBlack, kMonoDim},                      // the shadow, disabled highlighted items
    {kWhite, kDarkGrey, kMonoUnderline},                // the pressed face
    {kYellow, kDarkGrey, kMonoBold | kMonoUnderline},   // an access key on the pressed face
    {kWhite, kRed, kMonoBold | kMonoUnderline},         // an access key on red
};

// Any other pair: reversed on a light ground, dim in dark grey, bold in the
// other bright colours.
constexpr bool IsLight(std::uint8_t c) {
  return c == kLightGrey || c == kWhite || c == kYellow || c == kLightCyan || c == kLightGreen;
}

constexpr std::uint8_t MonoRule(std::uint8_t fg, std::uint8_t bg) {
  for (const MonoPair& p : kMonoPairs)
    if (p.fg == fg && p.bg == bg) return p.attrs;
  std::uint8_t a = IsLight(bg) ? kMonoReverse : 0;
  if (fg == kDarkGrey) a |= kMonoDim;
  else if (fg > kDarkGrey) a |= kMonoBold;
  return a;
}

// Indexed by fg | bg << 4.
constexpr std::array<std::uint8_t, 256> kMono = [] {
  std::array<std::uint8_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[static_cast<std::size_t>(i)] = MonoRule(static_cast<std::uint8_t>(i & 15), static_cast<std::uint8_t>(i >> 4));
  return t;
}();

// --- Byte sequences, made once. --------------------------------------------------

// A short byte sequence of at most 15 bytes, copied as a whole.
struct Seq {
  char bytes[15];
  std::uint8_t len;
};

constexpr void Put(Seq& s, char c) { s.bytes[s.len++] = c; }
constexpr void PutNumber(Seq& s, int n) {
  if (n >= 100) Put(s, static_cast<char>('0' + n / 100));
  if (n >= 10) Put(s, static_cast<char>('0' + n / 10 % 10));
  Put(s, static_cast<char>('0' + n % 10));
}

// The SGR foreground codes of the palette: its order (black, blue, green,
// cyan, red, magenta, brown, grey) is not ANSI's (black, red, green, yellow,
// blue, magenta, cyan, white); the bright half is 90-97.
constexpr int kFgCodes[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};

// Monochrome changes, indexed [from][to], `from` 16 for unknown: only the
// attributes added when none goes, otherwise a reset and the new set (a
// VT100 knows no way to turn one attribute off).
struct MonoSeqs {
  Seq seq[17][16];
};
constexpr MonoSeqs kMonoSeqs = [] {
  constexpr int kCodes[4] = {1, 2, 4, 7};  // bold, dim, underline, reverse
  MonoSeqs t{};
  for (int from = 0; from <= 16; ++from)
    for (int to = 0; to < 16; ++to) {
      Seq& s = t.seq[from][to];
      if (from == to) continue;
      Put(s, '\x1b');
      Put(s, '[');
      const bool adding = from < 16 && (from & ~to) == 0;
      const int show = adding ? to & ~from : to;
      bool first = adding;
      if (!adding) Put(s, '0');
      for (int bit = 0; bit < 4; ++bit) {
        if ((show & (1 << bit)) == 0) continue;
        if (!first) Put(s, ';');
        first = false;
        PutNumber(s, kCodes[bit]);
      }
      Put(s, 'm');
    }
  return t;
}();

// The SGR parameters of the palette's colours as text, foreground and
// background, each copied as four bytes.
struct SgrCode {
  char text[4];
  std::uint8_t len;
};
struct SgrCodes {
  SgrCode fg[16], bg[16];
};
constexpr SgrCodes kSgrCodes = [] {
  SgrCodes t{};
  for (int c = 0; c < 16; ++c) {
    Seq f{}, b{};
    PutNumber(f, kFgCodes[c]);
    PutNumber(b, kFgCodes[c] + 10);
    for (int k = 0; k < f.len; ++k) t.fg[c].text[k] = f.bytes[k];
    for (int k = 0; k < b.len; ++k) t.bg[c].text[k] = b.bytes[k];
    t.fg[c].len = f.len;
    t.bg[c].len = b.len;
  }
  return t;
}();

struct Utf8Glyph {
  char bytes[3];
  std::uint8_t len;
};
static_assert(sizeof(Utf8Glyph) == 4);

// The glyph tables are made on first use. Making them is kept out of line,
// so that every later use is a check and a return.
[[gnu::noinline]] std::array<Utf8Glyph, 256> MakeUtf8Glyphs() {
  std::array<Utf8Glyph, 256> t{};
  for (int b = 0; b < 256; ++b) {
    std::string s;
    AppendCp437(s, static_cast<std::uint8_t>(b));
    Utf8Glyph& g = t[static_cast<std::size_t>(b)];
    g.len = static_cast<std::uint8_t>(std::min<std::size_t>(s.size(), 3));
    std::memcpy(g.bytes, s.data(), g.len);
  }
  return t;
}

const std::array<Utf8Glyph, 256>& Utf8Glyphs() {
  static const std::array<Utf8Glyph, 256> table = MakeUtf8Glyphs();
  return table;
}

[[gnu::noinline]] std::array<SevenBitGlyph, 256> MakeSevenBitGlyphs() {
  std::array<SevenBitGlyph, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = Cp437ToSevenBit(static_cast<std::uint8_t>(b));
  return t;
}

const std::array<SevenBitGlyph, 256>& SevenBitGlyphs() {
  static const std::array<SevenBitGlyph, 256> table = MakeSevenBitGlyphs();
  return table;
}

constexpr int Digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5; }

// Writes n >= 0 in decimal. Cursor moves mostly carry one, two or three
// digits, written here without the general conversion.
char* WriteNumber(char* p, int n) {
  if (n < 10) {
    *p++ = static_cast<char>('0' + n);
  } else if (n < 100) {
    *p++ = static_cast<char>('0' + n / 10);
    *p++ = static_cast<char>('0' + n % 10);
  } else if (n < 1000) {
    *p++ = static_cast<char>('0' + n / 100);
    *p++ = static_cast<char>('0' + n / 10 % 10);
    *p++ = static_cast<char>('0' + n % 10);
  } else {
    p = std::to_chars(p, p + 11, n).ptr;
  }
  return p;
}

// Cursor moves, their lengths and their bytes. CUP counts rows and columns
// from 1; a relative move by one cell leaves its count out.
constexpr std::size_t CupCost(int x, int y) { return 4 + static_cast<std::size_t>(Digits(y + 1) + Digits(x + 1)); }
constexpr std::size_t RelativeMoveCost(int n) { return n == 1 ? 3 : 3 + static_cast<std::size_t>(Digits(n)); }

char* WriteCup(char* p, int x, int y) {
  *p++ = '\x1b';
  *p++ = '[';
  p = WriteNumber(p, y + 1);
  *p++ = ';';
  p = WriteNumber(p, x + 1);
  *p++ = 'H';
  return p;
}

// CUU, CUD, CUF or CUB (`final` A, B, C or D) by n > 0 cells.
char* WriteRelativeMove(char* p, int n, char final) {
  *p++ = '\x1b';
  *p++ = '[';
  if (n > 1) p = WriteNumber(p, n);
  *p++ = final;
  return p;
}

// The most bytes one cell can take: a glyph (with a byte to spare, as
// glyphs are copied four bytes at a time), a colour or attribute change and
// a set switch.
constexpr std::size_t kMaxCellBytes = 4 + 15 + 3;
constexpr std::size_t kMaxMoveBytes = 16;
constexpr int kChunk = 64;  // cells written between checks for room
// Bytes are built in a buffer of this size and added to the output when it
// fills and at the end of the frame: the output string is never grown
// ahead of its bytes (growing it would clear what it grows by).
constexpr std::size_t kBufferBytes = 4096;
static_assert(kChunk * kMaxCellBytes <= kBufferBytes);

enum class Set : std::uint8_t { kAscii, kLines };

// A span of the columns of one row, [x0, x1).
struct Span {
  int x0, x1;
};

// What runs for each run of changed cells (FirstChange(), reach() and
// cells()) is asked to be inlined into row(): left to itself, the compiler
// decides differently as the code around it changes, and a frame of short
// runs costs a fifth more instructions when it keeps them apart.
template <bool kUtf8, bool kColour>
class Writer {
 public:
  // With `full`, every cell is written.
  Writer(std::string& out, TerminalState& terminal, int cols, bool full, std::size_t expected)
      : out_(out),
        cols_(cols),
        full_(full),
        utf8_(kUtf8 ? Utf8Glyphs().data() : nullptr),
        seven_(kUtf8 ? nullptr : SevenBitGlyphs().data()) {
    // Only the room this frame is expected to take is made: the string's
    // capacity may be that of a far larger frame before it.
    out_.reserve(out_.size() + expected);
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
    int x = x0, lo = INT_MAX, hi = -1;
    for (;;) {
      if (!full) x = FirstChange(next, shown, x, x1);
      if (x >= x1) break;
      if (reset_due_) reset();
      lo = std::min(lo, reach(x, y, next));
      // The run of changed cells from x, written as it is found.
      hi = x = full ? cells<false>(next, nullptr, x, x1) : cells<true>(next, shown, x, x1);
      cx_ = x < cols_ ? x : -1;
      cy_ = y;
    }
    if (!full && hi > lo) CopyCells(shown + lo, next + lo, hi - lo);
  }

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

  // Ends the frame in the ASCII set and hands over what it leaves.
  void finish(TerminalState& terminal) {
    if constexpr (!kUtf8) {
      if (set_ == Set::kLines) {
        room(3);
        p_ = Copy(p_, "\x1b(B", 3);
        set_ = Set::kAscii;
      }
    }
    if (!wrote()) return;
    flush();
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
      return 3 + (fg ? 2 : 0) + (bg ? ((to >> 4) >= 8 ? 3 : 2) : 0) + (fg && bg ? 1 : 0);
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
  // looked into. `entry` is EntryCost(row[x]) from the state now.
  struct Advance {
    std::size_t cost;
    bool rewrite;
  };
  Advance AdvanceCost(int from, int x, const Cell* row, std::size_t entry, std::size_t limit) const {
    if (from == x) return {entry, false};
    const std::size_t move = RelativeMoveCost(x - from) + entry;
    // Each cell takes at least a byte.
    if (static_cast<std::size_t>(x - from) >= std::min(move, limit)) return {move, false};
    const std::size_t gap = RewriteCost(from, x, row, move);
    return gap < move ? Advance{gap, true} : Advance{move, false};
  }

  // The bytes of writing the cells [from, x) of `row` again and getting
  // ready to write cell x after them, from the state now; once they reach
  // `most`, no more are added up. Kept out of line (only short moves come
  // here) so that the quick answers of AdvanceCost() stay inline in reach().
  [[gnu::noinline]] std::size_t RewriteCost(int from, int x, const Cell* row, std::size_t most) const {
    State s{pen_, set_};
    std::size_t gap = 0;
    for (int gx = from; gx < x && gap < most; ++gx) gap += CellCost(row[gx], s);
    if (gap < most) gap += EntryCost(row[x], s);
    return gap;
  }

  // The fewest bytes that reaching column x by a carriage return and
  // `down` line feeds can take, as AdvanceCost(0, x, ...) counts them.
  static std::size_t CarriageReturnLeast(int x, int down, std::size_t entry) {
    const std::size_t feeds = 1 + static_cast<std::size_t>(down);
    if (x == 0) return feeds + entry;
    return feeds + std::min(static_cast<std::size_t>(x), RelativeMoveCost(x) + entry);
  }

  // Puts the cursor on (x, y) the shortest way: an absolute move, a move
  // forward on the same row, a carriage return and line feeds, or writing
  // again the cells before x that are already shown. Returns the first
  // column written (x when none).
  [[gnu::always_inline]] int reach(int x, int y, const Cell* row) {
    enum class Way { kCup, kHere, kCarriageReturn } way = Way::kCup;
    const std::size_t entry = EntryCost(row[x], State{pen_, set_});
    std::size_t best;
    bool rewrite = false;
    if (cy_ == y && cx_ >= 0 && cx_ <= x) {
      // A move forward on the row is shorter than an absolute move: its
      // count has no more digits than the column's, and it names no row.
      const Advance a = AdvanceCost(cx_, x, row, entry, SIZE_MAX);
      best = a.cost;
      way = Way::kHere;
      rewrite = a.rewrite;
    } else {
      best = CupCost(x, y) + entry;
    }
    // From the start of the row, getting to x takes a move or at least a
    // byte for each cell before it: the carriage return is looked into only
    // when that can be shorter.
    if (cy_ >= 0 && y >= cy_ && CarriageReturnLeast(x, y - cy_, entry) < best) {
      const Advance a = AdvanceCost(0, x, row, entry, best);
      const std::size_t cost = 1 + static_cast<std::size_t>(y - cy_) + a.cost;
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
      case Way::kHere: from = cx_; break;
      case Way::kCarriageReturn:
        room(static_cast<std::size_t>(1 + y - cy_));
        *p_++ = '\r';
        for (int k = cy_; k < y; ++k) *p_++ = '\n';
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

  // --- Writing. ---

  // The bytes that change the pen from `from` to `to`, at p; returns their end.
  static char* PenBytes(char* p, int from, int to) {
    if constexpr (kColour) {
      const bool fg = from < 0 || ((from ^ to) & 15) != 0;
      const bool bg = from < 0 || ((from ^ to) >> 4) != 0;
      p = Copy(p, "\x1b[", 2);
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
          } while (c != end && ColoursOf(*c) == colours && !stop(c, s));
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
          } while (c != end && ColoursOf(*c) == colours && !stop(c, s));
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

// The damaged spans of row y, sorted and merged, put in `spans` (which has
// room for one per rectangle); returns how many. A damage holds a few
// rectangles: each span is put in its place as it is found. `until` is set
// to the first row after y where the spans may differ, the nearest top or
// bottom edge below y, or to INT_MAX when there is none.
std::size_t SpansOf(std::span<const Rect> damage, int y, int cols, Span* spans, int& until) {
  std::size_t n = 0;
  until = INT_MAX;
  for (const Rect& r : damage) {
    if (r.empty() || y >= r.y + r.h) continue;
    if (y < r.y) {
      until = std::min(until, r.y);
      continue;
    }
    until = std::min(until, r.y + r.h);
    const int x0 = std::max(r.x, 0), x1 = std::min(r.x + r.w, cols);
    if (x0 >= x1) continue;
    spans[n++] = {x0, x1};
    for (std::size_t k = n - 1; k > 0 && spans[k - 1].x0 > x0; --k) std::swap(spans[k - 1], spans[k]);
  }
  if (n == 0) return 0;
  std::size_t k = 0;
  for (std::size_t i = 1; i < n; ++i) {
    if (spans[i].x0 <= spans[k].x1) spans[k].x1 = std::max(spans[k].x1, spans[i].x1);
    else spans[++k] = spans[i];
  }
  return k + 1;
}

// A damage of a few rectangles, each within the screen and not empty, as
// the columns [x0, x1) of the rows [y0, y1). Only the first n are set.
struct Block {
  int x0, x1, y0, y1;
};
struct FewRects {
  static constexpr std::size_t kMost = 16;
  Block rects[kMost];
  std::size_t n = 0;
  const Block* begin() const { return rects; }
  const Block* end() const { return rects + n; }
};

// Whether no row of the screen lies in two of the damage's rectangles, for
// a damage of a few: then `apart` holds them cut to the screen (those left
// empty dropped), in order of their top rows.
bool RowsApart(std::span<const Rect> damage, int cols, int rows, FewRects& apart) {
  if (damage.size() > FewRects::kMost) return false;
  Block* const first = apart.rects;
  Block* end = first;
  for (const Rect& r : damage) {
    // Cut to the screen: an empty rectangle stays empty.
    const Block b{std::max(r.x, 0), std::min(r.x + r.w, cols), std::max(r.y, 0), std::min(r.y + r.h, rows)};
    if (b.x0 >= b.x1 || b.y0 >= b.y1) continue;
    Block* k = end++;
    for (; k != first && k[-1].y0 > b.y0; --k) *k = k[-1];
    *k = b;
  }
  apart.n = static_cast<std::size_t>(end - first);
  for (const Block* k = first + 1; k < end; ++k)
    if (k[-1].y1 > k->y0) return false;
  return true;
}

template <bool kUtf8, bool kColour>
void Render(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal, bool full,
            const std::span<const Rect>* damage) {
  const int cols = next.cols(), rows = next.rows();
  const std::size_t cells = static_cast<std::size_t>(cols) * static_cast<std::size_t>(rows);
  const std::size_t expected = full ? cells * (kUtf8 ? 3 : 1) + static_cast<std::size_t>(rows) * 2 + 64 : 256;
  Writer<kUtf8, kColour> w(out, terminal, cols, full, expected);
  // Not full: `shown` has the size of `next`, which is not empty.
  Cell* shown_cells = full ? nullptr : &shown.at(0, 0);
  auto next_row = [&](int y) { return next.cells(y).data(); };
  auto shown_row = [&](int y) { return shown_cells + static_cast<std::size_t>(y) * static_cast<std::size_t>(cols); };
  FewRects apart;
  if (full) {
    for (int y = 0; y < rows; ++y) w.row(y, 0, cols, next_row(y), nullptr);
    shown = next;
  } else if (damage == nullptr) {
    const std::size_t row_bytes = static_cast<std::size_t>(cols) * sizeof(Cell);
    for (int y = 0; y < rows; ++y) {
      // Most rows of an update are unchanged: one comparison passes them.
      if (std::memcmp(next_row(y), shown_row(y), row_bytes) == 0) continue;
      w.row(y, 0, cols, next_row(y), shown_row(y));
    }
  } else if (RowsApart(*damage, cols, rows, apart)) {
    // Each row lies in one rectangle at most: a rectangle's rows are its
    // spans, and the rectangles are taken top to bottom.
    for (const Block& b : apart)
      for (int y = b.y0; y < b.y1; ++y) w.row(y, b.x0, b.x1, next_row(y), shown_row(y));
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
        for (std::size_t k = 0; k < n; ++k) w.row(band, spans[k].x0, spans[k].x1, next_row(band), shown_row(band));
    }
  }
  w.finish(terminal);
}

void Dispatch(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal, bool full,
              const std::span<const Rect>* damage) {
  // A resize leaves the terminal's cursor wherever its reflow put it.
  if (shown.size() != next.size()) {
    terminal.forget();
    full = true;
  }
  if (next.cols() <= 0 || next.rows() <= 0) {
    shown = next;
    return;
  }
  const DisplayLook look = terminal.look;
  if (look.utf8) {
    if (look.colour) {
      Render<true, true>(out, shown, next, terminal, full, damage);
    } else {
      Render<true, false>(out, shown, next, terminal, full, damage);
    }
  } else if (look.colour) {
    Render<false, true>(out, shown, next, terminal, full, damage);
  } else {
    Render<false, false>(out, shown, next, terminal, full, damage);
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
  // Relative moves only from a known cell (not past the last column), and
  // only when shorter than the absolute move.
  const bool known = terminal.known && cx >= 0 && cy >= 0;
  const int dx = x - cx, dy = y - cy;
  const std::size_t vertical = dy == 0 ? 0 : RelativeMoveCost(dy > 0 ? dy : -dy);
  const bool backspaces = dx < 0 && static_cast<std::size_t>(-dx) <= RelativeMoveCost(-dx);
  const std::size_t horizontal = dx == 0      ? 0
                                 : backspaces ? static_cast<std::size_t>(-dx)
                                              : RelativeMoveCost(dx > 0 ? dx : -dx);
  char buf[kMaxMoveBytes];
  char* p = buf;
  if (!known || CupCost(x, y) <= vertical + horizontal) {
    p = WriteCup(p, x, y);
  } else {
    if (dy != 0) p = WriteRelativeMove(p, dy > 0 ? dy : -dy, dy > 0 ? 'B' : 'A');
    if (backspaces) {
      p = std::fill_n(p, -dx, '\b');
    } else if (dx != 0) {
      p = WriteRelativeMove(p, dx > 0 ? dx : -dx, dx > 0 ? 'C' : 'D');
    }
  }
  out.append(buf, static_cast<std::size_t>(p - buf));
}

int ForegroundCode(std::uint8_t colour) { return kFgCodes[colour & 0x0F]; }

int BackgroundCode(std::uint8_t colour) { return ForegroundCode(colour) + 10; }

std::uint8_t MonoAttributes(std::uint8_t fg, std::uint8_t bg) {
  return kMono[static_cast<std::size_t>((fg & 15) | (bg & 15) << 4)];
}

void AppendUpdate(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal, bool full) {
  Dispatch(out, shown, next, terminal, full, nullptr);
}

void AppendDamage(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal,
                  std::span<const Rect> damage) {
  Dispatch(out, shown, next, terminal, false, &damage);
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
