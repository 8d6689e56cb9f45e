// SPDX-License-Identifier: MIT
// The built program in a pseudo-terminal, seen through libvterm: after each
// action of a table (Tab through every stop, the menu, the help box, the
// control menu) the terminal's hidden cursor rests on the cell where the
// focus is drawn, as tools that follow the cursor need.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/terminal_session.h"

namespace {

using namespace std::chrono_literals;
using support::VtermScreen;

// What the cursor's cell must show: its character and, where they tell the
// focus apart, its colours (palette numbers; -1 any).
struct Look {
  char32_t ch;
  int fg = -1, bg = -1;
  // The cell `caption` columns to the right is in the focus's reverse too
  // (an option button's caption), when not 0.
  int caption = 0;
};

struct FocusStep {
  const char* name;
  std::string keys;
  int col, row;  // where the focus is drawn on the 80x25 screen
  Look look;
};

constexpr int kWhite = 15, kBlack = 0;
constexpr Look kOption{U'\u2022', -1, -1, 3};                     // the selected marker
constexpr Look kThumb{U'\u2588', kWhite, -1};                     // lit while focused
constexpr Look Lit(char32_t ch) { return Look{ch, -1, kBlack}; }  // a highlighted menu title or item

const FocusStep kSteps[] = {
    {"Option1", "", 7, 7, kOption},
    {"Option3", "\t", 39, 7, kOption},
    {"HScroll1", "\t", 7, 11, kThumb},
    {"HScroll1AtEnd", "\x1b[F", 29, 11, kThumb},
    {"HScroll2", "\t", 55, 11, kThumb},
    {"Cancel", "\t", 55, 19, Look{U'C', kWhite, kBlack}},
    {"BackToOption1", "\t", 7, 7, kOption},
    {"MenuBar", "\x1b[21~", 6, 3, Lit(U'H')},
    {"MenuOpen", "\r", 6, 5, Lit(U'H')},
    {"MenuExitItem", "\x1b[B", 6, 6, Lit(U'E')},
    {"MenuClosed", "\x1b", 7, 7, kOption},
    {"HelpBox", "\x1bhh", 39, 16, Look{U'O', kWhite, kBlack}},
    {"HelpBoxClosed", "\x1b", 7, 7, kOption},
    {"ControlMenu", "\x1b ", 6, 5, Lit(U'M')},
    {"ControlMenuSize", "\x1b[B", 6, 6, Lit(U'S')},
    {"ControlMenuClosed", "\x1b", 7, 7, kOption},
};

bool Shows(const VtermScreen& vt, const FocusStep& step) {
  const auto at = vt.cursor();
  if (at.row != step.row || at.col != step.col) return false;
  const Look& l = step.look;
  if (vt.codePoint(at.row, at.col) != l.ch) return false;
  if (l.fg >= 0 && vt.fg(at.row, at.col) != l.fg) return false;
  if (l.bg >= 0 && vt.bg(at.row, at.col) != l.bg) return false;
  if (l.caption != 0) {
    const int col = at.col + l.caption;
    if (vt.fg(at.row, col) != kWhite || vt.bg(at.row, col) != kBlack) return false;
  }
  return true;
}

std::string Where(const VtermScreen& vt) {
  const auto at = vt.cursor();
  return "cursor at col " + std::to_string(at.col) + " row " + std::to_string(at.row) + "\n" + vt.text();
}

TEST(FocusCursor, RestsOnTheFocusAfterEachAction) {
  support::TerminalSession s;
  ASSERT_TRUE(s.startShown(PROGRAM_PATH, "WindChill Index is"));
  for (const FocusStep& step : kSteps) {
    s.type(step.keys);
    EXPECT_TRUE(s.until([&] { return Shows(s.screen(), step); }, 10s, step.name))
        << step.name << ": " << Where(s.screen());
    // Where the frame's bytes leave it once everything has arrived, not a
    // cell its writing passed through.
    s.drain(100ms);
    ASSERT_TRUE(Shows(s.screen(), step)) << step.name << " after the frame: " << Where(s.screen());
    EXPECT_FALSE(s.screen().cursorVisible()) << step.name;
  }
  s.type("\x1b");  // Esc: Cancel ends it
  auto status = s.waitExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
}

}  // namespace
