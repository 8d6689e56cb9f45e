// SPDX-License-Identifier: MIT
// What the terminal backend needs to open and take over a terminal: the
// terminal to run in, the raw settings, the self-pipe its signal handlers
// wake it through, and whether a multiplexer stands between.
#pragma once

#include <termios.h>

namespace forms::term {

// The settings `t` with keys raw: no echo, no line editing, no signals from
// the keyboard, no flow control, eight bits.
termios MakeRaw(termios t);

// A pipe whose ends are non-blocking and closed on exec.
bool MakeWakePipe(int fds[2]);

// Without a controlling terminal: the terminal that standard input and
// standard output both are, opened afresh when its name may be opened, else
// shared through a duplicate of whichever of the two is open for reading
// and writing. -1 when there is no such terminal.
int OpenStandardTerminal();

// tmux or GNU screen runs between the program and the terminal.
bool UnderMultiplexer();

}  // namespace forms::term
