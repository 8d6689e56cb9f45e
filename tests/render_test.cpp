// Tests of the code page 437 table and of the output writer: exact bytes for
// small frames, and a small terminal model that replays the writer's output
// to show that it always ends up with the intended screen.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "forms/cp437.h"
#include "forms/render.h"
#include "forms/screen.h"

namespace forms {
namespace {

// --- Code page 437. ----------------------------------------------------------

TEST(Cp437, GlyphsTheProgramDraws) {
  struct Case {
    std::uint8_t byte;
    char32_t cp;
    const char* utf8;
  };
  const Case cases[] = {
      {0xB0, U'\u2591', "\xe2\x96\x91"},  // light shade
      {0xC4, U'\u2500', "\xe2\x94\x80"},  {0xB3, U'\u2502', "\xe2\x94\x82"},
      {0xDA, U'\u250C', "\xe2\x94\x8c"},  {0xBF, U'\u2510', "\xe2\x94\x90"},
      {0xC0, U'\u2514', "\xe2\x94\x94"},  {0xD9, U'\u2518', "\xe2\x94\x98"},
      {0xF8, U'\u00B0', "\xc2\xb0"},      // degree sign
      {0x11, U'\u25C4', "\xe2\x97\x84"},  {0x10, U'\u25BA', "\xe2\x96\xba"},
      {0x1E, U'\u25B2', "\xe2\x96\xb2"},  {0x1F, U'\u25BC', "\xe2\x96\xbc"},
      {0x18, U'\u2191', "\xe2\x86\x91"},  {0x19, U'\u2193', "\xe2\x86\x93"},
      {0x1B, U'\u2190', "\xe2\x86\x90"},  {0x1A, U'\u2192', "\xe2\x86\x92"},
      {0xFE, U'\u25A0', "\xe2\x96\xa0"},  {0xDB, U'\u2588', "\xe2\x96\x88"},
      {0x07, U'\u2022', "\xe2\x80\xa2"},  {'A', U'A', "A"},
      {0x7F, U'\u2302', "\xe2\x8c\x82"},  {0xFF, U' ', " "},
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
      {U'\u007F', "\x7f"},        {U'\u0080', "\xc2\x80"},         {U'\u07FF', "\xdf\xbf"},
      {U'\u0800', "\xe0\xa0\x80"}, {U'\uFFFD', "\xef\xbf\xbd"},     {U'\U00010000', "\xf0\x90\x80\x80"},
      {0xD800, "\xef\xbf\xbd"},    {0x110000, "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) {
    std::string out;
    AppendUtf8(out, c.cp);
    EXPECT_EQ(out, c.utf8) << std::hex << static_cast<std::uint32_t>(c.cp);
  }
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
  };
  const Screen grey4x2 = Blank(4, 2);
  const Case cases[] = {
      {"first frame", {}, false, grey4x2,
       "\x1b[0m\x1b[1;1H\x1b[37;40m    \x1b[2;1H    "},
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
       "\x1b[0m\x1b[1;10H\x1b[37;40mr\x1b[2;1Hn"},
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
      {"long gap: moved over", Blank(10, 3), true,
       with(Blank(10, 3), [](Screen& s) {
         s.put(0, 0, {'a', kLightGrey, kBlack});
         s.put(9, 0, {'b', kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;1H\x1b[37;40ma\x1b[1;10Hb"},
      {"gap of wide glyphs: moved over", with(Blank(10, 1), [](Screen& s) { s.fill({0, 0, 10, 1}, {0xB0, 7, 0}); }),
       true,
       with(Blank(10, 1), [](Screen& s) {
         s.fill({0, 0, 10, 1}, {0xB0, 7, 0});
         s.put(0, 0, {'a', kLightGrey, kBlack});
         s.put(3, 0, {'b', kLightGrey, kBlack});
       }),
       "\x1b[0m\x1b[1;1H\x1b[37;40ma\x1b[1;4Hb"},
  };
  for (const Case& c : cases) {
    const Screen* previous = c.has_previous ? &c.previous : nullptr;
    EXPECT_EQ(RenderFrame(previous, c.next), c.bytes) << c.name;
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
  const Step steps[] = {
      {"first frame: reset, then everything", blank, false, true,
       "\x1b[0m\x1b[1;1H\x1b[37;40m          \x1b[2;1H          \x1b[3;1H          "},
      {"no reset, the colours in force kept", a, false, false, "\x1b[1;2Ha"},
      {"the cell after the cursor: no move", ab, false, false, "b"},
      {"a short gap after the cursor: rewritten", abc, false, false, "  c"},
      {"nothing changed: nothing written", abc, false, false, ""},
      {"the state survives an empty frame", abcd, false, false, "\x1b[3;5H\x1b[93md"},
      {"only the background changes", abcde, false, false, "\x1b[2;1H\x1b[44me"},
      {"in doubt: reset and move again", with(abcde, [](Screen& s) { s.put(1, 1, {'f', kYellow, kBlue}); }), true,
       false, "\x1b[0m\x1b[2;2H\x1b[93;44mf"},
      {"a full redraw after forgetting", blank, true, true,
       "\x1b[0m\x1b[1;1H\x1b[37;40m          \x1b[2;1H          \x1b[3;1H          "},
      {"last column: the next write moves", with(blank, [](Screen& s) { s.put(9, 2, {'z', kLightGrey, kBlack}); }),
       false, false, "\x1b[3;10Hz"},
      {"another size: forgotten by itself", wide, false, false,
       "\x1b[0m\x1b[1;1H\x1b[37;40m            \x1b[2;1H            \x1b[3;1H            "},
  };
  TerminalState terminal;
  const Screen* previous = nullptr;
  for (const Step& step : steps) {
    if (step.forget) terminal.forget();
    EXPECT_EQ(RenderFrame(step.full ? nullptr : previous, step.next, terminal), step.bytes) << step.name;
    previous = &step.next;
  }
}

// --- The writer against a model terminal. ------------------------------------

// Just enough of a terminal for the writer's output: CUP, SGR and UTF-8
// text with auto-wrap. Cells hold code points; -1 marks what nothing wrote.
// A printable byte in the pending-wrap state, or any unknown sequence, fails.
class ModelTerminal {
 public:
  struct Cell {
    char32_t cp = 0;
    int fg = -1, bg = -1;
  };

  ModelTerminal(int cols, int rows) : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols * rows)) {}

  void apply(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      unsigned char b = static_cast<unsigned char>(bytes[i]);
      if (b == 0x1b) {
        ASSERT_LT(i + 1, bytes.size());
        ASSERT_EQ(bytes[i + 1], '[');
        std::size_t j = i + 2;
        std::vector<int> params{0};
        while (j < bytes.size() && (std::isdigit(static_cast<unsigned char>(bytes[j])) || bytes[j] == ';')) {
          if (bytes[j] == ';') params.push_back(0);
          else params.back() = params.back() * 10 + (bytes[j] - '0');
          ++j;
        }
        ASSERT_LT(j, bytes.size());
        if (bytes[j] == 'H') {
          ASSERT_EQ(params.size(), 2u);
          y_ = params[0] - 1;
          x_ = params[1] - 1;
          ASSERT_TRUE(x_ >= 0 && x_ < cols_ && y_ >= 0 && y_ < rows_) << "move off the screen";
          wrap_pending_ = false;
        } else if (bytes[j] == 'm') {
          for (int p : params) sgr(p);
        } else {
          FAIL() << "unexpected sequence final byte " << bytes[j];
        }
        i = j + 1;
        continue;
      }
      ASSERT_GE(b, 0x20) << "control byte in text";
      int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
      char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
      for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) & 0x3F);
      i += static_cast<std::size_t>(len);
      ASSERT_FALSE(wrap_pending_) << "text after the last column would wrap";
      ASSERT_GE(x_, 0) << "text before any cursor move";
      cells_[static_cast<std::size_t>(y_ * cols_ + x_)] = Cell{cp, fg_, bg_};
      if (x_ == cols_ - 1) wrap_pending_ = true;
      else ++x_;
    }
  }

  const Cell& at(int x, int y) const { return cells_[static_cast<std::size_t>(y * cols_ + x)]; }

 private:
  void sgr(int p) {
    static const int kFromAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};  // ANSI order to palette
    if (p == 0) fg_ = bg_ = -1;
    else if (p >= 30 && p <= 37) fg_ = kFromAnsi[p - 30];
    else if (p >= 90 && p <= 97) fg_ = kFromAnsi[p - 90] + 8;
    else if (p >= 40 && p <= 47) bg_ = kFromAnsi[p - 40];
    else if (p >= 100 && p <= 107) bg_ = kFromAnsi[p - 100] + 8;
    else ADD_FAILURE() << "unexpected SGR " << p;
  }

  int cols_, rows_;
  std::vector<Cell> cells_;
  int x_ = -1, y_ = -1;
  int fg_ = -1, bg_ = -1;
  bool wrap_pending_ = false;
};

void ExpectShows(const ModelTerminal& term, const Screen& screen, int round) {
  for (int y = 0; y < screen.rows(); ++y)
    for (int x = 0; x < screen.cols(); ++x) {
      const Cell& want = screen.at(x, y);
      const ModelTerminal::Cell& got = term.at(x, y);
      ASSERT_TRUE(got.cp == Cp437ToUnicode(want.ch) && got.fg == want.fg && got.bg == want.bg)
          << "round " << round << ", cell " << x << "," << y;
    }
}

// Chains of frames, each a few clustered edits of the one before, written
// with the state the last frame left. Now and then something else writes to
// the terminal (a cursor move and colours of its own) and the state is
// forgotten, sometimes with a full redraw.
TEST(RenderFrame, ModelTerminalEndsWithEveryFrameOfAChain) {
  std::mt19937 rng(437);
  const Size sizes[] = {{1, 1}, {4, 2}, {10, 3}, {17, 5}};
  int round = 0;
  for (Size size : sizes) {
    for (int chain = 0; chain < 12; ++chain) {
      // Few glyphs and colours, and edits in clusters, so that runs, gaps
      // and colour changes of every length turn up.
      const std::uint8_t glyphs[] = {' ', 'a', 0xB0, 0xC4, 0xF8, 0x11};
      auto random_cell = [&] {
        return Cell{glyphs[rng() % 6], static_cast<std::uint8_t>(rng() % 16), static_cast<std::uint8_t>(rng() % 3)};
      };
      Screen previous(size);
      for (int y = 0; y < size.rows; ++y)
        for (int x = 0; x < size.cols; ++x) previous.at(x, y) = random_cell();
      ModelTerminal term(size.cols, size.rows);
      TerminalState terminal;
      term.apply(RenderFrame(nullptr, previous, terminal));
      ExpectShows(term, previous, round);
      for (int frame = 0; frame < 10; ++frame, ++round) {
        Screen next = previous;
        int edits = static_cast<int>(rng() % 8);
        for (int e = 0; e < edits; ++e) {
          int x = static_cast<int>(rng() % static_cast<unsigned>(size.cols));
          int y = static_cast<int>(rng() % static_cast<unsigned>(size.rows));
          int run = 1 + static_cast<int>(rng() % 4);
          Cell c = random_cell();
          for (int k = 0; k < run; ++k) next.put(x + k, y, c);
        }
        bool full = false;
        if (rng() % 5 == 0) {
          term.apply("\x1b[" + std::to_string(1 + rng() % static_cast<unsigned>(size.rows)) + ";1H\x1b[31;42m");
          terminal.forget();
          full = rng() % 2 == 0;
        }
        // The delta never costs more than drawing everything afresh.
        const std::size_t afresh = RenderFrame(nullptr, next).size();
        std::string delta = RenderFrame(full ? nullptr : &previous, next, terminal);
        term.apply(delta);
        ExpectShows(term, next, round);
        if (!full && next == previous) {
          EXPECT_EQ(delta, "") << "round " << round;
        }
        EXPECT_LE(delta.size(), afresh) << "round " << round;
        previous = next;
      }
    }
  }
}

}  // namespace
}  // namespace forms
