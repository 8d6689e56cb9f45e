// SPDX-License-Identifier: MIT
#include "support/scripted_terminal.h"

#include <algorithm>
#include <utility>

namespace support {

namespace {

// Plays the answering side of a terminal: it parses a program's output byte by byte, keeps the
// state that queries ask about, and queues replies that fall due at set times. read feeds step,
// whose parser state outlasts the call, so a sequence may be cut anywhere between two reads.
// Printable bytes move the cursor column, while a finished CSI sequence goes to dispatch, which
// changes modes or the cursor or hands a reply to answer. The replies wait in owed_ until takeDue
// collects them; nextDue tells when the first is due.
constexpr unsigned char kEsc = 0x1B, kCan = 0x18, kSub = 0x1A;
// A number larger than this makes the sequence one nobody answers.
constexpr int kLargestParameter = 999999;
constexpr std::size_t kMostParameters = 16;

bool Final(unsigned char c) { return c >= 0x40 && c <= 0x7E; }
bool Intermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
// C0 controls within a sequence are carried out and the sequence goes on.
bool Control(unsigned char c) { return c < 0x20; }

}  // namespace

std::map<int, ModeState> DefaultModes() {
  return {
      {25, ModeState::Set},     {1000, ModeState::Reset},   {1002, ModeState::Reset},
      {1003, ModeState::Reset}, {1006, ModeState::Reset},   {1015, ModeState::Reset},
      {2004, ModeState::Reset}, {1036, ModeState::Unknown}, {1039, ModeState::Unknown},
  };
}

const char* TimingName(Answers::Timing timing) {
  switch (timing) {
    case Answers::Timing::Now: return "Now";
    case Answers::Timing::Late: return "Late";
    case Answers::Timing::Split: return "Split";
    case Answers::Timing::Never: return "Never";
  }
  return "?";
}

ScriptedTerminal::ScriptedTerminal(Answers answers) : answers_(std::move(answers)), modes_(answers_.modes) {}

void ScriptedTerminal::read(std::string_view bytes, Clock::time_point at) {
  for (char c : bytes) step(static_cast<unsigned char>(c), at);
}

void ScriptedTerminal::step(unsigned char c, Clock::time_point at) {
  // From anywhere, CAN and SUB cancel the sequence and ESC starts another.
  // So does ESC within a string (OSC, DCS and the like), which it ends:
  // nothing in a string is taken for a query, and a string needs no state of
  // its own.
  if (c == kCan || c == kSub) {
    state_ = State::Ground;
    return;
  }
  if (c == kEsc) {
    state_ = State::Escape;
    return;
  }
  switch (state_) {
    case State::Ground: print(c); break;
    case State::Escape:
      if (c == '[') {
        state_ = State::Csi;
        private_ = 0;
        inter_.clear();
        params_.clear();
      } else if (Intermediate(c)) {
        esc_inter_ = static_cast<char>(c);
        state_ = State::EscapeIntermediate;
      } else if (!Control(c)) {
        state_ = State::Ground;
      }
      break;
    case State::EscapeIntermediate:
      if (!Intermediate(c) && !Control(c)) {
        // Only the last intermediate byte is kept. ESC ( 0 turns dec_lines_ on and ESC ( B turns
        // it off, while ESC ) 0 leaves it alone.
        if (esc_inter_ == '(') dec_lines_ = c == '0';  // G0: the line-drawing set or another
        state_ = State::Ground;
      }
      break;
    case State::Csi:
      if (c >= '0' && c <= '9') {
        // The first digit creates the parameter, so ESC[H leaves params_ empty and dispatch can
        // tell a missing number from a 0. ESC[;5H gives {0, 5}.
        if (params_.empty()) params_.push_back(0);
        int& p = params_.back();
        p = p * 10 + (c - '0');
        // Checked after each digit, so p is at most 999999 before the next multiplication and
        // 9999999 after it, which an int holds.
        if (p > kLargestParameter) state_ = State::CsiIgnore;
      } else if (c == ';') {
        if (params_.empty()) params_.push_back(0);
        params_.push_back(0);
        if (params_.size() > kMostParameters) state_ = State::CsiIgnore;
      } else if (c >= 0x3C && c <= 0x3F) {
        // A private marker counts only as the first byte.
        if (private_ == 0 && params_.empty()) {
          private_ = static_cast<char>(c);
        } else {
          state_ = State::CsiIgnore;
        }
      } else if (c == ':') {
        state_ = State::CsiIgnore;  // sub-parameters: not a sequence answered here
      } else if (Intermediate(c)) {
        inter_ += static_cast<char>(c);
        state_ = State::CsiIntermediate;
      } else if (Final(c)) {
        dispatch(c, at);
        state_ = State::Ground;
      } else if (!Control(c) && c != 0x7F) {
        state_ = State::Ground;  // not a byte of a sequence at all
      }
      break;
    case State::CsiIntermediate:
      if (Intermediate(c)) {
        inter_ += static_cast<char>(c);
      } else if (Final(c)) {
        dispatch(c, at);
        state_ = State::Ground;
      } else if (c >= 0x30 && c <= 0x3F) {
        state_ = State::CsiIgnore;  // a parameter after an intermediate
      } else if (!Control(c) && c != 0x7F) {
        state_ = State::Ground;
      }
      break;
    case State::CsiIgnore:
      if (Final(c) || c >= 0x80) state_ = State::Ground;
      break;
  }
}

// Works on the marker, parameters and intermediates that step has collected. The cursor report
// must be tried before the private modes: both accept the '?' marker, and the second branch
// returns whatever the final byte is.
void ScriptedTerminal::dispatch(unsigned char final, Clock::time_point at) {
  if (inter_.empty() && final == 'n' && params_.size() == 1 && params_[0] == 6 && (private_ == 0 || private_ == '?')) {
    const std::string at_cursor = std::to_string(row_) + ";" + std::to_string(col_);
    answer(private_ == '?' ? "\x1b[?" + at_cursor + ";1R" : "\x1b[" + at_cursor + "R", at);
    return;
  }
  if (private_ == '?' && inter_.empty()) {
    // One sequence may name several modes: ESC[?1000;1006h sets both. A mode that is absent or
    // Unknown is passed over without stopping the rest.
    for (int n : params_) {
      auto it = modes_.find(n);
      if (it == modes_.end() || it->second == ModeState::Unknown) continue;
      switch (final) {
        case 'h': setMode(n, true); break;
        case 'l': setMode(n, false); break;
        case 's': saved_[n] = it->second; break;
        case 'r':
          if (auto s = saved_.find(n); s != saved_.end()) setMode(n, s->second == ModeState::Set);
          break;
        default: break;
      }
    }
    return;
  }
  if (private_ == '?' && inter_ == "$" && final == 'p' && params_.size() <= 1) {
    const int n = params_.empty() ? 0 : params_[0];
    answer("\x1b[?" + std::to_string(n) + ";" + std::to_string(static_cast<int>(mode(n))) + "$y", at);
    return;
  }
  if (private_ == 0 && inter_.empty() && (final == 'H' || final == 'f')) {
    // Missing and zero both mean 1, as positions count from 1: ESC[0;7H goes to row 1, column 7.
    row_ = std::max(params_.size() > 0 ? params_[0] : 1, 1);
    col_ = std::max(params_.size() > 1 ? params_[1] : 1, 1);
    return;
  }
  if (private_ == 0 && inter_.empty() && final == 'c' && params_.size() <= 1 && (params_.empty() || params_[0] == 0)) {
    answer("\x1b[?1;2c", at);
  }
}

// Only as far as the cursor reports need: no line's end, no scrolling.
void ScriptedTerminal::print(unsigned char c) {
  const bool wide = answers_.wide_line_glyphs;
  if (c == '\r') {
    col_ = 1;
  } else if (c == '\b') {
    col_ = std::max(col_ - 1, 1);
  } else if (c >= 0x20 && c < 0x7F) {
    col_ += wide && dec_lines_ && c >= 0x5F ? 2 : 1;
  } else if (c >= 0xC0) {
    // A UTF-8 character is counted at its lead byte. With wide glyphs E2 94 80 moves one column at
    // E2, one more at 94 and none at 80, because lead_ is 0 again by then.
    lead_ = c;
    ++col_;
  } else if (c >= 0x80 && c < 0xC0 && lead_ != 0) {
    if (wide && lead_ == 0xE2 && c >= 0x94 && c <= 0x97) ++col_;  // U+2500-U+25FF
    lead_ = 0;
  }
}

void ScriptedTerminal::setMode(int n, bool on) {
  // dispatch calls this only for modes already in the map, so the lookup adds no entry.
  ModeState& state = modes_[n];
  if (state == ModeState::Set || state == ModeState::Reset) state = on ? ModeState::Set : ModeState::Reset;
}

void ScriptedTerminal::answer(std::string bytes, Clock::time_point at) {
  // Counted before the timing is looked at, so a query that gets no answer counts too.
  ++queries_;
  const Answers::Timing timing = answers_.timing;
  if (timing == Answers::Timing::Never) return;
  // Never before an answer queued earlier: the answers go in order.
  auto queue = [&](Clock::time_point due, std::string piece, bool first) {
    if (last_due_) due = std::max(due, *last_due_);
    last_due_ = due;
    owed_.push_back({due, std::move(piece), first});
  };
  if (timing == Answers::Timing::Now) {
    queue(at, std::move(bytes), true);
  } else if (timing == Answers::Timing::Late) {
    queue(at + answers_.delay, std::move(bytes), true);
  } else {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      Clock::time_point due = at + answers_.delay;
      // The gap also separates this answer from one queued earlier. With a delay of 50 ms, a gap
      // of 10 ms and nothing queued before, a query at 0 gets its bytes at 50, 60, 70 ms and so
      // on.
      if (last_due_) due = std::max(due, *last_due_ + answers_.gap);
      queue(due, std::string(1, bytes[i]), i == 0);
    }
  }
}

std::vector<std::string> ScriptedTerminal::takeDue(Clock::time_point now) {
  std::vector<std::string> due;
  // Due times in owed_ never go backwards, so the first piece not yet due ends the search. Pieces
  // are not joined, which keeps the bytes of a split answer apart.
  while (!owed_.empty() && owed_.front().due <= now) {
    due.push_back(std::move(owed_.front().bytes));
    owed_.pop_front();
  }
  return due;
}

std::optional<ScriptedTerminal::Clock::time_point> ScriptedTerminal::nextDue() const {
  if (owed_.empty()) return std::nullopt;
  return owed_.front().due;
}

ModeState ScriptedTerminal::mode(int n) const {
  auto it = modes_.find(n);
  return it == modes_.end() ? ModeState::Unknown : it->second;
}

}  // namespace support
