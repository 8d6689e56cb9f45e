// SPDX-License-Identifier: MIT
// The terminal backend's input: reads, the decoder, the events decoded and
// not yet delivered, and the dropping of unread input at the end and at a
// stop, in which only the terminal's answers are looked for.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "forms/decoder.h"
#include "forms/event.h"

namespace forms::term {

// Finds the terminal's answers in bytes that are otherwise dropped, across
// reads and whatever they stand among: CSI ? Pd ; Ps $ y (a mode report),
// CSI ? ... c (the device attributes) and CSI ? row ; col R (where the
// cursor is).
class AnswerScanner {
 public:
  // Appends the answers that `bytes` complete; returns how many of the
  // bytes are not part of one.
  std::size_t feed(std::string_view bytes, std::vector<Event>& answers);
  void reset() { held_.clear(); }

 private:
  std::string held_;  // an answer begun, from its ESC
};

class Input {
 public:
  using Clock = std::chrono::steady_clock;
  using AnswerFn = std::function<void(const Event&)>;

  // Reads `fd` (non-blocking); waits poll `wake_fd` too, so that a signal
  // cuts them short.
  Input(int fd, int wake_fd) : fd_(fd), wake_fd_(wake_fd) {}

  void setLatin1Alt(bool on) {
    latin1_alt_ = on;
    decoder_.setLatin1Alt(on);
  }

  // One read of what the terminal has, decoded.
  void read();
  // The next event decoded and not yet delivered, none when there is none.
  // It stays as it is until the next read() or idle(): a key is handed on
  // without a copy, as each one passes through here.
  const Event* next() {
    if (lone_) [[likely]] {
      lone_ = false;
      return &lone_key_;
    }
    return queue_next_ < queue_.size() ? &queue_[queue_next_++] : nullptr;
  }
  bool queued() const { return lone_ || queue_next_ < queue_.size(); }
  // The last read took all the terminal had (cleared by asking).
  bool takeDrained() { return std::exchange(drained_, false); }
  // When the decoder next has something to decide, none while it waits on
  // nothing; and whether that is a lone ESC (or something decided like it).
  std::optional<Clock::time_point> due() const {
    const auto wait = decoder_.nextWait();
    if (!wait) return std::nullopt;
    return last_byte_ + *wait;
  }
  bool waitingForEsc() const { return decoder_.waitingForEsc(); }
  // Lets the decoder decide what has waited `idle` since the last byte.
  void idle(std::chrono::milliseconds idle) {
    dropDelivered();
    decoder_.idle(idle, queue_);
  }
  std::chrono::milliseconds idleSince(Clock::time_point now) const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - last_byte_);
  }

  // Drops every event not yet delivered and whatever the decoder holds,
  // handing the answers among them to `answer`; from here on until
  // resume(), input is read only to be dropped.
  void dropQueued(const AnswerFn& answer);
  // Waits until input comes or `deadline` passes (cut short by a signal)
  // and drops what came, handing the answers in it to `answer`. Returns how
  // many bytes came besides the answers.
  std::size_t dropSome(Clock::time_point deadline, const AnswerFn& answer);
  // Reading goes back to keys, from a fresh decoder.
  void resume();
  // Discards what the terminal holds unread.
  void flushTerminal();
  // The terminal has something to read now.
  bool readable() const;
  // When the last byte was read.
  Clock::time_point lastRead() const { return last_read_; }

  bool hungUp() const { return hung_up_; }
  void hangUp() { hung_up_ = true; }

 private:
  // One read into `buf`; its length, 0 when nothing came.
  template <std::size_t N>
  std::size_t readInto(char (&buf)[N]);
  void freshDecoder();
  // Empties the queue once every event in it is delivered, so that it holds
  // no more than the reads since.
  void dropDelivered() {
    if (queue_next_ == queue_.size()) {
      queue_.clear();
      queue_next_ = 0;
    }
  }

  int fd_;
  int wake_fd_;
  InputDecoder decoder_;
  AnswerScanner scanner_;
  // The events decoded and not yet delivered, from queue_next_ on
  // (dropDelivered).
  std::vector<Event> queue_;
  std::size_t queue_next_ = 0;
  // A key that came alone in a read while the queue was empty, handed on
  // before the queue: nearly every key comes so, and skips the queue.
  Event lone_key_ = Event::OfKey(Key::None);  // only its key changes
  bool lone_ = false;
  Clock::time_point last_byte_{};  // when the last byte came, kept while the decoder waits on it
  Clock::time_point last_read_{};
  bool drained_ = false;
  bool hung_up_ = false;
  bool latin1_alt_ = false;
};

}  // namespace forms::term
