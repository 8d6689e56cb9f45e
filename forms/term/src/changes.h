// SPDX-License-Identifier: MIT
// The changes the terminal backend makes to the terminal and to the process,
// each recorded with its undo as it is made, and the terminal's answers to
// the queries among them: how it had each private mode before the program
// changed it, and the device attributes that say every such answer has come.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace forms::term {

using Clock = std::chrono::steady_clock;

// One change, with its undo: bytes sent to the terminal, or code run, or
// both (the bytes first).
struct Change {
  std::string set_bytes;
  std::string undo_bytes;
  // Told whether the change is made afresh (the first time, or after it was
  // taken back) rather than again over itself (after a continue that found
  // the terminal still taken over).
  std::function<void(bool afresh)> set;
  std::function<void()> undo;
  // A change of the terminal (as opposed to the process): taken back for a
  // stop and made again when the program continues.
  bool terminal = true;
  // Asks the terminal something: made only afresh, as the answers then tell
  // how the terminal was found, not how the program left it.
  bool asks = false;
  // The private mode the change sets, if any: its undo follows the
  // terminal's report of the mode.
  int mode = 0;
  bool active = false;     // made and not taken back
  bool suspended = false;  // taken back for a stop, to be made again
};

class Changes {
 public:
  // Records `change` and makes it, its bytes appended to `out`.
  void add(Change change, std::string& out);
  // Makes again, oldest first, the terminal changes that are active or were
  // taken back for a stop: afresh (the queries among them too) when the
  // terminal was given back meanwhile, else only over themselves.
  void makeAgain(bool afresh, std::string& out);
  // Takes back, newest first, the active changes that `which` selects. The
  // undo bytes are gathered and handed to `send` before each undo done in
  // code and at the end, so the bytes that depend on a setting go out
  // before it changes. With `suspend` they are made again by makeAgain().
  void takeBack(const std::function<bool(const Change&)>& which, bool suspend,
                const std::function<void(const std::string&)>& send);
  // Changes taken back for a stop are not to be made again.
  void forgetSuspended();
  // The undo bytes of every change, newest first, for the emergency path.
  std::string resetBytes() const;
  // The terminal reported private mode `mode` as it had it (`state` as in
  // DECRPM: 1 or 3 set, 2 or 4 reset, 0 unknown): the change that sets it
  // is undone to just that, or with its usual undo for a mode the terminal
  // does not know. False when no change sets the mode.
  bool modeFound(int mode, int state);

 private:
  struct Entry {
    Change change;
    std::string usual_undo;  // before any report
  };
  std::vector<Entry> list_;
};

// The answers the terminal owes. A terminal answers in the order it reads:
// the answer to a device attributes query asked after the mode queries says
// that every mode report that will come has come.
class Answers {
 public:
  // The mode queries for `modes`, then a device attributes query, went out
  // at `at`.
  void asked(std::span<const int> modes, Clock::time_point at);
  // A device attributes query alone went out at `at`.
  void askedAttributes(Clock::time_point at);
  // A report of `mode`, come at `at`: true when the mode was asked for and
  // its answer is still owed (it is no longer, then).
  bool report(int mode, Clock::time_point at);
  // The answer to the oldest device attributes query owed, come at `at`.
  void attributes(Clock::time_point at);
  bool owed() const { return !owed_.empty(); }
  // While answers are owed: since when they are waited for, the time the
  // oldest query owed went out or the last answer came, whichever is later
  // (a slow link's answers that keep coming are waited for as they come).
  std::optional<Clock::time_point> waitingSince() const;
  // The terminal has answered a device attributes query: it answers.
  bool heard() const { return heard_; }

 private:
  // A device attributes query owed, with the modes asked just before it
  // and not reported yet.
  struct Owed {
    Clock::time_point at;
    std::vector<int> modes;
  };
  std::deque<Owed> owed_;  // oldest first
  Clock::time_point last_answer_{};
  bool heard_ = false;
};

}  // namespace forms::term
