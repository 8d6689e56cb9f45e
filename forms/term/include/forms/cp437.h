// Code page 437, the character set of the cells, as Unicode: the terminal is
// driven in UTF-8, so every cell byte is sent as the code point that draws
// its glyph. Every glyph chosen is one cell wide in common terminals.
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

}  // namespace forms
