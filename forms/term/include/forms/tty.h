// SPDX-License-Identifier: MIT
// The terminal backend: the screen and the keyboard and mouse of the
// controlling terminal, reached through /dev/tty (never through standard
// input or output, which belong to the run-time error report; only without
// a controlling terminal, when both are the same terminal, is that terminal
// opened afresh or shared).
//
// Output never waits: the terminal is written without blocking, and what a
// stalled line has not taken is held for one frame at most; the frames
// presented meanwhile are dropped in favour of one full redraw once the line
// drains. Signals and input are answered while output is stalled.
//
// Every change made to the terminal and to the process's signal handling is
// recorded with its undo as it is made; every way out (normal end, the end
// after a run-time error, a terminating signal, a hang-up, a stop, a fatal
// signal, an escaping exception) replays the undos in reverse, so the
// terminal is given back exactly as it was found. The signal handlers and
// the emergency path of the fatal signals are process-wide and live in the
// terminal layer's signals.cpp; this backend (tty.cpp) installs them as one
// of its changes.
#pragma once

#include <memory>
#include <string>

#include "forms/backend.h"

namespace forms {

// The backend's state and its parts are its own (term/src/tty.cpp): the
// caller holds it as a Backend.
class TtyBackend : public Backend {
 public:
  // Opens the controlling terminal and takes it over: raw mode, cursor
  // hidden, mouse reporting, bracketed paste and the Alt-as-ESC modes on,
  // signal handlers in place; the bytes of the modes go out with the first
  // frame. Without a terminal to run in, on a terminal that cannot hold a
  // full-screen program (TERM=dumb), or when one backend is already open in
  // this process, returns nullptr with the reason in `error` and changes
  // nothing.
  static std::unique_ptr<TtyBackend> Open(std::string& error);

  TtyBackend(const TtyBackend&) = delete;
  TtyBackend& operator=(const TtyBackend&) = delete;

 protected:
  TtyBackend() = default;
};

}  // namespace forms
