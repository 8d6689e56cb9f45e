// SPDX-License-Identifier: MIT
// Code page 437, the character set of the cells, as the terminal is sent it:
// on a UTF-8 terminal every cell byte goes as the code point that draws its
// glyph (every glyph chosen is one cell wide in common terminals); on any
// other, as a 7-bit stand-in, plain ASCII or a glyph of the DEC line-drawing
// set.
#pragma once

#include <cstdint>
#include <string>

namespace forms {

// The code point that shows code page 437 byte `b`. Bytes 0x00, 0x20 and
// 0xFF (all blank glyphs) map to U+0020; every other byte to a code point of
// its own, never a control character.
char32_t Cp437ToUnicode(std::uint8_t b);

// Appends the UTF-8 encoding of `cp` (a Unicode scalar value; anything else
// is written as U+FFFD).
void AppendUtf8(std::string& out, char32_t cp);

// Appends the UTF-8 bytes that show code page 437 byte `b`.
inline void AppendCp437(std::string& out, std::uint8_t b) { AppendUtf8(out, Cp437ToUnicode(b)); }

// Which 7-bit character set a stand-in is drawn from; a blank needs
// neither.
enum class SevenBitSet : std::uint8_t { kEither, kAscii, kLineDrawing };

// The 7-bit stand-in of code page 437 byte `b`: the nearest glyph of the DEC
// line-drawing set (box lines, the shades, the degree sign) or of ASCII.
// Every byte is printable (0x20-0x7E); the full block, which the thumb of a
// scroll bar is drawn with, stays distinct from every shade.
struct SevenBitGlyph {
  char byte;
  SevenBitSet set;
};
SevenBitGlyph Cp437ToSevenBit(std::uint8_t b);

// The one-cell stand-in of code page 437 byte `b`, in ASCII alone, for a
// terminal that draws the DEC line-drawing set (and the line characters of
// Unicode) two cells wide: the 7-bit stand-in where that is ASCII; box lines
// as '+', '-' and '|' (the double horizontals stay '='), the shades as '.',
// ':' and '%', the degree sign as 'o', the other line-drawing glyphs as the
// nearest ASCII. The full block stays '#', apart from every shade.
SevenBitGlyph Cp437ToNarrow(std::uint8_t b);

}  // namespace forms
