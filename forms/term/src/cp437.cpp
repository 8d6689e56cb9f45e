// SPDX-License-Identifier: MIT
// The code page 437 tables (Unicode, and the 7-bit stand-ins) and the UTF-8
// encoder.
//
// Glyph choices for the control range 0x00-0x1F and 0x7F follow the classic
// display glyphs. None of the code points has a default emoji presentation,
// so terminals draw them one cell wide; the suits, the gender signs, U+203C
// and the arrows U+2194/U+2195 are text-presentation by default and are sent
// without a variation selector. 0x00 and 0xFF are blank cells and are sent
// as plain spaces (a no-break space gains nothing on a screen and is drawn
// oddly by a few terminals).
#include "forms/cp437.h"

#include <array>

namespace forms {
namespace {

constexpr std::array<char32_t, 32> kLow = {
    U'\u0020', U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',  // 00-07
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',  // 08-0F
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',  // 10-17
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC',  // 18-1F
};

constexpr std::array<char32_t, 128> kHigh = {
    U'\u00C7', U'\u00FC', U'\u00E9', U'\u00E2', U'\u00E4', U'\u00E0', U'\u00E5', U'\u00E7',  // 80-87
    U'\u00EA', U'\u00EB', U'\u00E8', U'\u00EF', U'\u00EE', U'\u00EC', U'\u00C4', U'\u00C5',  // 88-8F
    U'\u00C9', U'\u00E6', U'\u00C6', U'\u00F4', U'\u00F6', U'\u00F2', U'\u00FB', U'\u00F9',  // 90-97
    U'\u00FF', U'\u00D6', U'\u00DC', U'\u00A2', U'\u00A3', U'\u00A5', U'\u20A7', U'\u0192',  // 98-9F
    U'\u00E1', U'\u00ED', U'\u00F3', U'\u00FA', U'\u00F1', U'\u00D1', U'\u00AA', U'\u00BA',  // A0-A7
    U'\u00BF', U'\u2310', U'\u00AC', U'\u00BD', U'\u00BC', U'\u00A1', U'\u00AB', U'\u00BB',  // A8-AF
    U'\u2591', U'\u2592', U'\u2593', U'\u2502', U'\u2524', U'\u2561', U'\u2562', U'\u2556',  // B0-B7
    U'\u2555', U'\u2563', U'\u2551', U'\u2557', U'\u255D', U'\u255C', U'\u255B', U'\u2510',  // B8-BF
    U'\u2514', U'\u2534', U'\u252C', U'\u251C', U'\u2500', U'\u253C', U'\u255E', U'\u255F',  // C0-C7
    U'\u255A', U'\u2554', U'\u2569', U'\u2566', U'\u2560', U'\u2550', U'\u256C', U'\u2567',  // C8-CF
    U'\u2568', U'\u2564', U'\u2565', U'\u2559', U'\u2558', U'\u2552', U'\u2553', U'\u256B',  // D0-D7
    U'\u256A', U'\u2518', U'\u250C', U'\u2588', U'\u2584', U'\u258C', U'\u2590', U'\u2580',  // D8-DF
    U'\u03B1', U'\u00DF', U'\u0393', U'\u03C0', U'\u03A3', U'\u03C3', U'\u00B5', U'\u03C4',  // E0-E7
    U'\u03A6', U'\u0398', U'\u03A9', U'\u03B4', U'\u221E', U'\u03C6', U'\u03B5', U'\u2229',  // E8-EF
    U'\u2261', U'\u00B1', U'\u2265', U'\u2264', U'\u2320', U'\u2321', U'\u00F7', U'\u2248',  // F0-F7
    U'\u00B0', U'\u2219', U'\u00B7', U'\u221A', U'\u207F', U'\u00B2', U'\u25A0', U'\u0020',  // F8-FF
};

// The 7-bit stand-ins, 16 bytes a line: the character, and in the second
// table 'D' where it is drawn from the DEC line-drawing set. There, ` is
// a diamond, a a checkerboard, f the degree sign, g plus-minus, j k l m n q
// t u v w x the single box lines and corners, y z less/greater-or-equal,
// { pi, } the pound sign and ~ a centred dot. The double box lines have no
// line-drawing form: their corners and verticals are drawn single and their
// horizontals as '=', so a default button and a window being moved or sized
// still show their double border. The full block is '#', apart from every
// shade.
constexpr char kSevenBit[] =
    " oO*`***#o#o+dd*"   // 00-0F
    "><=!PS-|^v><m-^v"   // 10-1F
    " !\"#$%&'()*+,-./"  // 20-2F
    "0123456789:;<=>?"   // 30-3F
    "@ABCDEFGHIJKLMNO"   // 40-4F
    "PQRSTUVWXYZ[\\]^_"  // 50-5F
    "`abcdefghijklmno"   // 60-6F
    "pqrstuvwxyz{|}~^"   // 70-7F
    "CueaaaaceeeiiiAA"   // 80-8F
    "EaAooouuyOUc}YPf"   // 90-9F
    "aiounNao?--//!<>"   // A0-AF
    "aaaxuuukkuxkjjjk"   // B0-BF
    "mvwtqnttmlvwt=nv"   // C0-CF
    "vwwmmllnnjl#_##\""  // D0-DF
    "aBG{SsutFOOd8fen"   // E0-EF
    "=gzy()/~f~~vn2` ";  // F0-FF
constexpr char kSevenBitSets[] =
    "    D           "   // 00-0F
    "            D   "   // 10-1F
    "                "   // 20-2F
    "                "   // 30-3F
    "                "   // 40-4F
    "                "   // 50-5F
    "                "   // 60-6F
    "                "   // 70-7F
    "                "   // 80-8F
    "            D   "   // 90-9F
    "                "   // A0-AF
    "DDDDDDDDDDDDDDDD"   // B0-BF
    "DDDDDDDDDDDDD DD"   // C0-CF
    "DDDDDDDDDDD     "   // D0-DF
    "   D            "   // E0-EF
    " DDD    DDD   D ";  // F0-FF
static_assert(sizeof kSevenBit == 257 && sizeof kSevenBitSets == 257);

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t b) {
  if (b < 0x20) return kLow[b];
  if (b == 0x7F) return U'\u2302';
  if (b < 0x80) return b;
  return kHigh[b - 0x80u];
}

SevenBitGlyph Cp437ToSevenBit(std::uint8_t b) {
  const char c = kSevenBit[b];
  if (kSevenBitSets[b] == 'D') return {c, SevenBitSet::kLineDrawing};
  // A blank is drawn alike in both sets; anything else is drawn in ASCII, so
  // a word is never split by a switch.
  return {c, c == ' ' ? SevenBitSet::kEither : SevenBitSet::kAscii};
}

SevenBitGlyph Cp437ToNarrow(std::uint8_t b) {
  if (b == 0x07) return {'o', SevenBitSet::kAscii};  // the bullet, as the option button's mark
  const SevenBitGlyph seven = Cp437ToSevenBit(b);
  if (seven.set != SevenBitSet::kLineDrawing) return seven;
  char c = '+';  // corners, tees and crosses
  switch (b) {
    case 0xB0: c = '.'; break;  // the shades, light to dark
    case 0xB1: c = ':'; break;
    case 0xB2: c = '%'; break;
    default:
      switch (seven.byte) {
        case 'q': c = '-'; break;
        case 'x': c = '|'; break;
        case '`': c = '*'; break;  // the diamond, the small square
        case 'f': c = 'o'; break;  // the degree sign
        case 'g': c = '+'; break;  // plus-minus
        case 'y': c = '<'; break;
        case 'z': c = '>'; break;
        case '{': c = 'n'; break;  // pi
        case '}': c = 'L'; break;  // the pound sign
        case '~': c = '.'; break;  // the centred dots
        default: break;
      }
  }
  return {c, SevenBitSet::kAscii};
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  auto put = [&out](char32_t v) { out.push_back(static_cast<char>(v)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

}  // namespace forms
