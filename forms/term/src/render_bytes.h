// SPDX-License-Identifier: MIT
// What the output writer (render.cpp, which alone includes this) is built
// from, made once: the monochrome attributes of each colour pair, the byte
// sequences of colours and attributes, the glyph tables, the numbers and
// cursor moves with their lengths, and the most bytes a cell can take.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "forms/cp437.h"
#include "forms/render.h"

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

// The Linux console's backgrounds, in palette order: it has only the dark
// eight (100-107 show as 40-47), so each bright one is sent as a dark
// stand-in. Dark grey, the pressed face, would show as black, the focus:
// brown is the dark colour nearest to it and no other part of the look's
// background.
constexpr std::uint8_t kConsoleBackgrounds[16] = {
    kBlack, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
    kBrown, kBlue, kGreen, kCyan, kRed, kMagenta, kBrown, kLightGrey,
};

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

inline const std::array<Utf8Glyph, 256>& Utf8Glyphs() {
  static const std::array<Utf8Glyph, 256> table = MakeUtf8Glyphs();
  return table;
}

// Every byte's glyph as `glyph` gives it.
[[gnu::noinline]] std::array<SevenBitGlyph, 256> MakeGlyphTable(SevenBitGlyph (*glyph)(std::uint8_t)) {
  std::array<SevenBitGlyph, 256> t{};
  for (int b = 0; b < 256; ++b) t[static_cast<std::size_t>(b)] = glyph(static_cast<std::uint8_t>(b));
  return t;
}

const std::array<SevenBitGlyph, 256>& SevenBitGlyphs() {
  static const std::array<SevenBitGlyph, 256> table = MakeGlyphTable(Cp437ToSevenBit);
  return table;
}

const std::array<SevenBitGlyph, 256>& NarrowGlyphs() {
  static const std::array<SevenBitGlyph, 256> table = MakeGlyphTable(Cp437ToNarrow);
  return table;
}

// The numbers below 1000 in decimal, each copied as four bytes (the fourth
// is its length, and lands where the byte after the number goes): cursor
// moves mostly carry one, two or three digits. With each, the lengths of
// the moves by that many cells, looked up rather than worked out: a move
// is priced several ways before one is taken.
struct Decimal {
  char digits[3];
  std::uint8_t len;
  std::uint8_t relative;  // CUU, CUD, CUF or CUB by n cells
  std::uint8_t fewest;    // the same or n single bytes (backspaces, line feeds), whichever is shorter
  std::uint8_t unused[2];
};
static_assert(sizeof(Decimal) == 8);
constexpr int kDecimals = 1000;

// A relative move by one cell leaves its count out.
constexpr std::size_t ComputedMoveCost(int n, int digits) { return n == 1 ? 3 : 3 + static_cast<std::size_t>(digits); }

constexpr std::array<Decimal, kDecimals> kDecimal = [] {
  std::array<Decimal, kDecimals> t{};
  for (int n = 0; n < kDecimals; ++n) {
    Decimal& d = t[static_cast<std::size_t>(n)];
    if (n >= 100) d.digits[d.len++] = static_cast<char>('0' + n / 100);
    if (n >= 10) d.digits[d.len++] = static_cast<char>('0' + n / 10 % 10);
    d.digits[d.len++] = static_cast<char>('0' + n % 10);
    d.relative = static_cast<std::uint8_t>(ComputedMoveCost(n, d.len));
    d.fewest = static_cast<std::uint8_t>(std::min<std::size_t>(static_cast<std::size_t>(n), d.relative));
  }
  return t;
}();

// The number of decimal digits of n >= 0 (at most five, for a cell's row or
// column).
inline int Digits(int n) {
  if (n < kDecimals) [[likely]]
    return kDecimal[static_cast<std::size_t>(n)].len;
  return n < 10000 ? 4 : 5;
}

[[gnu::noinline]] char* WriteLargeNumber(char* p, int n) { return std::to_chars(p, p + 11, n).ptr; }

// Writes n >= 0 in decimal; may write one byte past the number, where the
// sequence goes on.
inline char* WriteNumber(char* p, int n) {
  if (n < kDecimals) [[likely]] {
    std::memcpy(p, &kDecimal[static_cast<std::size_t>(n)], 4);
    return p + kDecimal[static_cast<std::size_t>(n)].len;
  }
  return WriteLargeNumber(p, n);
}

// Cursor moves, their lengths and their bytes. CUP counts rows and columns
// from 1.
inline std::size_t CupCost(int x, int y) { return 4 + static_cast<std::size_t>(Digits(y + 1) + Digits(x + 1)); }
// CUU, CUD, CUF or CUB by n > 0 cells.
inline std::size_t RelativeMoveCost(int n) {
  if (n < kDecimals) [[likely]]
    return kDecimal[static_cast<std::size_t>(n)].relative;
  return ComputedMoveCost(n, Digits(n));
}
// The shorter of RelativeMoveCost(n) and n single bytes, for n >= 0.
inline std::size_t FewestMoveCost(int n) {
  if (n < kDecimals) [[likely]]
    return kDecimal[static_cast<std::size_t>(n)].fewest;
  return RelativeMoveCost(n);
}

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

// Moves back n > 0 cells on the row: backspaces, a byte each, where they
// take no more bytes than CUB does, otherwise CUB. Never from after the last
// column (terminals differ on what a backspace does there), nor further
// than column 0.
inline std::size_t BackCost(int n) { return FewestMoveCost(n); }

// Backspaces are taken for at most four cells (BackCost()): four are
// stored, and the pointer moves past those that count.
char* WriteBack(char* p, int n) {
  if (static_cast<std::size_t>(n) > RelativeMoveCost(n)) return WriteRelativeMove(p, n, 'D');
  std::memcpy(p, "\b\b\b\b", 4);
  return p + n;
}

// After a carriage return, `dy` rows down (up when negative): a line feed
// each or CUD, whichever is shorter, or CUU. Line feeds only there, so that
// a terminal that adds a carriage return to each one ends in the same place.
inline std::size_t FeedCost(int dy) {
  if (dy < 0) return RelativeMoveCost(-dy);
  return FewestMoveCost(dy);
}

char* WriteFeed(char* p, int dy) {
  if (dy < 0) return WriteRelativeMove(p, -dy, 'A');
  if (static_cast<std::size_t>(dy) > RelativeMoveCost(dy)) return WriteRelativeMove(p, dy, 'B');
  // At most four, as with backspaces.
  std::memcpy(p, "\n\n\n\n", 4);
  return p + dy;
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

}  // namespace
}  // namespace forms
