// SPDX-License-Identifier: MIT
#include "output.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "render_sink.h"
#include "signals.h"
#include "wait.h"

namespace forms::term {

// What the terminal has taken is passed over, not erased, so a slow reader
// costs no more than a fast one; out_ is emptied once all of it is taken.
void Output::flush() {
  while (out_done_ < out_.size() && !hung_up_) {
    const std::size_t left = out_.size() - out_done_;
    ssize_t n = ::write(fd_, out_.data() + out_done_, left);
    if (n > 0) {
      out_done_ += static_cast<std::size_t>(n);
      wrote_ = true;
      // A short write means the line's buffer is full: the next try would
      // only be refused, so the rest waits until the line takes more.
      if (static_cast<std::size_t>(n) < left) return;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n < 0 && (errno == EIO || errno == ENXIO)) hung_up_ = true;
    break;  // the terminal takes no more; nothing sensible is left to do
  }
  // The full redraw owed after a stall, taken whole: the line flows again.
  if (out_done_ == out_.size() && repainting_) stalled_ = repainting_ = false;
  out_.clear();
  out_done_ = 0;
}

// A frame handed over from the writer's buffer, written from there: what
// flush() would do with it in out_, without copying it there first, unless
// the line does not take it whole.
void Output::TakeFrame(void* context, const char* bytes, std::size_t n) {
  Output& o = *static_cast<Output*>(context);
  const ssize_t w = ::write(o.fd_, bytes, n);
  if (w == static_cast<ssize_t>(n)) {
    o.wrote_ = true;
    o.taken_ = Taken::kWhole;
    return;
  }
  if (w > 0) {
    // The line's buffer is full: the rest waits, as in flush().
    o.wrote_ = true;
    o.out_.assign(bytes + w, n - static_cast<std::size_t>(w));
    o.taken_ = Taken::kPart;
    return;
  }
  if (w < 0 && errno == EINTR) {
    o.out_.assign(bytes, n);
    o.taken_ = Taken::kInterrupted;
    return;
  }
  if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    o.out_.assign(bytes, n);
    o.taken_ = Taken::kPart;
    return;
  }
  if (w < 0 && (errno == EIO || errno == ENXIO)) o.hung_up_ = true;
  o.taken_ = Taken::kNothing;  // the terminal takes no more
}

bool Output::send(const std::string& bytes, Clock::duration limit) {
  std::string all = std::exchange(pending_, std::string()) + bytes;
  out_ += all;
  flush();
  const auto deadline = Clock::now() + limit;
  while (!out_.empty() && !hung_up_ && signals::PendingEnd() == 0) {
    auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero()) break;
    pollfd fds[2] = {{fd_, POLLOUT, 0}, {wake_fd_, POLLIN, 0}};
    int r = ::poll(fds, 2, PollTimeout(left));
    if (r < 0 && errno != EINTR) break;
    if ((fds[1].revents & POLLIN) != 0) DrainPipe(wake_fd_);  // the flags stay set
    if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) hung_up_ = true;
    flush();
  }
  if (out_.empty() || hung_up_) {
    out_.clear();
    out_done_ = 0;
    return !hung_up_;
  }
  // The line is stalled: what waits in its queue, and the rest of the frame
  // after it, are stale. Every sequence in `bytes` can be sent twice.
  ::tcflush(fd_, TCOFLUSH);
  out_ = std::move(all);
  out_done_ = 0;
  flush();
  out_.clear();
  out_done_ = 0;
  terminal_.forget();
  redraw_owed_ = true;
  stalled_ = true;
  repainting_ = false;
  return false;
}

bool Output::moveTo(int row, Clock::duration limit) {
  std::string move;
  AppendCursorMove(move, 0, row);
  const bool taken = !wrote_ || send(move, limit);
  terminal_.forget();
  return taken;
}

void Output::repaintIfOwed() {
  if (!out_.empty() || hung_up_) return;
  repainting_ = stalled_;
  if (waiting_frame_) {
    Screen frame = std::move(*waiting_frame_);
    draw(frame, nullptr);
  } else if (redraw_owed_ && last_frame_) {
    Screen frame = *last_frame_;
    draw(frame, nullptr);
  }
}

// Each frame starts from the colours and the cursor position the last one
// left, and brings the kept copy of what the terminal shows up to date in
// place; a full redraw starts afresh, with an attribute reset. The frame's
// bytes end with the hidden cursor moved onto the focus, unless it is there
// already. While the line has not taken the last frame, a newer one is only
// kept, to be drawn once it has (replacing any kept before it).
void Output::present(const Screen& frame, const FrameInfo& info) {
  if (!out_.empty() || repainting_) flush();
  if (hung_up_) return;
  // A full redraw asked for while frames are only kept stays owed.
  redraw_owed_ = redraw_owed_ || info.full;
  cursor_ = info.cursor;
  if (!out_.empty()) {
    waiting_frame_ = frame;
    return;
  }
  // After frames were only kept, their damage is not known: compare whole.
  draw(frame, waiting_frame_ ? nullptr : &info.damage);
}

void Output::draw(const Screen& frame, const std::span<const Rect>* damage) {
  waiting_frame_.reset();
  const bool all = redraw_owed_ || !last_frame_ || last_frame_->size() != frame.size();
  if (all) {
    terminal_.forget();
    if (!last_frame_) last_frame_.emplace();
  }
  redraw_owed_ = false;
  // The bytes queued go first, in the same write.
  if (!pending_.empty()) {
    out_ += pending_;
    pending_.clear();
  }
  if (all || damage == nullptr) {
    if (cursor_) AppendUpdate(out_, *last_frame_, frame, terminal_, all, *cursor_);
    else AppendUpdate(out_, *last_frame_, frame, terminal_, all);
  } else if (cursor_) {
    // A frame of a few cells is written straight from the writer's buffer
    // (TakeFrame()); what it leaves is as flush() would leave it.
    taken_ = Taken::kNotHanded;
    AppendDamage(out_, *last_frame_, frame, terminal_, *damage, *cursor_, FrameSink{&Output::TakeFrame, this});
    switch (taken_) {
      case Taken::kWhole:
        if (repainting_) stalled_ = repainting_ = false;
        return;
      case Taken::kPart:
      case Taken::kNothing: return;
      case Taken::kNotHanded:
      case Taken::kInterrupted: break;
    }
  } else {
    AppendDamage(out_, *last_frame_, frame, terminal_, *damage);
  }
  flush();
}

// Whatever else is written leaves the next frame nothing to assume.
void Output::beep() {
  flush();
  if (hung_up_ || !out_.empty()) return;
  out_ += pending_;
  pending_.clear();
  out_ += '\a';
  flush();
  terminal_.forget();
}

void Output::forgetScreen() {
  last_frame_.reset();
  waiting_frame_.reset();
  terminal_.forget();
  out_.clear();
  out_done_ = 0;
  redraw_owed_ = false;
  stalled_ = repainting_ = false;
}

}  // namespace forms::term
