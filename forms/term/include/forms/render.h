// The output writer: turns a screen of cells into the bytes that show it on
// a UTF-8 terminal with ANSI cursor addressing and colours. It writes
// nothing itself; what it knows of the terminal between frames is kept by
// the caller in a TerminalState.
#pragma once

#include <cstdint>
#include <string>

#include "forms/screen.h"

namespace forms {

// What the terminal is known to be drawing with and where its cursor stands
// after the last frame written. Unknown (the start of the session, or after
// forget()): the next non-empty frame starts with an attribute reset and
// moves the cursor before it writes.
struct TerminalState {
  bool known = false;
  int fg = -1, bg = -1;  // palette colours in force, -1 for the terminal's default
  int x = -1, y = -1;    // the cursor; x is -1 where writing would not land in the next cell
  // To be called whenever the terminal's colours or cursor are in doubt:
  // a full redraw, a resize, a continue after a stop, anything else written.
  void forget() { *this = TerminalState{}; }
};

// The bytes that turn what the terminal shows, `previous`, into `next`.
// Without a previous frame (nullptr: the terminal's content is unknown), or
// when the sizes differ, every cell is written; otherwise only the cells that
// changed, and nothing at all when none did. The frame starts from the
// colours and the cursor position that `terminal` knows, and leaves there
// what it leaves the terminal in. The cursor is left wherever the last write
// put it; callers that show it place it themselves.
std::string RenderFrame(const Screen* previous, const Screen& next, TerminalState& terminal);
// The same with nothing known of the terminal: a non-empty frame starts with
// an attribute reset and assumes nothing about the cursor or the colours.
std::string RenderFrame(const Screen* previous, const Screen& next);

// Appends the cursor move to column `x`, row `y` (both counted from 0).
void AppendCursorMove(std::string& out, int x, int y);

// The SGR parameter of palette colour `colour` (0-15) as foreground:
// 30-37 for the dark colours, 90-97 for the bright ones. Never bold.
int ForegroundCode(std::uint8_t colour);
// The same as background: 40-47 and 100-107.
int BackgroundCode(std::uint8_t colour);

}  // namespace forms
