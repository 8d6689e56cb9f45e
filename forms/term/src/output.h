// SPDX-License-Identifier: MIT
// The terminal backend's output: writes that never wait, a stalled line
// that holds at most one frame, the newest frame kept meanwhile, and the
// full redraw owed once the line drains.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "forms/backend.h"
#include "forms/render.h"
#include "forms/screen.h"

namespace forms::term {

class Output {
 public:
  using Clock = std::chrono::steady_clock;

  // Writes to `fd` (non-blocking); waits poll `wake_fd` too (a self-pipe a
  // signal handler writes to), so that a signal cuts a wait short.
  Output(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}

  // Bytes to go out just before the next frame (or beep, or send()).
  void queue(const std::string& bytes) { pending_ += bytes; }
  // Bytes queued and never sent have nothing to take back.
  void dropQueued() { pending_.clear(); }

  // Writes as much of what is held as the line takes now.
  void flush();
  // Adds the queued bytes and `bytes` to what is held and waits at most
  // `limit` (cut short by a signal that asks for the end) for the line to
  // take everything. A stalled line's queue is discarded so that `bytes`
  // still go out, and the next frame is drawn in full. True when the line
  // took everything in time.
  bool send(const std::string& bytes, Clock::duration limit);

  // Draws `frame` (see TtyBackend::present); while the line has not taken
  // the last frame, keeps it instead, to be drawn once it has.
  void present(const Screen& frame, const FrameInfo& info);
  // Once the line has drained: the frame kept meanwhile, or the last one in
  // full after the line's queue was discarded.
  void repaintIfOwed();
  bool repaintOwed() const { return waiting_frame_.has_value() || redraw_owed_; }
  // A beep, dropped on a stalled line.
  void beep();
  // What the terminal shows is no longer known (after a stop, or a write
  // of someone else's): the next frame is drawn in full, and what a stalled
  // line held is stale.
  void forgetScreen();
  // Moves the cursor to the start of `row` (for the error report), as part
  // of the end.
  bool moveTo(int row, Clock::duration limit);

  bool busy() const { return !out_.empty(); }  // the line has not taken everything
  // The line stalled, and has not taken the full redraw owed since: the
  // terminal reads nothing, so it answers nothing either.
  bool stalled() const { return stalled_; }
  bool wrote() const { return wrote_; }  // a byte has reached the terminal
  bool hungUp() const { return hung_up_; }
  void hangUp() { hung_up_ = true; }
  // The look, and the colours and cursor the last frame left.
  TerminalState& terminal() { return terminal_; }
  // Draws with `look` from now on: the last frame again in full, once the
  // line takes it.
  void setLook(const DisplayLook& look) {
    terminal_.look = look;
    terminal_.forget();
    redraw_owed_ = true;
  }

 private:
  // Writes `frame` over the kept copy of what the terminal shows, comparing
  // only within `damage` when given, every cell otherwise.
  void draw(const Screen& frame, const std::span<const Rect>* damage);
  // Writes a frame handed over by the writer (a FrameSink's take).
  static void TakeFrame(void* context, const char* bytes, std::size_t n);

  int fd_;
  int wake_fd_;
  std::string out_;           // taken for the terminal: at most one frame and what precedes it
  std::size_t out_done_ = 0;  // how much of out_ the terminal has taken
  std::string pending_;       // queued for the next write
  bool wrote_ = false;
  bool hung_up_ = false;
  bool stalled_ = false;
  bool repainting_ = false;                        // out_ holds the redraw owed after a stall
  bool redraw_owed_ = false;                       // the next frame is drawn in full
  std::optional<Screen> last_frame_;               // the last frame taken for the terminal
  std::optional<Screen> waiting_frame_;            // a newer one, kept while the line is stalled
  std::optional<Point> cursor_;                    // where the last frame asked the cursor to rest
  TerminalState terminal_{LookFromEnvironment()};  // the look, and the colours and cursor the last frame left

  // What became of a frame handed over by the writer (TakeFrame()): written
  // whole, in part (the rest in out_, the line full), not at all after a
  // signal (all of it in out_, to be written again), or not at all for good.
  enum class Taken : std::uint8_t { kNotHanded, kWhole, kPart, kInterrupted, kNothing };
  Taken taken_ = Taken::kNotHanded;
};

}  // namespace forms::term
