// SPDX-License-Identifier: MIT
// The output writer: turns a screen of cells into the bytes that show it on
// a terminal with ANSI cursor addressing, in UTF-8 or in 7-bit bytes, in
// colour or in monochrome attributes. It writes nothing itself; what it
// knows of the terminal between frames is kept by the caller in a
// TerminalState.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "forms/screen.h"

namespace forms {

// How the terminal shows characters and colours, decided once at start-up.
struct DisplayLook {
  // UTF-8 glyphs. Otherwise only 7-bit bytes: the box lines through the DEC
  // line-drawing set, every other glyph as its nearest stand-in.
  bool utf8 = true;
  // The 16 colours. Otherwise no colour sequence at all: each colour pair is
  // shown by reverse video, bold, underline and dim, so that the focus, the
  // selection, access keys, disabled items and the pressed button still
  // show.
  bool colour = true;
  // The Linux console's rules for colour (TERM "linux" or any "linux..."
  // entry): it shows a bright foreground (SGR 90-97) as bold with the dark
  // one and keeps bold until it is turned off, so a dark foreground after a
  // bright one is sent with SGR 22; it has no bright backgrounds, so each is
  // sent as its dark stand-in, ConsoleBackground(). Only with `colour`.
  bool console = false;
  // One-cell glyphs only, in ASCII (with utf8 off): for a terminal that
  // draws the line, block and arrow characters, and the DEC line-drawing
  // set, two cells wide (East Asian ambiguous width taken as wide). Found by
  // asking the terminal, never from the environment.
  bool narrow = false;
  bool operator==(const DisplayLook&) const = default;
};

// The look for a locale whose character set is `codeset` (as
// nl_langinfo(CODESET) names it), with TERM and NO_COLOR as given (nullptr
// where unset): UTF-8 only for a UTF-8 character set; colour unless NO_COLOR
// is set and not empty or TERM names a terminal without colour (vt100,
// vt220 and their kin, any "-mono" entry); the console's rules for a TERM
// of "linux" or starting with "linux".
DisplayLook LookFor(const char* codeset, const char* term, const char* no_color);
// The look of this process's terminal, from its locale (LC_ALL, LC_CTYPE,
// LANG), TERM and NO_COLOR. Changes nothing in the process.
DisplayLook LookFromEnvironment();

// What the terminal is known to be drawing with and where its cursor stands
// after the last frame written. Unknown (the start of the session, or after
// forget()): the next non-empty frame starts with an attribute reset and
// moves the cursor before it writes. Every frame ends in the ASCII set.
struct TerminalState {
  DisplayLook look;  // kept by forget()
  bool known = false;
  int fg = -1, bg = -1;  // colour: the palette colours in force, -1 for the terminal's default
  int attrs = -1;        // monochrome: the attributes in force, -1 while unknown
  int x = -1, y = -1;    // the cursor; x is -1 where writing would not land in the next cell
  // To be called whenever the terminal's colours or cursor are in doubt:
  // a full redraw, a resize, a continue after a stop, anything else written.
  void forget() { *this = TerminalState{look}; }
};

// The bytes that turn what the terminal shows, `shown`, into `next`, with
// `shown` brought up to date in place (only the cells that changed are
// copied). With `full` (the terminal's content unknown), or when the sizes
// differ (a resize: `terminal` is forgotten first, since the terminal's
// reflow put the cursor anywhere), every cell is written; otherwise only the
// cells that changed, and
// nothing at all when none did. The frame starts from the colours and the
// cursor position that `terminal` knows, and leaves there what it leaves the
// terminal in. The cursor is left wherever the last write put it; callers
// that show it place it themselves.
std::string RenderUpdate(Screen& shown, const Screen& next, TerminalState& terminal, bool full = false);
// The same, comparing only the cells inside `damage`: every cell outside it
// is taken to be the same in `shown` and `next`. Sizes that differ still
// write everything.
std::string RenderDamage(Screen& shown, const Screen& next, TerminalState& terminal, std::span<const Rect> damage);

// The same two, appending the frame's bytes to `out` (which may already
// hold bytes to go before them) instead of returning them.
void AppendUpdate(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal, bool full = false);
void AppendDamage(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal,
                  std::span<const Rect> damage);
// The same two, followed by AppendCursorMove(out, terminal, cursor.x,
// cursor.y), with the same bytes, in one pass.
void AppendUpdate(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal, bool full,
                  Point cursor);
void AppendDamage(std::string& out, Screen& shown, const Screen& next, TerminalState& terminal,
                  std::span<const Rect> damage, Point cursor);

// The same as RenderUpdate() from a frame that is kept as it is: without a
// previous frame (nullptr) every cell is written.
std::string RenderFrame(const Screen* previous, const Screen& next, TerminalState& terminal);
// The same with nothing known of the terminal (a UTF-8 terminal in colour):
// a non-empty frame starts with an attribute reset and assumes nothing about
// the cursor or the colours.
std::string RenderFrame(const Screen* previous, const Screen& next);

// Appends the cursor move to column `x`, row `y` (both counted from 0).
void AppendCursorMove(std::string& out, int x, int y);
// The same from where `terminal` knows the cursor to be, the shortest way:
// an absolute move, moves up, down, back (backspaces when fewer bytes) and
// forward, or a carriage return and then down or up and forward; and
// records the cursor there. After the last column only the absolute move or
// the carriage return.
void AppendCursorMove(std::string& out, TerminalState& terminal, int x, int y);

// The SGR parameter of palette colour `colour` (0-15) as foreground:
// 30-37 for the dark colours, 90-97 for the bright ones. Never bold.
int ForegroundCode(std::uint8_t colour);
// The same as background: 40-47 and 100-107.
int BackgroundCode(std::uint8_t colour);
// The background the Linux console shows for palette colour `colour`
// (0-15): the dark colours as they are, each bright one as a dark stand-in
// that keeps every pair the run time's look uses apart: dark grey (the
// pressed face) as brown, the nearest dark colour to it and a background
// the look uses nowhere else (black would make the pressed face the
// focus); the others as their own dark half, as the console shows them.
std::uint8_t ConsoleBackground(std::uint8_t colour);

// Monochrome attributes, as MonoAttributes() gives them.
enum MonoAttribute : std::uint8_t { kMonoBold = 1, kMonoDim = 2, kMonoUnderline = 4, kMonoReverse = 8 };
// The attributes that show the colour pair `fg` on `bg` on a monochrome
// display.
std::uint8_t MonoAttributes(std::uint8_t fg, std::uint8_t bg);

}  // namespace forms
