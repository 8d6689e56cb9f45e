// SPDX-License-Identifier: MIT
// The built program in a pseudo-terminal under locales and terminals other
// than a UTF-8 colour xterm, seen through a terminal emulator (libvterm):
// a non-UTF-8 locale gets 7-bit bytes only and a screen that still reads,
// NO_COLOR and a terminal without colour get no colour sequence and a focus
// that still shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/terminal_session.h"
#include "support/vterm_screen.h"

namespace {

using namespace std::chrono_literals;
using support::VtermScreen;

// Bold, underline and reverse of a cell, as one number.
int Attributes(const VtermScreen& vt, int row, int col) {
  return vt.attributes(row, col) & (VtermScreen::kBold | VtermScreen::kUnderline | VtermScreen::kReverse);
}

// SGR parameters that set a colour: 30-39, 40-49, 90-97, 100-107.
bool SetsColour(const std::string& out) {
  for (std::size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] != '\x1b' || out[i + 1] != '[') continue;
    std::size_t j = i + 2;
    std::vector<int> params{0};
    while (j < out.size() && ((out[j] >= '0' && out[j] <= '9') || out[j] == ';')) {
      if (out[j] == ';') params.push_back(0);
      else params.back() = params.back() * 10 + (out[j] - '0');
      ++j;
    }
    if (j >= out.size() || out[j] != 'm') continue;
    for (int p : params)
      if ((p >= 30 && p <= 49) || (p >= 90 && p <= 97) || (p >= 100 && p <= 107)) return true;
  }
  return false;
}

// Where a few landmarks stand on the 80x25 start-up screen.
constexpr int kOptionRow = 7, kMilesCol = 10, kFahrenheitCol = 42;
constexpr int kScrollRow = 11;

// The program on a pty in the pty's own settings, with `exports` (each
// "NAME=value") in its environment whatever the session sets.
class Display : public support::TerminalSession {
 public:
  explicit Display(const std::vector<std::string>& exports) {
    support::PtyOptions options;
    options.env = exports;
    start(PROGRAM_PATH, options);
  }

  // Esc ends the program; the exit status.
  int end() {
    type("\x1b");
    auto status = waitExit(5s);
    if (!status || !WIFEXITED(*status)) return -1;
    return WEXITSTATUS(*status);
  }
};

TEST(SevenBitLocale, OnlySevenBitBytesAndEverythingReads) {
  Display d({"LANG=C", "LC_ALL=C"});
  ASSERT_TRUE(d.started());
  ASSERT_TRUE(d.untilShows("WindChill Index is  48 \u00b0F"));
  const std::vector<std::string> readable = {
      "Wind Chill Index",     "Help",        "Wind Speed", "Temperature", "(*) Miles/Hour", "( ) Kilometers/Hour",
      "(*) Fahrenheit",       "( ) Celsius", "5 MPH",      "50 \u00b0F",  "Cancel",
      "\u250c[\u25c6]\u2500",  // the control-menu box on the box line
      "\u2500v^\u2510",        // minimize and maximize
  };
  for (const std::string& text : readable) EXPECT_TRUE(d.screen().contains(text)) << text << "\n" << d.screen().text();
  // The thumbs: a mark of their own on each bar, apart from the track.
  const std::string bars = d.screen().line(kScrollRow);
  EXPECT_EQ(std::count(bars.begin(), bars.end(), '#'), 2) << bars;
  EXPECT_NE(bars.find("\u2592"), std::string::npos) << bars;
  // The default button's double border stays apart from a single one.
  EXPECT_TRUE(d.screen().contains("\u2502  Cancel  \u2502")) << d.screen().text();
  EXPECT_TRUE(d.screen().contains("\u250c==========\u2510")) << d.screen().text();

  // An update reads as well.
  d.type("\t\t\x1b[C");  // past Fahrenheit to the first scroll bar, then one step
  ASSERT_TRUE(d.untilShows("6 MPH"));
  EXPECT_TRUE(d.screen().contains("WindChill Index is  46 \u00b0F")) << d.screen().text();

  EXPECT_EQ(d.end(), 0);
  for (char c : d.output()) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << "an 8-bit byte was written";
  // The terminal is left in the ASCII set.
  d.screen().feed("\x1b[1;1Hqx");
  EXPECT_EQ(d.screen().cells(0, 0, 2), "qx");
}

struct MonochromeCase {
  const char* name;
  std::vector<std::string> exports;
  friend void PrintTo(const MonochromeCase& c, std::ostream* os) { *os << c.name; }
};

class Monochrome : public ::testing::TestWithParam<MonochromeCase> {};

TEST_P(Monochrome, NoColourSequenceAndTheFocusShows) {
  Display d(GetParam().exports);
  ASSERT_TRUE(d.started());
  ASSERT_TRUE(d.untilShows("WindChill Index is  48 \u00b0F"));
  ASSERT_EQ(d.screen().codePoint(kOptionRow, kMilesCol), U'M');
  ASSERT_EQ(d.screen().codePoint(kOptionRow, kFahrenheitCol), U'F');
  // The focus starts on Miles/Hour: its caption looks unlike Fahrenheit's.
  const int focused = Attributes(d.screen(), kOptionRow, kMilesCol);
  const int plain = Attributes(d.screen(), kOptionRow, kFahrenheitCol);
  EXPECT_NE(focused, plain);
  // Tab by Tab the focus moves on, and shows where it is.
  d.type("\t");  // to the other frame's option, Fahrenheit
  ASSERT_TRUE(d.until([&] { return Attributes(d.screen(), kOptionRow, kFahrenheitCol) == focused; }))
      << "focus not shown";
  EXPECT_EQ(Attributes(d.screen(), kOptionRow, kMilesCol), plain);
  EXPECT_EQ(d.end(), 0);
  EXPECT_FALSE(SetsColour(d.output())) << "a colour sequence was written";
}

INSTANTIATE_TEST_SUITE_P(Display, Monochrome,
                         ::testing::Values(MonochromeCase{"NoColor", {"NO_COLOR=1"}},
                                           MonochromeCase{"Vt100", {"TERM=vt100"}},
                                           MonochromeCase{"Vt220SevenBit", {"TERM=vt220", "LANG=C", "LC_ALL=C"}}),
                         [](const ::testing::TestParamInfo<MonochromeCase>& c) { return std::string(c.param.name); });

}  // namespace
