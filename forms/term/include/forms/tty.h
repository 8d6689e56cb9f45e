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

#include <termios.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "forms/backend.h"
#include "forms/screen.h"

namespace forms {

namespace term {
struct Change;
}

class TtyBackend : public Backend {
 public:
  using Clock = std::chrono::steady_clock;

  // Opens the controlling terminal and takes it over: raw mode, cursor
  // hidden, mouse reporting, bracketed paste and the Alt-as-ESC modes on,
  // signal handlers in place; the bytes of the modes go out with the first
  // frame. Without a terminal to run in, on a terminal that cannot hold a
  // full-screen program (TERM=dumb), or when one backend is already open in
  // this process, returns nullptr with the reason in `error` and changes
  // nothing.
  static std::unique_ptr<TtyBackend> Open(std::string& error);

  ~TtyBackend() override;
  TtyBackend(const TtyBackend&) = delete;
  TtyBackend& operator=(const TtyBackend&) = delete;

  Size size() const override { return size_; }
  bool pending() override;
  Event wait() override;
  void present(const Screen& frame, const FrameInfo& info) override;
  void beep() override;
  void finishCleared() override;
  void finishKeepScreen(int row) override;
  bool waitAnyKey() override;
  void restore() override;

 private:
  // The backend's parts, each with its own concern (tty.cpp): the changes
  // made and their undo, the answers the terminal owes, the output, the
  // input.
  struct Parts;

  explicit TtyBackend(int fd);
  bool takeOver(std::string& error);
  // The undo bytes of every change, newest first, for the fatal-signal path.
  void armReset();
  // Takes in a mode report, the cursor report or the device attributes;
  // false for any other event.
  bool answer(const Event& e);
  // From now on draws with one-cell glyphs only, all of the screen again.
  void useNarrowLook();
  // Reads, dropping everything but the answers, until the answers owed to
  // the queries are in (bounded, and not at all once a signal asked for the
  // end).
  void awaitAnswers();
  // Once the owed answers are in, takes back the changes `which` selects
  // (with `suspend`, to be made again after a stop), `first` sent before
  // their bytes; waits at most `limit` for a slow line.
  void giveBack(bool (*which)(const term::Change&), bool suspend, Clock::duration limit, std::string first = {});
  // The last change taken back before the settings: asks the terminal once
  // more and drops everything up to its answer, and for as long as a burst
  // goes on after it, so that nothing typed or pasted for the program
  // reaches the next reader.
  void closingRoundTrip(Clock::duration limit);
  // Acts on the last stop or continue asked for. A stop gives the terminal
  // back and stops the process with SIGTSTP, unless a continue came after
  // it. True when the screen must be drawn again.
  bool actOnJobControl();
  // After a continue: the terminal is taken over again only in the
  // foreground and when no end is pending; until then the program stays
  // away from it. True when the screen must be drawn again.
  bool continued();
  // Makes the terminal changes again: afresh (with the settings found now,
  // and the queries) after the terminal was given back, else over
  // themselves; the frame is forgotten.
  void resume(bool afresh);
  // How long the end may wait for a slow line: not at all once a signal or
  // a hang-up has asked for the end.
  Clock::duration endLimit() const;
  bool hungUp() const;
  void querySize();
  // The event a signal asked for, if any; clears what it handles.
  std::optional<Event> signalEvent();
  bool hungUpNow();

  int fd_ = -1;
  int wake_[2] = {-1, -1};  // self-pipe: read end, write end
  termios saved_{};         // as found, or as found when continued after a stop
  termios raw_{};
  int file_flags_ = 0;  // the descriptor's status flags as found
  Size size_{80, 25};
  std::unique_ptr<Parts> parts_;
  bool restored_ = false;
  // Off the terminal: it was given back for a stop, or the program is in
  // the background; nothing is read from or written to it.
  bool away_ = false;
  bool given_back_ = false;  // the terminal changes are taken back for a stop
  bool ending_ = false;      // a signal or a hang-up asked for the end
  bool stop_job_ = false;    // the stop asked for is Ctrl+Z's, for the whole job
  bool probing_ = false;     // the cursor report after a line character is owed
};

}  // namespace forms
