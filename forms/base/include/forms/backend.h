// SPDX-License-Identifier: MIT
// What the run time needs of a display: its size, one input event at a time,
// a way to show a finished frame, and the steps of the end. The terminal
// backend and the headless backend for tests both implement it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "forms/event.h"
#include "forms/screen.h"

namespace forms {

// What the run time knows of a frame it presents besides its cells.
struct FrameInfo {
  // Every cell is to be written again (the first frame, Ctrl+L, after a
  // resize or a continue); `damage` says nothing then.
  bool full = false;
  // Otherwise the frame differs from the one presented before it only
  // within these rectangles (on the screen, possibly overlapping); a writer
  // need compare nothing outside them.
  std::span<const Rect> damage;
  // The cell the terminal's cursor (hidden or not) should rest on once the
  // frame is shown: where the focus is drawn, or when that is off the
  // screen a fixed cell of what has the focus, of its window or of the
  // screen (Painter::cursor). None leaves it where the frame's writing puts
  // it.
  std::optional<Point> cursor;
};

class Backend {
 public:
  virtual ~Backend() = default;

  virtual Size size() const = 0;

  // True when an input event can be had without waiting. The run time
  // presents a frame only when this is false, so a burst of input redraws
  // once.
  virtual bool pending() = 0;

  // Blocks until the next input event. A terminal that went away gives
  // Hangup; a terminating signal gives Terminate.
  virtual Event wait() = 0;

  // Shows `frame`, the whole screen as it should now look, as `info` says.
  virtual void present(const Screen& frame, const FrameInfo& info) = 0;

  // A short beep.
  virtual void beep() = 0;

  // Normal end: clears the screen to blanks in light grey on black, puts the
  // visible cursor in the top-left cell and gives the terminal back exactly
  // as it was found.
  virtual void finishCleared() = 0;

  // End after a run-time error, first step: the screen stays as it is; the
  // cursor gets back its shape and visibility and stands at the start of
  // `row` so that text written to standard output there can be read; mouse
  // reporting and bracketed paste are off. The terminal stays in raw mode
  // without echo until restore().
  virtual void finishKeepScreen(int row) = 0;

  // Discards typed-ahead input, waits for exactly one key (not echoed) and
  // discards whatever else was typed meanwhile. Returns false at once when
  // the terminal has gone away or a signal asks for the end; wait() then
  // gives the Hangup or Terminate.
  virtual bool waitAnyKey() = 0;

  // Gives the terminal back its settings as they were found. Called after
  // finishKeepScreen() (finishCleared() does this itself). Safe to call twice.
  virtual void restore() = 0;
};

}  // namespace forms
