// SPDX-License-Identifier: MIT
// Tests of the code page 437 tables, of the look taken from the environment
// and of the output writer: exact bytes for small frames, a small terminal
// model that replays the writer's output to show that it always ends up with
// the intended screen in every look, and a terminal emulator reading the
// 7-bit output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "forms/cp437.h"
#include "forms/render.h"
#include "forms/screen.h"
#include "support/text.h"
#include "support/vterm_screen.h"

namespace forms {
namespace {

using support::VtermScreen;

// --- Code page 437. ----------------------------------------------------------

TEST(Cp437, GlyphsTheProgramDraws) {
  struct Case {
    std::uint8_t byte;
    char32_t cp;
    const char* utf8;
  };
  const Case cases[] = {
      {0xB0, U'\u2591', "\xe2\x96\x91"},  // light shade
      {0xC4, U'\u2500', "\xe2\x94\x80"}, {0xB3, U'\u2502', "\xe2\x94\x82"},
      {0xDA, U'\u250C', "\xe2\x94\x8c"}, {0xBF, U'\u2510', "\xe2\x94\x90"},
      {0xC0, U'\u2514', "\xe2\x94\x94"}, {0xD9, U'\u2518', "\xe2\x94\x98"},
      {0xF8, U'\u00B0', "\xc2\xb0"},  // degree sign
      {0x11, U'\u25C4', "\xe2\x97\x84"}, {0x10, U'\u25BA', "\xe2\x96\xba"},
      {0x1E, U'\u25B2', "\xe2\x96\xb2"}, {0x1F, U'\u25BC', "\xe2\x96\xbc"},
      {0x18, U'\u2191', "\xe2\x86\x91"}, {0x19, U'\u2193', "\xe2\x86\x93"},
      {0x1B, U'\u2190', "\xe2\x86\x90"}, {0x1A, U'\u2192', "\xe2\x86\x92"},
      {0xFE, U'\u25A0', "\xe2\x96\xa0"}, {0xDB, U'\u2588', "\xe2\x96\x88"},
      {0x07, U'\u2022', "\xe2\x80\xa2"}, {'A', U'A', "A"},
      {0x7F, U'\u2302', "\xe2\x8c\x82"}, {0xFF, U' ', " "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437ToUnicode(c.byte), c.cp) << "byte 0x" << std::hex << int{c.byte};
    std::string out;
    AppendCp437(out, c.byte);
    EXPECT_EQ(out, c.utf8) << "byte 0x" << std::hex << int{c.byte};
  }
}

TEST(Cp437, EveryByteIsAPrintableCodePointOfItsOwn) {
  std::set<char32_t> seen;
  for (int b = 0; b < 256; ++b) {
    char32_t cp = Cp437ToUnicode(static_cast<std::uint8_t>(b));
    SCOPED_TRACE(b);
    EXPECT_GE(cp, 0x20u);
    EXPECT_FALSE(cp >= 0x7F && cp < 0xA0) << "C1 control or DEL";
    EXPECT_FALSE(cp >= 0xD800 && cp <= 0xDFFF);
    EXPECT_FALSE(cp >= 0x1F000) << "emoji plane";
    EXPECT_FALSE(cp >= 0xFE00 && cp <= 0xFE0F) << "variation selector";
    EXPECT_FALSE(cp >= 0x0300 && cp < 0x0370) << "combining mark";
    bool blank = b == 0x00 || b == 0x20 || b == 0xFF;
    if (blank) {
      EXPECT_EQ(cp, U' ');
    } else {
      EXPECT_TRUE(seen.insert(cp).second) << "code point shared with another byte";
    }
  }
}

TEST(Utf8, EncodesEachLengthAndReplacesInvalid) {
  struct Case {
    char32_t cp;
    const char* utf8;
  };
  const Case cases[] = {
      {U'\u007F', "\x7f"},         {U'\u0080', "\xc2\x80"},     {U'\u07FF', "\xdf\xbf"},
      {U'\u0800', "\xe0\xa0\x80"}, {U'\uFFFD', "\xef\xbf\xbd"}, {U'\U00010000', "\xf0\x90\x80\x80"},
      {0xD800, "\xef\xbf\xbd"},    {0x110000, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, c.utf8) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
}

// --- The 7-bit stand-ins. ------------------------------------------------------

// What the DEC line-drawing set shows for the bytes it redraws, 0x5F-0x7E.
char32_t LineDrawing(char c) {
  static const char32_t kTable[32] = {
      U' ',      U'\u25C6', U'\u2592', U'\u2409', U'\u240C', U'\u240D', U'\u240A', U'\u00B0',
      U'\u00B1', U'\u2424', U'\u240B', U'\u2518', U'\u2510', U'\u250C', U'\u2514', U'\u253C',
      U'\u23BA', U'\u23BB', U'\u2500', U'\u23BC', U'\u23BD', U'\u251C', U'\u2524', U'\u2534',
      U'\u252C', U'\u2502', U'\u2264', U'\u2265', U'\u03C0', U'\u2260', U'\u00A3', U'\u00B7',
  };
  return c >= 0x5F && c <= 0x7E ? kTable[c - 0x5F] : static_cast<char32_t>(c);
}

// What a 7-bit terminal shows for code page 437 byte `b`.
char32_t SevenBitShows(std::uint8_t b) {
  const SevenBitGlyph g = Cp437ToSevenBit(b);
  return g.set == SevenBitSet::kLineDrawing ? LineDrawing(g.byte) : static_cast<char32_t>(g.byte);
}

TEST(SevenBit, GlyphsTheFormDraws) {
  struct Case {
    std::uint8_t byte;
    char32_t shows;
  };
  // clang-format off
  const Case cases[] = {
      {0xC4, U'\u2500'}, {0xB3, U'\u2502'}, {0xDA, U'\u250C'}, {0xBF, U'\u2510'},  // single box lines
      {0xC0, U'\u2514'}, {0xD9, U'\u2518'},
      {0xCD, U'='},      {0xBA, U'\u2502'}, {0xC9, U'\u250C'}, {0xBB, U'\u2510'},  // double: still apart
      {0xC8, U'\u2514'}, {0xBC, U'\u2518'},
      {0xB0, U'\u2592'}, {0xB1, U'\u2592'}, {0xDB, U'#'},                          // shades, the thumb
      {0xF8, U'\u00B0'}, {0x07, U'*'},      {0xFE, U'\u25C6'},                     // degree, bullet, box
      {0x11, U'<'},      {0x10, U'>'},      {0x1F, U'v'},      {0x1E, U'^'},       // arrows
      {0x12, U'='},      {0x18, U'^'},      {0x19, U'v'},      {0x1B, U'<'},      {0x1A, U'>'},
      {'A', U'A'},       {'q', U'q'},       {' ', U' '},       {0xFF, U' '},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(SevenBitShows(c.byte), c.shows) << "byte 0x" << std::hex << int{c.byte};
}

// Every byte of code page 437 as a printable 7-bit character of the look
// `glyph` gives; each checked further by `also`.
void ExpectEveryBytePrintable(SevenBitGlyph (*glyph)(std::uint8_t),
                              const std::function<void(int, const SevenBitGlyph&)>& also) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const SevenBitGlyph g = glyph(static_cast<std::uint8_t>(b));
    EXPECT_GE(g.byte, 0x20);
    EXPECT_LE(g.byte, 0x7E);
    also(b, g);
  }
}

TEST(SevenBit, EveryByteIsPrintableAndTheThumbStandsApart) {
  ExpectEveryBytePrintable(Cp437ToSevenBit, [](int b, const SevenBitGlyph& g) {
    // A blank needs no switch; the rest say which set they are drawn from.
    EXPECT_EQ(g.set == SevenBitSet::kEither, g.byte == ' ');
    if (b >= 0x20 && b < 0x7F) {
      EXPECT_EQ(SevenBitShows(static_cast<std::uint8_t>(b)), static_cast<char32_t>(b));
    }
  });
  for (std::uint8_t shade : {std::uint8_t{0xB0}, std::uint8_t{0xB1}, std::uint8_t{0xB2}})
    EXPECT_NE(SevenBitShows(0xDB), SevenBitShows(shade));
}

// For a terminal that draws line characters two cells wide: ASCII only,
// the form's glyphs as their nearest one-cell stand-ins, the thumb apart
// from the shades.
TEST(NarrowLook, EveryByteIsOneCellAsciiAndTheFormsGlyphsStayApart) {
  ExpectEveryBytePrintable(Cp437ToNarrow,
                           [](int, const SevenBitGlyph& g) { EXPECT_NE(g.set, SevenBitSet::kLineDrawing); });
  const std::pair<std::uint8_t, char> cases[] = {
      {0xC4, '-'}, {0xB3, '|'}, {0xDA, '+'}, {0xD9, '+'}, {0xCD, '='}, {0xBA, '|'},  // box lines
      {0xB0, '.'}, {0xB1, ':'}, {0xDB, '#'},                                         // shades, the thumb
      {0xF8, 'o'}, {0x07, 'o'}, {0xFE, '*'},                                         // degree, bullet, box
      {0x11, '<'}, {0x10, '>'}, {0x1F, 'v'}, {0x1E, '^'}, {'A', 'A'},  {' ', ' '},
  };
  for (const auto& [byte, shows] : cases)
    EXPECT_EQ(Cp437ToNarrow(byte).byte, shows) << "byte 0x" << std::hex << int{byte};
}

// --- The look. -----------------------------------------------------------------

TEST(Look, FromLocaleAndEnvironment) {
  struct Case {
    const char* codeset;
    const char* term;
    const char* no_color;
    bool utf8, colour;
    bool console = false;
  };
  const Case cases[] = {
      {"UTF-8", "xterm-256color", nullptr, true, true},
      {"utf8", "xterm", "", true, true},  // an empty NO_COLOR asks nothing
      {"ANSI_X3.4-1968", "xterm", nullptr, false, true},
      {"ISO-8859-1", "linux", nullptr, false, true, true},
      // The Linux console and its variants; not a terminal running inside it.
      {"UTF-8", "linux", nullptr, true, true, true},
      {"UTF-8", "linux-16color", nullptr, true, true, true},
      {"UTF-8", "linux-vt", nullptr, true, true, true},
      {"UTF-8", "linux2.6", nullptr, true, true, true},
      {"UTF-8", "linux", "1", true, false, false},
      {"UTF-8", "linux-m", nullptr, true, false, false},
      {"UTF-8", "screen.linux", nullptr, true, true, false},
      {"UTF-8", "tmux-256color", nullptr, true, true, false},
      {"", nullptr, nullptr, false, true},  // no TERM: taken as xterm-like
      {nullptr, "screen", nullptr, false, true},
      {"UTF-8", "xterm", "1", true, false},
      {"UTF-8", "vt100", nullptr, true, false},
      {"UTF-8", "vt102", nullptr, true, false},
      {"ANSI_X3.4-1968", "vt220", nullptr, false, false},
      {"UTF-8", "vt100-am", nullptr, true, false},
      {"UTF-8", "xterm-mono", nullptr, true, false},
      {"UTF-8", "vte-256color", nullptr, true, true},
      {"UTF-8", "xterm-direct", nullptr, true, true},
  };
  for (const Case& c : cases) {
    const DisplayLook look = LookFor(c.codeset, c.term, c.no_color);
    EXPECT_EQ(look.utf8, c.utf8) << (c.codeset ? c.codeset : "(null)") << " " << (c.term ? c.term : "(null)");
    EXPECT_EQ(look.colour, c.colour) << (c.codeset ? c.codeset : "(null)") << " " << (c.term ? c.term : "(null)");
    EXPECT_EQ(look.console, c.console) << (c.codeset ? c.codeset : "(null)") << " " << (c.term ? c.term : "(null)");
  }
}

// The same decision from the process's own environment, which it leaves as
// it was. A locale that is named but not installed goes by its name.
TEST(Look, FromTheProcessEnvironment) {
  struct Case {
    const char* lc_all;
    const char* term;
    const char* no_color;  // nullptr: unset
    DisplayLook look;
  };
  const Case cases[] = {
      {"C", "xterm", nullptr, {false, true}},
      {"C.UTF-8", "xterm", nullptr, {true, true}},
      {"xx_NOWHERE.UTF-8", "xterm", nullptr, {true, true}},
      {"xx_NOWHERE.ISO-8859-1", "xterm", nullptr, {false, true}},
      // A modifier after the character set is not part of it.
      {"xx_NOWHERE.UTF-8@euro", "xterm", nullptr, {true, true}},
      {"xx_NOWHERE.utf8@modifier", "xterm", nullptr, {true, true}},
      {"xx_NOWHERE.ISO-8859-15@euro", "xterm", nullptr, {false, true}},
      {"C.UTF-8", "vt220", nullptr, {true, false}},
      {"C.UTF-8", "xterm", "1", {true, false}},
      {"C.UTF-8", "xterm", "", {true, true}},
  };
  const char* const names[] = {"LC_ALL", "TERM", "NO_COLOR"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* v = std::getenv(name);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
  }
  const std::string locale_before = std::setlocale(LC_CTYPE, nullptr);
  for (const Case& c : cases) {
    ::setenv("LC_ALL", c.lc_all, 1);
    ::setenv("TERM", c.term, 1);
    if (c.no_color) ::setenv("NO_COLOR", c.no_color, 1);
    else ::unsetenv("NO_COLOR");
    EXPECT_EQ(LookFromEnvironment(), c.look) << c.lc_all << " " << c.term;
  }
  EXPECT_EQ(std::setlocale(LC_CTYPE, nullptr), locale_before) << "the process's locale changed";
  for (std::size_t i = 0; i < saved.size(); ++i) {
    if (saved[i]) ::setenv(names[i], saved[i]->c_str(), 1);
    else ::unsetenv(names[i]);
  }
}

// A locale that is named but not installed goes by the first variable that
// names one, in the order the C library reads them: LC_ALL, then LC_CTYPE,
// then LANG, an empty one counting as unset.
TEST(Look, AnUninstalledLocaleGoesByTheFirstVariableThatNamesOne) {
  struct Case {
    const char* lc_all;  // nullptr: unset
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const char* const utf8 = "xx_NOWHERE.UTF-8";
  const char* const latin1 = "xx_NOWHERE.ISO-8859-1";
  const Case cases[] = {
      {latin1, utf8, utf8, false},    {utf8, latin1, latin1, true}, {nullptr, utf8, latin1, true},
      {nullptr, latin1, utf8, false}, {"", "", utf8, true},         {"", latin1, utf8, false},
      {nullptr, nullptr, utf8, true},
  };
  const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG", "TERM"};
  std::vector<std::optional<std::string>> saved;
  for (const char* name : names) {
    const char* v = std::getenv(name);
    saved.push_back(v ? std::optional<std::string>(v) : std::nullopt);
  }
  auto set = [](const char* name, const char* value) {
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  };
  for (const Case& c : cases) {
    set("LC_ALL", c.lc_all);
    set("LC_CTYPE", c.lc_ctype);
    set("LANG", c.lang);
    set("TERM", "xterm");
    EXPECT_EQ(LookFromEnvironment().utf8, c.utf8)
        << (c.lc_all ? c.lc_all : "(unset)") << " " << (c.lc_ctype ? c.lc_ctype : "(unset)") << " "
        << (c.lang ? c.lang : "(unset)");
  }
  for (std::size_t i = 0; i < saved.size(); ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

// On a monochrome display each state the colours show stays apart from the
// states drawn next to it. The pairs are the run time's own.
TEST(Look, MonochromeKeepsEveryStateApart) {
  struct Pair {
    const char* what;
    std::uint8_t fg, bg;
  };
  // clang-format off
  const std::vector<std::vector<Pair>> neighbours = {
      {{"control", kBlack, kLightGrey}, {"focus", kWhite, kBlack}, {"pressed face", kWhite, kDarkGrey},
       {"disabled", kDarkGrey, kLightGrey}, {"access key", kRed, kLightGrey}},
      {{"focus", kWhite, kBlack}, {"access key in the focus", kYellow, kBlack}},
      {{"pressed face", kWhite, kDarkGrey}, {"access key on it", kYellow, kDarkGrey}},
      {{"menu", kBlack, kLightGrey}, {"highlighted item", kLightGrey, kBlack}, {"disabled item", kDarkGrey, kLightGrey},
       {"disabled highlighted item", kDarkGrey, kBlack}, {"access key in the highlight", kYellow, kBlack}},
  };
  // clang-format on
  for (const auto& group : neighbours)
    for (std::size_t i = 0; i < group.size(); ++i)
      for (std::size_t j = i + 1; j < group.size(); ++j)
        EXPECT_NE(MonoAttributes(group[i].fg, group[i].bg), MonoAttributes(group[j].fg, group[j].bg))
            << group[i].what << " and " << group[j].what;
  // Light text on dark is plain, dark on light is reversed.
  EXPECT_EQ(MonoAttributes(kLightGrey, kBlack), 0);
  EXPECT_EQ(MonoAttributes(kBlack, kLightGrey), kMonoReverse);
  EXPECT_EQ(MonoAttributes(kRed, kBlue), 0) << "a form's own colours";
}

// --- The writer: exact bytes. ------------------------------------------------

Screen Blank(int cols, int rows) { return Screen(Size{cols, rows}); }

// `s` after `edit`.
template <typename Edit>
Screen with(Screen s, Edit edit) {
  edit(s);
  return s;
}

TEST(RenderFrame, ColourCodes) {
  const int fg[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int c = 0; c < 16; ++c) {
    EXPECT_EQ(ForegroundCode(static_cast<std::uint8_t>(c)), fg[c]) << c;
    EXPECT_EQ(BackgroundCode(static_cast<std::uint8_t>(c)), fg[c] + 10) << c;
  }
}

TEST(RenderFrame, ExactBytes) {
  struct Case {
    const char* name;
    Screen previous;
    bool has_previous;
    Screen next;
    std::string bytes;
    DisplayLook look = {};
  };
  const Screen grey4x2 = Blank(4, 2);
  const DisplayLook seven_bit{false, true}, mono{true, false}, console{true, true, true};
  // clang-format off
  const Case cases[] = {
      {"first frame: later rows by carriage return and line feed", {}, false, grey4x2,
       "\x1b[0m\x1b[1;1H\x1b[37;40m    \r\n    "},
      {"first frame, colours and glyphs", {}, false,
       with(Blank(3, 1), [](Screen& s) {
         s.put(0, 0, {0xB0, kLightGrey, kBlack});
         s.put(1, 0, {0xF8, kYellow, kBlue});
         s.put(2, 0, {'F', kYellow, kRed});
       }),
       "\x1b[0m\x1b[1;1H\x1b[37;40m\xe2\x96\x91\x1b[93;44m\xc2\xb0\x1b[41mF"},
      {"size changed: all of it", Blank(4, 2), true, Blank(2, 1), "\x1b[0m\x1b[1;1H\x1b[37;40m  "},
      {"no change", grey4x2, true, grey4x2, ""},
      {"one changed cell", grey4x2, true, with(grey4x2, [](Screen& s) { s.put(2, 1, {'x', kLightGrey, kBlack}); }),
       "\x1b[0m\x1b[2;3H\x1b[37;40mx"},
      {"two adjacent cells: one move", grey4x2, true,
       with(grey4x2, [](Screen& s) { s.text(1, 0, "ab", kLightGrey, kBlack); }),
       "\x1b[0m\x1b[1;2H\x1b[37;40mab"},
      {"colour change only", grey4x2, true,
       with(grey4x2, [](Screen& s) { s.put(1, 1, {' ', kLightGrey, kBlue}); }),
       "\x1b[0m\x1b[2;2H\x1b[37;44m "},
      {"foreground then background change in one run", grey4x2, true,
       with(grey4x2, [](Screen& s) {
         s.put(0, 0, {'a', kRed, kBlack});
         s.put(1, 0, {'b', kRed, kGreen});
         s.put(2, 0, {'c', kBlue, kGreen});
       }),
       "\x1b[0m\x1b[1;1H\x1b[31;40ma\x1b[42mb\x1b[34mc"},
      {"last column, then start of the next row", Blank(10, 3), true,
       with(Blank(10, 3), [](Screen& s) {
         s.put(9, 0, {'r', kLightGrey, kBlack});
         s.put(0, 1, {'n', kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;10H\x1b[37;40mr\r\nn"},
      {"two rows down: a line feed each", Blank(10, 4), true,
       with(Blank(10, 4), [](Screen& s) {
         s.put(9, 0, {'r', kLightGrey, kBlack});
         s.put(1, 2, {'n', kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;10H\x1b[37;40mr\r\n\n n"},
      {"bottom-right cell", Blank(10, 3), true,
       with(Blank(10, 3), [](Screen& s) { s.put(9, 2, {'z', kLightGrey, kBlack}); }),
       "\x1b[0m\x1b[3;10H\x1b[37;40mz"},
      {"bright colours", grey4x2, true,
       with(grey4x2, [](Screen& s) {
         s.put(0, 0, {'w', kWhite, kLightBlue});
         s.put(1, 0, {'g', kDarkGrey, kLightGreen});
       }),
       "\x1b[0m\x1b[1;1H\x1b[97;104mw\x1b[90;102mg"},
      {"short gap: rewritten", Blank(10, 3), true,
       with(Blank(10, 3), [](Screen& s) {
         s.put(1, 0, {'a', kLightGrey, kBlack});
         s.put(4, 0, {'b', kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;2H\x1b[37;40ma  b"},
      {"long gap: moved forward over", Blank(20, 3), true,
       with(Blank(20, 3), [](Screen& s) {
         s.put(0, 0, {'a', kLightGrey, kBlack});
         s.put(19, 0, {'b', kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;1H\x1b[37;40ma\x1b[18Cb"},
      {"gap in other colours: moved over", Blank(10, 1), true,
       with(Blank(10, 1), [](Screen& s) {
         s.put(0, 0, {'a', kLightGrey, kBlack});
         s.put(1, 0, {' ', kRed, kBlue});
         s.put(2, 0, {' ', kRed, kBlue});
         s.put(3, 0, {'b', kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;1H\x1b[37;40ma\x1b[31;44m  \x1b[37;40mb"},
      {"gap of wide glyphs: moved over", with(Blank(10, 1), [](Screen& s) { s.fill({0, 0, 10, 1}, {0xB0, 7, 0}); }),
       true,
       with(Blank(10, 1), [](Screen& s) {
         s.fill({0, 0, 10, 1}, {0xB0, 7, 0});
         s.put(0, 0, {'a', kLightGrey, kBlack});
         s.put(3, 0, {'b', kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;1H\x1b[37;40ma\x1b[2Cb"},
      {"7-bit: line drawing only around the glyphs that need it, ASCII at the end", {}, false,
       with(Blank(7, 1), [](Screen& s) {
         s.put(0, 0, {0xDA, kLightGrey, kBlack});
         s.put(1, 0, {0xC4, kLightGrey, kBlack});
         s.put(2, 0, {' ', kLightGrey, kBlack});  // the same in both sets
         s.put(3, 0, {'A', kLightGrey, kBlack});
         s.put(4, 0, {0xC4, kLightGrey, kBlack});
         s.put(5, 0, {'a', kLightGrey, kBlack});
         s.put(6, 0, {0xF8, kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;1H\x1b[37;40m\x1b(0lq \x1b(BA\x1b(0q\x1b(Ba\x1b(0f\x1b(B", seven_bit},
      {"7-bit: accented letters and the thumb", {}, false,
       with(Blank(3, 1), [](Screen& s) {
         s.put(0, 0, {0x82, kLightGrey, kBlack});
         s.put(1, 0, {0xDB, kLightGrey, kBlack});
         s.put(2, 0, {0xB1, kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;1H\x1b[37;40me#\x1b(0a\x1b(B", seven_bit},
      {"monochrome: attributes added, or reset and set", {}, false,
       with(Blank(5, 1), [](Screen& s) {
         s.put(0, 0, {'p', kLightGrey, kBlack});
         s.put(1, 0, {'a', kBlack, kLightGrey});
         s.put(2, 0, {'c', kRed, kLightGrey});
         s.put(3, 0, {'f', kWhite, kBlack});
         s.put(4, 0, {'u', kWhite, kDarkGrey});
       }),
       "\x1b[0m\x1b[1;1Hp\x1b[7ma\x1b[4mc\x1b[0;1mf\x1b[0;4mu", mono},
      {"console: bold off before a dark foreground, dark grey behind as brown", {}, false,
       with(Blank(4, 1), [](Screen& s) {
         s.put(0, 0, {'f', kWhite, kBlack});
         s.put(1, 0, {'u', kWhite, kDarkGrey});
         s.put(2, 0, {'b', kBlack, kLightGrey});
         s.put(3, 0, {'c', kLightCyan, kLightBlue});
       }),
       "\x1b[0m\x1b[1;1H\x1b[97;40mf\x1b[43mu\x1b[22;30;47mb\x1b[96;44mc", console},
  };
  // clang-format on
  for (const Case& c : cases) {
    const Screen* previous = c.has_previous ? &c.previous : nullptr;
    TerminalState terminal{c.look};
    EXPECT_EQ(RenderFrame(previous, c.next, terminal), c.bytes) << c.name;
  }
}

// Frame after frame, the writer starts from the colours and the cursor the
// last frame left, until told to forget them.
TEST(RenderFrame, ConsecutiveFramesCarryColoursAndCursor) {
  struct Step {
    const char* name;
    Screen next;
    bool forget;  // the terminal's state is in doubt before this frame
    bool full;    // every cell is written again
    std::string bytes;
  };
  const Screen blank = Blank(10, 3);
  const Screen a = with(blank, [](Screen& s) { s.put(1, 0, {'a', kLightGrey, kBlack}); });
  const Screen ab = with(a, [](Screen& s) { s.put(2, 0, {'b', kLightGrey, kBlack}); });
  const Screen abc = with(ab, [](Screen& s) { s.put(5, 0, {'c', kLightGrey, kBlack}); });
  const Screen abcd = with(abc, [](Screen& s) { s.put(4, 2, {'d', kYellow, kBlack}); });
  const Screen abcde = with(abcd, [](Screen& s) { s.put(0, 1, {'e', kYellow, kBlue}); });
  const Screen wide = Blank(12, 3);
  // clang-format off
  const Step steps[] = {
      {"first frame: reset, then everything", blank, false, true,
       "\x1b[0m\x1b[1;1H\x1b[37;40m          \r\n          \r\n          "},
      {"no reset, the colours in force kept", a, false, false, "\x1b[1;2Ha"},
      {"the cell after the cursor: no move", ab, false, false, "b"},
      {"a short gap after the cursor: rewritten", abc, false, false, "  c"},
      {"nothing changed: nothing written", abc, false, false, ""},
      {"the state survives an empty frame", abcd, false, false, "\x1b[3;5H\x1b[93md"},
      {"a row up to its start: carriage return and CUU", abcde, false, false, "\r\x1b[A\x1b[44me"},
      {"in doubt: reset and move again", with(abcde, [](Screen& s) { s.put(1, 1, {'f', kYellow, kBlue}); }), true,
       false, "\x1b[0m\x1b[2;2H\x1b[93;44mf"},
      {"a full redraw after forgetting", blank, true, true,
       "\x1b[0m\x1b[1;1H\x1b[37;40m          \r\n          \r\n          "},
      {"after the last column: back to the row's start and on", with(blank, [](Screen& s) {
         s.put(9, 2, {'z', kLightGrey, kBlack});
       }),
       false, false, "\r\x1b[9Cz"},
      {"another size: forgotten by itself", wide, false, false,
       "\x1b[0m\x1b[1;1H\x1b[37;40m            \r\n            \r\n            "},
  };
  // clang-format on
  TerminalState terminal;
  const Screen* previous = nullptr;
  for (const Step& step : steps) {
    if (step.forget) terminal.forget();
    EXPECT_EQ(RenderFrame(step.full ? nullptr : previous, step.next, terminal), step.bytes) << step.name;
    previous = &step.next;
  }
}

// The cursor sent to a cell from where the last frame left it, the
// shortest way; a terminal model lands it on the cell each time.
TEST(CursorMove, TheShortestWayFromWhereTheFrameLeftIt) {
  struct Case {
    const char* name;
    int from_x, from_y;  // -1 for x: just after the last column
    bool known;
    int x, y;
    std::string bytes;
  };
  const Case cases[] = {
      {"already there", 10, 5, true, 10, 5, ""},
      {"one back: a backspace", 10, 5, true, 9, 5, "\b"},
      {"a few back: backspaces, no longer than CUB", 10, 5, true, 6, 5, "\b\b\b\b"},
      {"further back: CUB", 10, 5, true, 2, 5, "\x1b[8D"},
      {"forward", 10, 5, true, 12, 5, "\x1b[2C"},
      {"a row down", 10, 5, true, 10, 6, "\x1b[B"},
      {"up and back", 10, 5, true, 9, 2, "\x1b[3A\b"},
      {"far off: absolute, as short", 10, 5, true, 70, 20, "\x1b[21;71H"},
      {"from after the last column: carriage return and forward", -1, 5, true, 3, 5, "\r\x1b[3C"},
      {"from after the last column, far: absolute", -1, 5, true, 70, 7, "\x1b[8;71H"},
      {"nothing known: absolute", 10, 5, false, 9, 5, "\x1b[6;10H"},
  };
  for (const Case& c : cases) {
    VtermScreen vt(80, 25);
    std::string start;
    AppendCursorMove(start, c.from_x < 0 ? 79 : c.from_x, c.from_y);
    if (c.from_x < 0) start += 'x';  // the cursor waits after the last column
    vt.feed(start);
    TerminalState terminal;
    terminal.known = c.known;
    terminal.x = c.from_x;
    terminal.y = c.from_y;
    std::string out;
    AppendCursorMove(out, terminal, c.x, c.y);
    EXPECT_EQ(out, c.bytes) << c.name;
    EXPECT_EQ(terminal.x, c.x) << c.name;
    EXPECT_EQ(terminal.y, c.y) << c.name;
    vt.feed(out);
    if (c.known) {
      EXPECT_EQ(vt.cursor().col, c.x) << c.name;
      EXPECT_EQ(vt.cursor().row, c.y) << c.name;
    }
  }
}

// Rows, columns and counts of one, two, three, four and five digits, as
// absolute moves and as relative ones from a known cell.
TEST(CursorMove, NumbersOfEveryLength) {
  struct Case {
    int x, y;
    std::string bytes;
  };
  const Case absolute[] = {
      {0, 0, "\x1b[1;1H"},         {9, 8, "\x1b[9;10H"},         {98, 99, "\x1b[100;99H"},
      {399, 119, "\x1b[120;400H"}, {998, 999, "\x1b[1000;999H"}, {12344, 0, "\x1b[1;12345H"},
  };
  for (const Case& c : absolute) {
    std::string out;
    AppendCursorMove(out, c.x, c.y);
    EXPECT_EQ(out, c.bytes) << c.x << "," << c.y;
  }
  // From (5, 0), known.
  const Case relative[] = {
      {155, 0, "\x1b[150C"},
      {5, 105, "\x1b[105B"},
      {1005, 0, "\x1b[1000C"},
  };
  for (const Case& c : relative) {
    TerminalState terminal;
    terminal.known = true;
    terminal.x = 5;
    terminal.y = 0;
    std::string out;
    AppendCursorMove(out, terminal, c.x, c.y);
    EXPECT_EQ(out, c.bytes) << c.x << "," << c.y;
  }
}

// Whether the libvterm screen shows `screen` cell for cell; the cells that
// differ otherwise.
std::string CellsNotShown(const VtermScreen& vt, const Screen& screen) {
  std::string wrong;
  for (int y = 0; y < screen.rows(); ++y)
    for (int x = 0; x < screen.cols(); ++x) {
      const Cell& want = screen.at(x, y);
      if (vt.codePoint(y, x) != Cp437ToUnicode(want.ch) || vt.fg(y, x) != want.fg || vt.bg(y, x) != want.bg)
        wrong += " " + std::to_string(x) + "," + std::to_string(y);
    }
  return wrong;
}

// A frame whose last write ends in the last column leaves the terminal
// waiting to wrap, its cursor still on that column; the writer must not
// count it a cell further on. A terminal emulator reads, after such a
// frame, the move to the focus and a frame after it: the cursor lands where
// it was sent and the next change on that row lands in its cell.
TEST(CursorMove, AfterAFrameEndingInTheLastColumn) {
  struct Case {
    const char* name;
    int x, y;  // where the cursor is sent after the frame
  };
  // clang-format off
  const Case cases[] = {
      {"one cell back", 18, 1},
      {"two cells back", 17, 1},
      {"a few cells back", 13, 1},
      {"a row down and back", 17, 2},
      {"a row up and back", 17, 0},
  };
  // clang-format on
  const Screen blank = Blank(20, 4);
  for (const Case& c : cases) {
    VtermScreen vt(20, 4);
    TerminalState terminal;
    Screen shown;
    vt.feed(RenderUpdate(shown, blank, terminal, true));
    // The frame ends in the last column of row 1.
    const Screen edge = with(blank, [](Screen& s) { s.put(19, 1, {'e', kYellow, kBlue}); });
    vt.feed(RenderUpdate(shown, edge, terminal));
    std::string move;
    AppendCursorMove(move, terminal, c.x, c.y);
    vt.feed(move);
    EXPECT_EQ(vt.cursor().col, c.x) << c.name << ": " << ::testing::PrintToString(move);
    EXPECT_EQ(vt.cursor().row, c.y) << c.name;
    // Two changes right of where the cursor was sent, one on its row.
    const Screen next = with(edge, [&](Screen& s) {
      s.put(c.x + 1, c.y, {'n', kWhite, kRed});
      s.put(c.x - 1, 2, {'m', kWhite, kRed});
    });
    vt.feed(RenderUpdate(shown, next, terminal));
    EXPECT_EQ(CellsNotShown(vt, next), "") << c.name << ": cells not as the frame has them";
  }
}

// Changes to the left of where the cursor stands, on its row and on the
// rows next to it, each reached the shortest way: backspaces, CUB, a
// carriage return (and the cells before written again when that is
// shorter), or CUU and CUD first; after the last column, where terminals
// differ on what a backspace does, only a carriage return or an absolute
// move. The bytes replayed on a terminal emulator, after the frame that
// left the cursor there, show the frame, and the cursor stands after the
// last cell written.
TEST(CursorMove, BackAlongTheRow) {
  struct Case {
    const char* name;
    int from_x, from_y;   // -1 for x: after a frame ending in the row's last column
    std::vector<int> xs;  // the columns that change, on row `y`
    int y;
    std::string bytes;
  };
  // clang-format off
  const Case cases[] = {
      {"one cell left: a backspace",                10, 1, {9}, 1,      "\bx"},
      {"one left and the cursor's own cell",        10, 1, {9, 10}, 1,  "\bxx"},
      {"three left: backspaces",                    10, 1, {7}, 1,      "\b\b\bx"},
      {"four left: backspaces, as long as CUB",     10, 1, {6}, 1,      "\b\b\b\bx"},
      {"seven left: CUB",                           19, 1, {12}, 1,     "\x1b[7Dx"},
      {"twelve left: CUB of two digits",            25, 1, {13}, 1,     "\x1b[12Dx"},
      {"to column 0: a carriage return",            10, 1, {0}, 1,      "\rx"},
      {"near column 0: the cells before rewritten", 10, 1, {2}, 1,      "\r  x"},
      {"a row down and back",                       10, 1, {8}, 2,      "\x1b[B\b\bx"},
      {"a row up and back",                         10, 2, {9}, 1,      "\x1b[A\bx"},
      {"after the last column, one left",           -1, 1, {28}, 1,     "\r\x1b[28Cx"},
      {"after the last column, to column 0",        -1, 1, {0}, 1,      "\rx"},
      {"after the last column, a row down and back", -1, 1, {25}, 2,    "\x1b[3;26Hx"},
  };
  // clang-format on
  const Screen blank = Blank(30, 4);
  for (const Case& c : cases) {
    VtermScreen vt(30, 4);
    TerminalState terminal;
    Screen shown;
    vt.feed(RenderUpdate(shown, blank, terminal, true));
    std::string before;
    Screen first = blank;
    if (c.from_x < 0) {
      first.put(29, c.from_y, {'e', kLightGrey, kBlack});
      before = RenderUpdate(shown, first, terminal);
    } else {
      AppendCursorMove(before, terminal, c.from_x, c.from_y);
    }
    vt.feed(before);
    Screen next = first;
    for (int x : c.xs) next.put(x, c.y, {'x', kLightGrey, kBlack});
    const std::string out = RenderUpdate(shown, next, terminal);
    EXPECT_EQ(out, c.bytes) << c.name;
    vt.feed(out);
    EXPECT_EQ(CellsNotShown(vt, next), "") << c.name << ": cells not as the frame has them";
    EXPECT_EQ(vt.cursor().col, c.xs.back() + 1) << c.name;
    EXPECT_EQ(vt.cursor().row, c.y) << c.name;
    EXPECT_EQ(terminal.x, c.xs.back() + 1) << c.name;
  }
}

// A scroll bar's thumb moved by one cell, left and right, by a key (a
// readout below it changes too) and by a drag, from the cursor resting on
// the thumb and back onto it after the frame, as the run time leaves it:
// the fewest bytes, counted by hand (UTF-8 glyphs of three bytes).
TEST(CursorMove, AThumbMovedOneCellTakesTheFewestBytes) {
  struct Case {
    const char* name;
    int to;        // the thumb's column after the move, from 12
    bool readout;  // the readout's digit at (7, 6) changes
    std::string bytes;
  };
  const std::string thumb = "\xe2\x96\x88", track = "\xe2\x96\x92";
  // clang-format off
  const Case cases[] = {
      {"Left key: back a cell, the readout, back onto the thumb", 11, true,
       "\b" + thumb + track + "\x1b[7;8H4\x1b[6;12H"},
      {"leftward drag: back a cell, back onto the thumb", 11, false, "\b" + thumb + track + "\b\b"},
      {"Right key: from the thumb, the readout, onto the thumb", 13, true,
       track + thumb + "\x1b[7;8H6\x1b[6;14H"},
      {"rightward drag: from the thumb, back onto it", 13, false, track + thumb + "\b"},
  };
  // clang-format on
  auto bar = [](int thumb_at, char digit) {
    Screen s = Blank(40, 10);
    for (int x = 5; x < 31; ++x) s.put(x, 5, {0xB1, kLightGrey, kBlack});
    s.put(thumb_at, 5, {0xDB, kLightGrey, kBlack});
    s.put(7, 6, {static_cast<std::uint8_t>(digit), kLightGrey, kBlack});
    return s;
  };
  for (const Case& c : cases) {
    VtermScreen vt(40, 10);
    TerminalState terminal;
    Screen shown;
    std::string out = RenderUpdate(shown, bar(12, '5'), terminal, true);
    AppendCursorMove(out, terminal, 12, 5);
    vt.feed(out);
    const Screen next = bar(c.to, c.readout ? (c.to < 12 ? '4' : '6') : '5');
    std::string frame = RenderUpdate(shown, next, terminal);
    AppendCursorMove(frame, terminal, c.to, 5);
    EXPECT_EQ(frame, c.bytes) << c.name;
    vt.feed(frame);
    EXPECT_EQ(CellsNotShown(vt, next), "") << c.name;
    EXPECT_EQ(vt.cursor().col, c.to) << c.name;
    EXPECT_EQ(vt.cursor().row, 5) << c.name;
  }
}

// Unchanged cells between two changes on a row are written again where
// that takes fewer bytes than moving past them, and passed by CUF where it
// does not or where it takes as many; a gap in other colours costs a
// colour change both ways, and the colour change that a change in other
// colours after the gap needs is counted both ways too.
TEST(RenderFrame, AGapBetweenChangesIsWrittenAgainOnlyWhereShorter) {
  struct Case {
    const char* name;
    std::vector<Cell> gap;  // the unchanged cells between 'a' at (1, 0) and 'b' after them
    std::string bytes;
    std::uint8_t b_fg = kLightGrey;  // the foreground of 'b'
  };
  const Cell x{'x', kLightGrey, kBlack}, shade{0xB1, kLightGrey, kBlack}, accent{0x82, kLightGrey, kBlack},
      other{'x', kWhite, kBlack};
  // clang-format off
  const Case cases[] = {
      {"one plain cell", {x}, "axb"},
      {"one cell of a two-byte glyph", {accent}, "a\xc3\xa9" "b"},
      {"one cell of a three-byte glyph: as long as CUF", {shade}, "a\x1b[Cb"},
      {"two plain cells", {x, x}, "axxb"},
      {"a plain cell and a two-byte glyph", {x, accent}, "ax\xc3\xa9" "b"},
      {"a plain cell and a three-byte glyph: as long as CUF", {x, shade}, "a\x1b[2Cb"},
      {"three plain cells", {x, x, x}, "axxxb"},
      {"four plain cells: as long as CUF", {x, x, x, x}, "a\x1b[4Cb"},
      {"one cell in other colours", {other}, "a\x1b[Cb"},
      {"one plain cell before a change in other colours", {x}, "ax\x1b[97mb", kWhite},
      {"four plain cells before a change in other colours: as long as CUF", {x, x, x, x}, "a\x1b[4C\x1b[97mb", kWhite},
      {"one cell in the colours of the change after it", {other}, "a\x1b[97mxb", kWhite},
  };
  // clang-format on
  for (const Case& c : cases) {
    const int gap = static_cast<int>(c.gap.size());
    Screen shown = Blank(12, 2);
    for (int k = 0; k < gap; ++k) shown.put(2 + k, 0, c.gap[static_cast<std::size_t>(k)]);
    const Screen next = with(shown, [&](Screen& s) {
      s.put(1, 0, {'a', kLightGrey, kBlack});
      s.put(2 + gap, 0, {'b', c.b_fg, kBlack});
    });
    TerminalState terminal;
    terminal.known = true;
    terminal.fg = kLightGrey;
    terminal.bg = kBlack;
    terminal.x = 1;
    terminal.y = 0;
    EXPECT_EQ(RenderUpdate(shown, next, terminal), c.bytes) << c.name;
    EXPECT_EQ(shown, next) << c.name;
  }
}

// Told where the damage is, the writer looks nowhere else: a change
// outside it is neither written nor taken into its copy of the shown frame.
TEST(RenderFrame, DamageLimitsWhatIsCompared) {
  const Screen blank = Blank(10, 3);
  const Screen next = with(blank, [](Screen& s) {
    s.put(1, 0, {'a', kLightGrey, kBlack});
    s.put(5, 2, {'b', kLightGrey, kBlack});
    s.put(7, 2, {'c', kLightGrey, kBlack});
  });
  Screen shown = blank;
  TerminalState terminal;
  const Rect damage[] = {{7, 2, 3, 1}, {4, 1, 2, 2}, {-5, -5, 2, 2}};
  EXPECT_EQ(RenderDamage(shown, next, terminal, damage), "\x1b[0m\x1b[3;6H\x1b[37;40mb c");
  EXPECT_EQ(shown.at(1, 0), blank.at(1, 0));
  EXPECT_EQ(shown.at(5, 2), next.at(5, 2));
  EXPECT_EQ(shown.at(7, 2), next.at(7, 2));
  EXPECT_EQ(RenderDamage(shown, next, terminal, {}), "");
}

// Rectangles of damage that begin and end on rows of their own: each row
// is compared within the rectangles that reach it and nowhere else, and a
// damage of many rectangles is followed as well as one of a few.
TEST(RenderFrame, DamageRowsAreThoseOfTheRectanglesThatReachThem) {
  struct Case {
    const char* name;
    std::vector<Rect> damage;
    std::vector<Point> inside, outside;  // changed cells
  };
  std::vector<Rect> many;
  std::vector<Point> many_inside;
  for (int k = 0; k < 20; ++k) {
    many.push_back(Rect{k * 2, 1, 1, 1});
    many_inside.push_back(Point{k * 2, 1});
  }
  const Case cases[] = {
      {"one short beside a tall one, one below the short",
       {{0, 0, 4, 2}, {6, 0, 4, 5}, {2, 3, 3, 2}},
       {{1, 1}, {7, 3}, {3, 4}, {9, 0}},
       {{1, 2}, {5, 0}, {1, 4}, {11, 2}}},
      {"one inside another's rows, starting lower",
       {{0, 0, 12, 1}, {3, 2, 2, 2}, {0, 5, 12, 1}},
       {{11, 0}, {4, 3}, {0, 5}},
       {{4, 1}, {4, 4}, {0, 3}}},
      {"many rectangles on one row", many, many_inside, {{0, 0}, {41, 1}, {43, 2}}},
  };
  for (const Case& c : cases) {
    const Screen blank = Blank(44, 6);
    Screen next = blank;
    for (Point p : c.inside) next.put(p.x, p.y, {'i', kWhite, kBlue});
    for (Point p : c.outside) next.put(p.x, p.y, {'o', kWhite, kBlue});
    Screen shown = blank;
    TerminalState terminal;
    const std::string out = RenderDamage(shown, next, terminal, c.damage);
    EXPECT_EQ(std::count(out.begin(), out.end(), 'i'), static_cast<std::ptrdiff_t>(c.inside.size())) << c.name;
    EXPECT_EQ(out.find('o'), std::string::npos) << c.name;
    for (Point p : c.inside) EXPECT_EQ(shown.at(p.x, p.y), next.at(p.x, p.y)) << c.name << " " << p.x << "," << p.y;
    for (Point p : c.outside) EXPECT_EQ(shown.at(p.x, p.y), blank.at(p.x, p.y)) << c.name << " " << p.x << "," << p.y;
  }
}

// However the rectangles of a damage are listed, the frame goes down the
// screen: rows are written top to bottom, those of one rectangle and of
// several alike, and a rectangle wholly off the screen changes nothing.
TEST(RenderFrame, DamageIsWrittenTopToBottomInAnyOrder) {
  const Screen blank = Blank(10, 5);
  const Screen next = with(blank, [](Screen& s) {
    s.put(1, 0, {'a', kLightGrey, kBlack});
    s.put(2, 2, {'b', kLightGrey, kBlack});
    s.put(3, 3, {'c', kLightGrey, kBlack});
    s.put(6, 4, {'d', kLightGrey, kBlack});
  });
  const std::string want = "\x1b[0m\x1b[1;2H\x1b[37;40ma\x1b[2Bb\x1b[Bc\x1b[B  d";
  const std::vector<Rect> orders[] = {
      {{0, 4, 10, 1}, {0, 2, 10, 2}, {0, 0, 10, 1}},
      {{0, 2, 10, 2}, {-3, 9, 4, 4}, {0, 4, 10, 1}, {0, 0, 10, 1}},
      {{5, 4, 5, 1}, {0, 0, 10, 1}, {0, 4, 5, 1}, {0, 2, 10, 2}},
  };
  for (const std::vector<Rect>& damage : orders) {
    Screen shown = blank;
    TerminalState terminal;
    EXPECT_EQ(RenderDamage(shown, next, terminal, damage), want) << damage.size() << " rectangles";
  }
}

// A frame and the cursor's move after it, written in one pass, are the
// bytes of the frame followed by AppendCursorMove(), and leave the same
// state: after cells were written (in each look, the 7-bit one ending in
// the line-drawing set), after none were (the cursor then moves from where
// the last frame left it, known or not), with the cursor already there, and
// for a screen of no cells.
TEST(RenderFrame, TheCursorMoveGoesInTheSamePass) {
  struct Case {
    const char* name;
    DisplayLook look;
    bool known;   // the terminal's state before the frame
    bool change;  // the frame changes a cell
    Point cursor;
    Size size = {12, 4};
  };
  const Case cases[] = {
      {"a change, then up and back", {true, true}, true, true, {2, 0}},
      {"a change in the line-drawing set, then down", {false, false}, true, true, {11, 3}},
      {"a change on the console, the cursor where it ends", {true, true, true}, true, true, {9, 2}},
      {"no change, from a known cell", {true, true}, true, false, {0, 1}},
      {"no change, nothing known", {false, true}, false, false, {5, 3}},
      {"no change, the cursor where it is", {true, false}, true, false, {4, 1}},
      {"a change, nothing known", {true, true}, false, true, {0, 0}},
      {"no cells", {true, true}, true, false, {3, 3}, {0, 0}},
  };
  for (const Case& c : cases) {
    const Screen before(c.size, Cell{' ', kBlack, kLightGrey});
    Screen next = before;
    if (c.change) {
      next.put(6, 2, {0xC4, kWhite, kBlue});
      next.put(8, 2, {0xC4, kWhite, kBlue});
    }
    TerminalState start{c.look};
    if (c.known) {
      start.known = true;
      start.fg = kBlack;
      start.bg = kLightGrey;
      start.attrs = kMonoReverse;
      start.x = 4;
      start.y = 1;
    }
    const Rect damage[] = {{5, 2, 5, 1}};
    for (bool by_damage : {true, false}) {
      Screen shown_two = before, shown_one = before;
      TerminalState two = start, one = start;
      std::string bytes_two = "queued", bytes_one = "queued";
      if (by_damage) {
        AppendDamage(bytes_two, shown_two, next, two, damage);
        AppendDamage(bytes_one, shown_one, next, one, damage, c.cursor);
      } else {
        AppendUpdate(bytes_two, shown_two, next, two, false);
        AppendUpdate(bytes_one, shown_one, next, one, false, c.cursor);
      }
      AppendCursorMove(bytes_two, two, c.cursor.x, c.cursor.y);
      const std::string what = std::string(c.name) + (by_damage ? ", by damage" : ", by update");
      EXPECT_EQ(bytes_one, bytes_two) << what;
      EXPECT_TRUE(shown_one == next) << what;
      EXPECT_EQ(one.known, two.known) << what;
      EXPECT_EQ(one.x, two.x) << what;
      EXPECT_EQ(one.y, two.y) << what;
      EXPECT_EQ(one.fg, two.fg) << what;
      EXPECT_EQ(one.bg, two.bg) << what;
      EXPECT_EQ(one.attrs, two.attrs) << what;
    }
  }
}

TEST(RenderFrame, ForgettingKeepsTheLook) {
  TerminalState terminal{DisplayLook{false, false}};
  terminal.known = true;
  terminal.forget();
  EXPECT_FALSE(terminal.known);
  EXPECT_EQ(terminal.look, (DisplayLook{false, false}));
}

// --- The writer against a model terminal. ------------------------------------

// Just enough of a terminal for the writer's output: CUP, CUF, CUB, CUU,
// CUD, BS, CR, LF, SGR (colours, and the attributes 1, 2, 4 and 7), the
// designation of the ASCII and DEC line-drawing sets, and text with
// auto-wrap, in UTF-8 or in 7-bit bytes. Cells hold code points; 0 marks
// what nothing wrote. A printable byte, a backspace or a relative move in
// the pending-wrap state, a backspace at column 0, a move off the screen, a
// line feed on the bottom row, or any unknown sequence, fails.
class ModelTerminal {
 public:
  struct Cell {
    char32_t cp = 0;
    int fg = -1, bg = -1, attrs = 0;
    bool operator==(const Cell&) const = default;
  };

  ModelTerminal(int cols, int rows, bool utf8)
      : cols_(cols), rows_(rows), utf8_(utf8), cells_(static_cast<std::size_t>(cols * rows)) {}

  void apply(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 2, bytes.size());
        if (bytes[i + 1] == '(') {
          ASSERT_TRUE(bytes[i + 2] == '0' || bytes[i + 2] == 'B');
          ASSERT_FALSE(utf8_) << "set switch on a UTF-8 terminal";
          lines_ = bytes[i + 2] == '0';
          i += 3;
          continue;
        }
        ASSERT_EQ(bytes[i + 1], '[');
        const std::optional<support::Csi> csi = support::ReadCsi(bytes, i);
        ASSERT_TRUE(csi.has_value()) << "a sequence cut short";
        const std::vector<int>& params = csi->params;
        const char final = csi->final;
        if (final == 'H') {
          ASSERT_LE(params.size(), 2u);
          y_ = std::max(params[0], 1) - 1;
          x_ = params.size() > 1 ? std::max(params[1], 1) - 1 : 0;
          ASSERT_TRUE(x_ >= 0 && x_ < cols_ && y_ >= 0 && y_ < rows_) << "move off the screen";
          wrap_pending_ = false;
        } else if (final == 'C') {
          ASSERT_EQ(params.size(), 1u);
          ASSERT_FALSE(wrap_pending_) << "forward from the pending wrap";
          ASSERT_GE(x_, 0) << "forward from nowhere";
          x_ += std::max(params[0], 1);
          ASSERT_LT(x_, cols_) << "forward off the row";
        } else if (final == 'D' || final == 'A' || final == 'B') {
          ASSERT_EQ(params.size(), 1u);
          ASSERT_FALSE(wrap_pending_) << "relative move from the pending wrap";
          ASSERT_TRUE(x_ >= 0 && y_ >= 0) << "relative move from nowhere";
          const int n = std::max(params[0], 1);
          if (final == 'D') x_ -= n;
          else y_ += final == 'A' ? -n : n;
          ASSERT_TRUE(x_ >= 0 && y_ >= 0 && y_ < rows_) << "move off the screen";
        } else if (final == 'm') {
          for (int p : params) sgr(p);
        } else {
          FAIL() << "unexpected sequence final byte " << final;
        }
        i = csi->end;
        continue;
      }
      if (b == '\r') {
        ASSERT_GE(y_, 0) << "carriage return on no known row";
        x_ = 0;
        wrap_pending_ = false;
        ++i;
        continue;
      }
      if (b == '\b') {
        // Terminals differ on where a backspace takes the cursor from the
        // pending wrap; at column 0 it stays.
        ASSERT_FALSE(wrap_pending_) << "backspace from the pending wrap";
        ASSERT_GT(x_, 0) << "backspace at column 0";
        --x_;
        ++i;
        continue;
      }
      if (b == '\n') {
        ASSERT_GE(y_, 0);
        ASSERT_LT(y_ + 1, rows_) << "line feed on the bottom row scrolls";
        ++y_;
        ++i;
        continue;
      }
      ASSERT_GE(b, 0x20) << "control byte in text";
      char32_t cp = b;
      if (utf8_) {
        int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (int k = 1; k < len; ++k)
          cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
        i += static_cast<std::size_t>(len);
      } else {
        ASSERT_LT(b, 0x7F) << "not a printable 7-bit byte";
        if (lines_) cp = LineDrawing(static_cast<char>(b));
        ++i;
      }
      ASSERT_FALSE(wrap_pending_) << "text after the last column would wrap";
      ASSERT_GE(x_, 0) << "text before any cursor move";
      cells_[static_cast<std::size_t>(y_ * cols_ + x_)] = Cell{cp, fg_, bg_, attrs_};
      if (x_ == cols_ - 1) wrap_pending_ = true;
      else ++x_;
    }
  }

  const Cell& at(int x, int y) const { return cells_[static_cast<std::size_t>(y * cols_ + x)]; }
  bool lineDrawing() const { return lines_; }
  bool sawColour() const { return saw_colour_; }
  bool sawAttributes() const { return saw_attributes_; }

 private:
  void sgr(int p) {
    static const int kFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI order to palette
    const bool colour = (p >= 30 && p <= 37) || (p >= 40 && p <= 47) || (p >= 90 && p <= 97) || (p >= 100 && p <= 107);
    saw_colour_ = saw_colour_ || colour;
    if (p == 0) fg_ = bg_ = -1, attrs_ = 0;
    else if (p >= 30 && p <= 37) fg_ = kFromAnsi[p - 30];
    else if (p >= 90 && p <= 97) fg_ = kFromAnsi[p - 90] + 8;
    else if (p >= 40 && p <= 47) bg_ = kFromAnsi[p - 40];
    else if (p >= 100 && p <= 107) bg_ = kFromAnsi[p - 100] + 8;
    else if (p == 1) attrs_ |= kMonoBold;
    else if (p == 2) attrs_ |= kMonoDim;
    else if (p == 4) attrs_ |= kMonoUnderline;
    else if (p == 7) attrs_ |= kMonoReverse;
    else ADD_FAILURE() << "unexpected SGR " << p;
    saw_attributes_ = saw_attributes_ || (p >= 1 && p <= 7);
  }

  int cols_, rows_;
  bool utf8_;
  std::vector<Cell> cells_;
  int x_ = -1, y_ = -1;
  int fg_ = -1, bg_ = -1, attrs_ = 0;
  bool lines_ = false;
  bool wrap_pending_ = false;
  bool saw_colour_ = false, saw_attributes_ = false;
};

// What a terminal of look `look` should show for `screen`.
void ExpectShows(const ModelTerminal& term, const Screen& screen, DisplayLook look, int round) {
  for (int y = 0; y < screen.rows(); ++y)
    for (int x = 0; x < screen.cols(); ++x) {
      const Cell& want = screen.at(x, y);
      const ModelTerminal::Cell& got = term.at(x, y);
      const char32_t cp = look.utf8 ? Cp437ToUnicode(want.ch) : SevenBitShows(want.ch);
      const bool colours = look.colour ? got.fg == want.fg && got.bg == want.bg && got.attrs == 0
                                       : got.fg == -1 && got.bg == -1 && got.attrs == MonoAttributes(want.fg, want.bg);
      ASSERT_TRUE(got.cp == cp && colours) << "round " << round << ", cell " << x << "," << y;
    }
  EXPECT_FALSE(term.lineDrawing()) << "frame ended in the line-drawing set, round " << round;
  if (look.colour) EXPECT_FALSE(term.sawAttributes()) << "round " << round;
  else EXPECT_FALSE(term.sawColour()) << "colour sequence on a monochrome display, round " << round;
}

// Chains of frames, each a few clustered edits of the one before, written
// with the state the last frame left, in every look. Now and then something
// else writes to the terminal (a cursor move and colours of its own) and the
// state is forgotten, sometimes with a full redraw; now and then the writer
// is told only where the edits are. After every frame the terminal shows the
// frame, cell for cell as a fresh full render shows it, and the writer's
// copy of the shown frame is the frame.
TEST(RenderFrame, IncrementalFramesShowWhatAFreshFullRenderShows) {
  const DisplayLook looks[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  const Size sizes[] = {{1, 1}, {4, 2}, {10, 3}, {17, 5}, {80, 25}};
  // Few glyphs and colours, and edits in clusters, so that runs, gaps,
  // colour and set changes of every length turn up: blanks, letters drawn
  // alike in both 7-bit sets and not, box lines, shades, the thumb, the
  // degree sign, an arrow.
  const std::uint8_t glyphs[] = {' ', 'A', 'a', 0xB0, 0xC4, 0xDA, 0xCD, 0xDB, 0xF8, 0x11};
  const Colour pairs[][2] = {{kBlack, kLightGrey}, {kWhite, kBlack}, {kRed, kLightGrey}, {kLightGrey, kBlack},
                             {kWhite, kDarkGrey},  {kRed, kBlue},    {kYellow, kBlack},  {kDarkGrey, kLightGrey}};
  int round = 0;
  for (DisplayLook look : looks) {
    std::mt19937 rng(437);
    for (Size size : sizes) {
      auto random_cell = [&] {
        const auto& p = pairs[rng() % std::size(pairs)];
        return Cell{glyphs[rng() % std::size(glyphs)], p[0], p[1]};
      };
      for (int chain = 0; chain < (size.cols >= 80 ? 3 : 10); ++chain) {
        Screen previous(size);
        for (int y = 0; y < size.rows; ++y)
          for (int x = 0; x < size.cols; ++x) previous.at(x, y) = random_cell();
        ModelTerminal term(size.cols, size.rows, look.utf8);
        TerminalState terminal{look};
        Screen shown;
        term.apply(RenderUpdate(shown, previous, terminal, true));
        ExpectShows(term, previous, look, round);
        ASSERT_TRUE(shown == previous);
        for (int frame = 0; frame < 10; ++frame, ++round) {
          Screen next = previous;
          std::vector<Rect> damage;
          int edits = static_cast<int>(rng() % 8);
          for (int e = 0; e < edits; ++e) {
            int x = static_cast<int>(rng() % static_cast<unsigned>(size.cols));
            int y = static_cast<int>(rng() % static_cast<unsigned>(size.rows));
            int run = 1 + static_cast<int>(rng() % 6);
            Cell c = random_cell();
            for (int k = 0; k < run; ++k) next.put(x + k, y, c);
            damage.push_back(Rect{x, y, run, 1});
          }
          // Damage that changed nothing, reaching off the screen too.
          if (rng() % 2 == 0) damage.push_back(Rect{-2, 0, size.cols / 2 + 3, size.rows + 1});
          bool full = false;
          if (rng() % 5 == 0) {
            term.apply("\x1b[" + std::to_string(1 + rng() % static_cast<unsigned>(size.rows)) + ";1H\x1b[0;31;42m");
            terminal.forget();
            full = rng() % 2 == 0;
          }
          TerminalState unknown{look};
          const std::string afresh = RenderFrame(nullptr, next, unknown);
          const bool by_damage = !full && rng() % 3 == 0;
          std::string delta = by_damage ? RenderDamage(shown, next, terminal, damage)
                                        : RenderUpdate(shown, next, terminal, full);
          term.apply(delta);
          ASSERT_TRUE(shown == next) << "round " << round;
          ModelTerminal fresh(size.cols, size.rows, look.utf8);
          fresh.apply(afresh);
          ExpectShows(fresh, next, look, round);
          for (int y = 0; y < size.rows; ++y)
            for (int x = 0; x < size.cols; ++x)
              ASSERT_TRUE(term.at(x, y) == fresh.at(x, y)) << "round " << round << ", cell " << x << "," << y;
          EXPECT_FALSE(term.lineDrawing()) << "round " << round;
          if (!full && next == previous) {
            EXPECT_EQ(delta, "") << "round " << round;
          }
          // The delta never costs more than drawing everything afresh.
          EXPECT_LE(delta.size(), afresh.size()) << "round " << round;
          previous = next;
        }
      }
    }
  }
}

// The 7-bit output of a small window, as a terminal emulator decodes it:
// box lines, the thumb apart from the track, the degree sign, the marks of
// the title row, and the ASCII set in force after the frame.
TEST(RenderFrame, SevenBitOutputReadsInATerminalEmulator) {
  Screen s(Size{12, 5}, Cell{' ', kBlack, kLightGrey});
  const std::uint8_t top[] = {0xDA, '[', 0xFE, ']', 0xC4, 0xC4, 0xC4, 0xC4, 0xC4, 0x1F, 0x1E, 0xBF};
  for (int x = 0; x < 12; ++x) s.put(x, 0, {top[x], kBlack, kLightGrey});
  for (int y = 1; y < 4; ++y) {
    s.put(0, y, {0xB3, kBlack, kLightGrey});
    s.put(11, y, {0xB3, kBlack, kLightGrey});
  }
  s.text(1, 1, "(\x07) Miles", kWhite, kBlack);
  const std::uint8_t bar[] = {0x11, 0xDB, 0xB1, 0xB1, 0xB1, 0xB1, 0x10};
  for (int x = 0; x < 7; ++x) s.put(1 + x, 2, {bar[x], kBlack, kLightGrey});
  s.text(1, 3, "48 \370F", kBlack, kLightGrey);
  const std::uint8_t bottom[] = {0xC8, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xCD, 0xBC};
  for (int x = 0; x < 12; ++x) s.put(x, 4, {bottom[x], kBlack, kLightGrey});

  TerminalState terminal{DisplayLook{false, true}};
  const std::string bytes = RenderFrame(nullptr, s, terminal);
  for (char c : bytes) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "an 8-bit byte";
  VtermScreen vt(12, 5);
  vt.feed(bytes);
  EXPECT_EQ(vt.line(0), "\u250c[\u25c6]\u2500\u2500\u2500\u2500\u2500v^\u2510");
  EXPECT_EQ(vt.line(1), "\u2502(*) Miles \u2502");
  EXPECT_EQ(vt.line(2), "\u2502<#\u2592\u2592\u2592\u2592>   \u2502");
  EXPECT_EQ(vt.line(3), "\u250248 \u00b0F     \u2502");
  EXPECT_EQ(vt.line(4), "\u2514==========\u2518");
  vt.feed("\x1b[1;1Hqx");
  EXPECT_EQ(vt.cells(0, 0, 2), "qx") << "the line-drawing set left in force";
}

// The emulator the benchmark measures the peer programs on: with an
// alternate screen, 1049 switches to a blank one and back to the cells
// left before it; without one the cells stay. The pen is what the last SGR
// set, colours as the program named them.
TEST(TerminalEmulator, AlternateScreenAndPen) {
  for (bool alternate : {false, true}) {
    SCOPED_TRACE(alternate ? "with an alternate screen" : "without one");
    VtermScreen vt(10, 3, alternate);
    vt.feed("main");
    vt.feed("\x1b[?1049h\x1b[H\x1b[1;4;7;31;48;5;200mx");
    EXPECT_EQ(vt.cells(0, 0, 4), alternate ? "x   " : "xain");
    const VtermScreen::Pen pen = vt.pen();
    EXPECT_TRUE(pen.attrs.bold);
    EXPECT_EQ(pen.attrs.underline, 1u);
    EXPECT_TRUE(pen.attrs.reverse);
    EXPECT_FALSE(pen.attrs.italic);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&pen.fg));
    EXPECT_EQ(pen.fg.indexed.idx, 1);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&pen.bg));
    EXPECT_EQ(pen.bg.indexed.idx, 200);
    const VTermScreenCell x = vt.cell(0, 0);
    EXPECT_EQ(x.chars[0], static_cast<std::uint32_t>('x'));
    EXPECT_TRUE(x.attrs.bold);
    EXPECT_TRUE(vterm_color_is_equal(&x.bg, &pen.bg));
    vt.feed("\x1b[0m\x1b[?1049l");
    EXPECT_EQ(vt.cells(0, 0, 4), alternate ? "main" : "xain");
    const VtermScreen::Pen reset = vt.pen();
    EXPECT_FALSE(reset.attrs.bold);
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&reset.fg));
  }
}

}  // namespace
}  // namespace forms
