// SPDX-License-Identifier: MIT
// The terminal's side of a pseudo-terminal, as far as a program asks it
// something: it follows the program's output byte by byte (a sequence may
// be split across reads), keeps the DEC private modes the program sets,
// resets, saves (XTSAVE) and restores (XTRESTORE), and answers the queries
// a terminal answers, in the order they came: DECRQM ("CSI ? Pn $ p") with
// DECRPM ("CSI ? Pn ; Ps $ y") and Primary Device Attributes ("CSI c",
// "CSI 0 c") with "CSI ? 1 ; 2 c", and the cursor reports ("CSI 6 n",
// "CSI ? 6 n") from the column it follows through cursor moves and printed
// characters. When each answer is due is set once for
// the whole terminal (Answers); PtySession writes what is due. Free of any
// test framework.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace support {

// A DEC private mode as the terminal has it; the value is the Ps that
// DECRPM reports for it. The terminal ignores setting, resetting, saving and
// restoring a mode it does not know, and a permanent one stays as it is.
enum class ModeState { Unknown = 0, Set = 1, Reset = 2, PermanentlySet = 3, PermanentlyReset = 4 };

// The modes of a terminal as a test gets it unless it says otherwise: the
// cursor shown (25); mouse reports (1000, 1002, 1003, 1006, 1015) and
// bracketed paste (2004) off; Meta and Alt sending ESC (1036, 1039) not
// known, so that a program falls back on its usual undo for them. Every
// mode not listed is not known either.
std::map<int, ModeState> DefaultModes();

// How the terminal answers.
struct Answers {
  enum class Timing {
    Now,    // as soon as the read that brought the query is processed
    Late,   // each answer `delay` after its query was read
    Split,  // each answer's bytes one by one, `gap` apart, the first `delay` after the query was read
    Never,  // not at all (the modes are still followed)
  };
  Timing timing = Timing::Now;
  std::chrono::milliseconds delay{0};
  std::chrono::milliseconds gap{0};
  // Draws the line, block and geometric characters (U+2500-U+25FF), and
  // the DEC line-drawing set, two cells wide, as a terminal that takes East
  // Asian ambiguous width for wide does.
  bool wide_line_glyphs = false;
  // The modes it starts with; a test changes an entry (e.g. modes[2004] =
  // ModeState::Set), and marks one unknown with ModeState::Unknown.
  std::map<int, ModeState> modes = DefaultModes();
};

// The name of a timing, for a test's trace.
const char* TimingName(Answers::Timing timing);

class ScriptedTerminal {
 public:
  using Clock = std::chrono::steady_clock;

  explicit ScriptedTerminal(Answers answers = {});

  // Follows `bytes` of the program's output, read at `at`: the modes change
  // as they say, and the answers to the queries they complete are owed from
  // then on, due as the timing says.
  void read(std::string_view bytes, Clock::time_point at);

  // The bytes of the owed answers that are due by `now`, in order, each
  // piece as it is to be written on its own (one whole answer, or one byte
  // of a split one); no longer owed after this.
  std::vector<std::string> takeDue(Clock::time_point now);
  // When the next owed piece is due; nullopt when nothing is owed.
  std::optional<Clock::time_point> nextDue() const;
  bool owed() const { return !owed_.empty(); }
  // Some of an answer has been taken and the rest is still owed: what the
  // terminal sends next (a key) comes behind that rest, as on a link.
  bool inFlight() const { return !owed_.empty() && !owed_.front().first; }
  // Nothing owed any more (the line is gone).
  void forgetOwed() { owed_.clear(); }

  // A mode as the terminal has it now.
  ModeState mode(int n) const;
  // The queries read so far, answered or not.
  int queries() const { return queries_; }
  const Answers& answers() const { return answers_; }

 private:
  enum class State { Ground, Escape, EscapeIntermediate, Csi, CsiIntermediate, CsiIgnore };
  struct Piece {
    Clock::time_point due;
    std::string bytes;
    bool first;  // the first piece of its answer
  };

  void step(unsigned char c, Clock::time_point at);
  void dispatch(unsigned char final, Clock::time_point at);
  void setMode(int n, bool on);
  void print(unsigned char c);
  void answer(std::string bytes, Clock::time_point at);

  Answers answers_;
  std::map<int, ModeState> modes_;
  std::map<int, ModeState> saved_;  // by XTSAVE
  std::deque<Piece> owed_;
  std::optional<Clock::time_point> last_due_;  // of the last piece queued
  int queries_ = 0;

  // The cursor, from 1; the DEC line-drawing set in use; the lead byte of a
  // UTF-8 character whose first continuation byte has not come.
  int row_ = 1, col_ = 1;
  bool dec_lines_ = false;
  unsigned char lead_ = 0;
  char esc_inter_ = 0;  // the first intermediate byte after ESC

  // The sequence being read.
  State state_ = State::Ground;
  char private_ = 0;   // '?', '>', '<' or '=' right after CSI
  std::string inter_;  // intermediate bytes
  std::vector<int> params_;
};

}  // namespace support
