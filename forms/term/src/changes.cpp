// SPDX-License-Identifier: MIT
#include "changes.h"

#include <algorithm>
#include <utility>

namespace forms::term {
namespace {

// The bytes only join `out`, while the code runs at once, so `set` takes effect before the caller
// can send them.
void Make(Change& change, bool afresh, std::string& out) {
  out += change.set_bytes;
  if (change.set) change.set(afresh);
  change.active = true;
  change.suspended = false;
}

}  // namespace

void Changes::add(Change change, std::string& out) {
  // Copied before the move below, because modeFound() may overwrite `undo_bytes` and the usual
  // undo must survive that.
  std::string usual = change.undo_bytes;
  list_.push_back({std::move(change), std::move(usual)});
  Make(list_.back().change, true, out);
}

void Changes::makeAgain(bool afresh, std::string& out) {
  for (Entry& entry : list_) {
    Change& c = entry.change;
    if (!c.terminal || !(c.active || c.suspended)) continue;
    if (c.asks && !afresh) continue;
    // Asked afresh, a mode is undone as usual until the terminal reports it.
    if (afresh && c.mode != 0) c.undo_bytes = entry.usual_undo;
    // A change that was taken back counts as afresh even when the caller passes false.
    Make(c, afresh || !c.active, out);
  }
}

void Changes::takeBack(const std::function<bool(const Change&)>& which, bool suspend,
                       const std::function<void(const std::string&)>& send) {
  std::string bytes;
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) {
    Change& c = it->change;
    // Skipping inactive changes keeps a repeated call from running an undo twice.
    if (!c.active || !which(c)) continue;
    bytes += c.undo_bytes;
    if (c.undo) {
      if (!bytes.empty()) send(bytes);
      bytes.clear();
      c.undo();
    }
    c.active = false;
    c.suspended = suspend;
  }
  if (!bytes.empty()) send(bytes);
}

// takeBack() passes over inactive changes, so a later call without `suspend` leaves their mark
// standing; this clears it without making them.
void Changes::forgetSuspended() {
  for (Entry& entry : list_) entry.change.suspended = false;
}

std::string Changes::resetBytes() const {
  std::string reset;
  // Active or not, every change counts here. The result is a copy, out of date once modeFound() or
  // add() alters the list.
  for (auto it = list_.rbegin(); it != list_.rend(); ++it) reset += it->change.undo_bytes;
  return reset;
}

bool Changes::modeFound(int mode, int state) {
  // Zero marks a change without a mode and would otherwise match the first such entry.
  if (mode == 0) return false;
  for (Entry& entry : list_) {
    Change& c = entry.change;
    if (c.mode != mode) continue;
    const std::string number = std::to_string(mode);
    switch (state) {
      case 1:
      // Mode 1000 reported as 1 gets the undo ESC[?1000h, which leaves it on.
      case 3: c.undo_bytes = "\x1b[?" + number + "h"; break;
      case 2:
      case 4: c.undo_bytes = "\x1b[?" + number + "l"; break;
      default: c.undo_bytes = entry.usual_undo; break;  // a mode the terminal does not have
    }
    return true;
  }
  return false;
}

void Answers::asked(std::span<const int> modes, Clock::time_point at) {
  owed_.push_back({at, std::vector<int>(modes.begin(), modes.end())});
}

// The empty list matches no report, but still takes up one attributes() answer.
void Answers::askedAttributes(Clock::time_point at) { owed_.push_back({at, {}}); }

bool Answers::report(int mode, Clock::time_point at) {
  for (Owed& owed : owed_) {
    auto it = std::find(owed.modes.begin(), owed.modes.end(), mode);
    // Oldest first: a mode owed by two queries is struck from the earlier one.
    if (it == owed.modes.end()) continue;
    owed.modes.erase(it);
    last_answer_ = at;
    return true;
  }
  return false;
}

void Answers::attributes(Clock::time_point at) {
  if (owed_.empty()) return;  // not ours
  // Every report asked before it has come, or will not.
  owed_.pop_front();
  last_answer_ = at;
  heard_ = true;
}

std::optional<Clock::time_point> Answers::waitingSince() const {
  if (owed_.empty()) return std::nullopt;
  // Asked at 10 s and last answered at 12 s gives 12 s; asked at 15 s gives 15 s.
  return std::max(owed_.front().at, last_answer_);
}

}  // namespace forms::term
