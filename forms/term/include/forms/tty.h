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
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "forms/backend.h"
#include "forms/decoder.h"
#include "forms/render.h"
#include "forms/screen.h"

namespace forms {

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
  // One change to the terminal or the process, with its undo. Changes of
  // the terminal (as opposed to the process) are also taken back while the
  // program is stopped and made again when it continues.
  struct Change {
    std::string set_bytes;      // sent to the terminal to make the change
    std::string undo_bytes;     // sent to take it back
    std::function<void()> set;  // or done in code
    std::function<void()> undo;
    bool terminal = true;
    bool active = false;     // made and not taken back
    bool suspended = false;  // taken back for a stop, to be made again
    // The private mode the change sets, if any: once the terminal has
    // reported the mode as it found it, the undo sets it back to just that,
    // instead of `fallback_undo`.
    int mode = 0;
    std::string fallback_undo;
  };

  explicit TtyBackend(int fd);
  bool takeOver(std::string& error);
  void record(Change change);
  void make(Change& change);
  // Takes back, newest first, the active changes that `which` selects,
  // sending their bytes; with `suspend`, marks them to be made again by
  // resume().
  void takeBack(const std::function<bool(const Change&)>& which, bool suspend, Clock::duration limit,
                std::string first = {});
  // The undo bytes of every change, newest first, for the fatal-signal path.
  void armReset();
  // The terminal's report of a private mode as it was before the program
  // changed it.
  void noteReport(const ModeReportEvent& report);
  // Acts on the last stop or continue asked for. A stop gives the terminal
  // back and stops the process with SIGTSTP, unless a continue came after
  // it; either way the terminal is taken over again afterwards. True when
  // the screen must be drawn again.
  bool actOnJobControl();
  // After a continue: the terminal is taken over again only in the
  // foreground and when no end is pending; until then the program stays
  // away from it. True when the screen must be drawn again.
  bool continued(bool given_back);
  // Whether a stop would be continued by a job-control shell: the process
  // group is the terminal's foreground group and not a session's own.
  bool underJobControl() const;
  // After a stop (or a continue): makes the terminal changes again, taking
  // over the settings found when `given_back`, and forgets the frame.
  void resume(bool given_back);

  // Output. Writes as much of out_ as the terminal takes now.
  void flushNow();
  // Adds `bytes` to the output and waits at most `limit` (in poll, with
  // the self-pipe) for the line to take everything; a stalled line's queue
  // is discarded so that `bytes` still go out.
  void send(const std::string& bytes, Clock::duration limit);
  // How long the end may wait for a slow line: not at all once a signal or
  // a hang-up has asked for the end.
  Clock::duration endLimit() const;
  // Once the line has drained: the frame kept meanwhile, or the last one in
  // full after the line's queue was discarded.
  void repaintIfOwed();
  // Writes `frame` over the kept copy of what the terminal shows, comparing
  // only within `damage` when given, every cell otherwise.
  void draw(const Screen& frame, const std::span<const Rect>* damage);

  void querySize();
  void readInput();
  // At the end, before the settings are given back: reads and drops what
  // was typed or pasted and not handled, for as long as a burst goes on,
  // and waits a little for the answers to the mode queries still owed.
  void discardInput();
  // The event a signal asked for, if any; clears what it handles.
  std::optional<Event> signalEvent();
  bool hungUpNow();

  int fd_ = -1;
  int wake_[2] = {-1, -1};  // self-pipe: read end, write end
  termios saved_{};         // as found, or as found when continued after a stop
  termios raw_{};
  int file_flags_ = 0;  // the descriptor's status flags as found
  Size size_{80, 25};
  std::vector<Change> changes_;
  bool restored_ = false;
  // The terminal changes are taken back for a stop and not made again yet:
  // nothing is read from or written to the terminal.
  bool away_ = false;
  Clock::time_point queried_{};  // when the private modes were last asked for
  int unanswered_ = 0;           // queries without their report yet
  bool input_drained_ = false;   // the last read took all the terminal had
  bool hung_up_ = false;
  bool ending_ = false;    // a signal or a hang-up asked for the end
  bool stop_job_ = false;  // the stop asked for is Ctrl+Z's, for the whole job
  InputDecoder decoder_;
  // The events decoded and not yet delivered, from queue_next_ on; emptied
  // once the last is delivered, so it holds no more than the reads since.
  std::vector<Event> queue_;
  std::size_t queue_next_ = 0;
  Clock::time_point last_byte_{};                  // when the last byte came, kept while the decoder waits on it
  std::string out_;                                // taken for the terminal: at most one frame and what precedes it
  std::size_t out_done_ = 0;                       // how much of out_ the terminal has taken
  std::string modes_out_;                          // bytes of changes made since the last frame, sent with the next one
  bool wrote_ = false;                             // a byte has reached the terminal
  bool redraw_owed_ = false;                       // the next frame is drawn in full
  std::optional<Screen> last_frame_;               // the last frame taken for the terminal
  std::optional<Screen> waiting_frame_;            // a newer one, kept while the line is stalled
  std::optional<Point> cursor_;                    // where the last frame asked the cursor to rest
  TerminalState terminal_{LookFromEnvironment()};  // the look, and the colours and cursor the last frame left
};

}  // namespace forms
