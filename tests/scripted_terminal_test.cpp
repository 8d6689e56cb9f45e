// SPDX-License-Identifier: MIT
// The terminal side of the pseudo-terminal harness: the private modes it
// follows and the answers it gives for a program's output fed to it in
// every split, when its answers fall due under each timing, and on a real
// pseudo-terminal that late and split answers are written with their
// timing, after the program has ended, into the input queue it left.
#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/pty_session.h"
#include "support/scripted_terminal.h"
#include "support/text.h"

namespace {

using namespace std::chrono_literals;
using support::Answers;
using support::ModeState;
using support::ScriptedTerminal;
using support::Visible;
using Clock = ScriptedTerminal::Clock;
using Timing = Answers::Timing;

// Everything due by `now`, in one string.
std::string TakeDue(ScriptedTerminal& t, Clock::time_point now) {
  std::string out;
  for (const std::string& piece : t.takeDue(now)) out += piece;
  return out;
}

std::string Report(int mode, int state) { return "\x1b[?" + std::to_string(mode) + ";" + std::to_string(state) + "$y"; }
const std::string kAttributes = "\x1b[?1;2c";

struct FeedCase {
  const char* name;
  std::string output;                            // what the program writes
  std::string answers;                           // everything the terminal answers, in order
  std::vector<std::pair<int, ModeState>> modes;  // as the terminal has them after it
  std::map<int, ModeState> start = support::DefaultModes();
};

std::vector<FeedCase> FeedCases() {
  using M = ModeState;
  return {
      {"each mode as a terminal has it by default",
       "\x1b[?25$p\x1b[?1000$p\x1b[?1002$p\x1b[?1003$p\x1b[?1006$p\x1b[?1015$p\x1b[?2004$p\x1b[?1036$p\x1b[?1039$p",
       Report(25, 1) + Report(1000, 2) + Report(1002, 2) + Report(1003, 2) + Report(1006, 2) + Report(1015, 2) +
           Report(2004, 2) + Report(1036, 0) + Report(1039, 0),
       {{25, M::Set}, {1000, M::Reset}, {2004, M::Reset}, {1036, M::Unknown}, {1039, M::Unknown}}},
      {"set and reset, several in one sequence",
       "\x1b[?1000;1006;2004h\x1b[?25l\x1b[?1006l\x1b[?1000$p\x1b[?1006$p\x1b[?2004$p\x1b[?25$p",
       Report(1000, 1) + Report(1006, 2) + Report(2004, 1) + Report(25, 2),
       {{1000, M::Set}, {1006, M::Reset}, {2004, M::Set}, {25, M::Reset}, {1002, M::Reset}}},
      {"saved, changed and restored",
       "\x1b[?2004;25s\x1b[?2004h\x1b[?25l\x1b[?2004$p\x1b[?2004;25r\x1b[?2004$p\x1b[?25$p",
       Report(2004, 1) + Report(2004, 2) + Report(25, 1),
       {{2004, M::Reset}, {25, M::Set}}},
      {"restored without a save: left as it is", "\x1b[?1000h\x1b[?1000r", "", {{1000, M::Set}}},
      {"a mode it does not know is ignored",
       "\x1b[?1036s\x1b[?1036h\x1b[?1049h\x1b[?1036$p\x1b[?1049$p",
       Report(1036, 0) + Report(1049, 0),
       {{1036, M::Unknown}, {1049, M::Unknown}}},
      {"permanent modes stay",
       "\x1b[?1002h\x1b[?1036l\x1b[?1002$p\x1b[?1036$p",
       Report(1002, 4) + Report(1036, 3),
       {{1002, M::PermanentlyReset}, {1036, M::PermanentlySet}},
       {{1002, M::PermanentlyReset}, {1036, M::PermanentlySet}}},
      {"a test's own modes",
       "\x1b[?1006$p\x1b[?2004$p\x1b[?1036$p\x1b[?25$p",
       Report(1006, 1) + Report(2004, 1) + Report(1036, 1) + Report(25, 0),
       {{1006, M::Set}, {25, M::Unknown}},
       {{1006, M::Set}, {2004, M::Set}, {1036, M::Set}, {25, M::Unknown}}},
      {"primary device attributes", "\x1b[c\x1b[0c", kAttributes + kAttributes, {}},
      {"in the order asked, each as the mode was then",
       "\x1b[c\x1b[?25$p\x1b[?25l\x1b[0c\x1b[?25$p",
       kAttributes + Report(25, 1) + kAttributes + Report(25, 2),
       {{25, M::Reset}}},
      {"no other sequence is a query",
       "\x1b[>c\x1b[1c\x1b[=c\x1b[?1;2c\x1b[?25;1$y\x1b[25$p\x1b[?25;1$p\x1b[?25 $p\x1b[?25$$p\x1b[?2:5$p\x1b[2?5$p"
       "\x1b[?25p\x1b[?25$q\x1b[?1234567$p\x1b[c\x1b[?25$\x1b[?25p",
       kAttributes,
       {{25, M::Set}}},
      {"nor a mode change", "\x1b[25l\x1b[>25l\x1b[?25$l\x1b[?25:1l\x1b[?25;1234567l", "", {{25, M::Set}}},
      {"text around it, and UTF-8 with a byte like a C1 CSI",
       "abc\xc2\x9b?25$p\xe2\x94\x98\x1b[?25$pz",
       Report(25, 1),
       {}},
      {"strings end at ESC",
       "\x1b]0;title\x1b\\\x1bP$q\x1b[c\x1b\\\x1b]2;x\x07\x1b[?25$p",
       kAttributes + Report(25, 1),
       {}},
      {"cancelled, or begun anew",
       "\x1b[?25\x18$p\x1b[?10\x1a$p\x1b[?2\x1b[?25$p\x1b[?1000\x1b[?2004h",
       Report(25, 1),
       {{2004, M::Set}, {1000, M::Reset}}},
      {"a control within a sequence is carried out", "\x1b[?2\r5$p\x1b[?10\n00h", Report(25, 1), {{1000, M::Set}}},
  };
}

// Feeds `pieces` in turn and checks everything answered and the modes.
void ExpectFed(const FeedCase& c, const std::vector<std::string_view>& pieces, const std::string& split) {
  Answers answers;
  answers.modes = c.start;
  ScriptedTerminal t(answers);
  const Clock::time_point at{};
  std::string got;
  for (std::string_view piece : pieces) {
    t.read(piece, at);
    got += TakeDue(t, at);
  }
  EXPECT_EQ(Visible(got), Visible(c.answers)) << c.name << split;
  for (const auto& [mode, state] : c.modes)
    EXPECT_EQ(static_cast<int>(t.mode(mode)), static_cast<int>(state)) << c.name << split << ": mode " << mode;
  EXPECT_FALSE(t.owed());
}

TEST(ScriptedTerminal, FollowsModesAndAnswersQueriesSplitAnywhere) {
  for (const FeedCase& c : FeedCases()) {
    const std::string_view all = c.output;
    for (std::size_t at = 0; at <= all.size(); ++at)
      ExpectFed(c, {all.substr(0, at), all.substr(at)}, ", split at " + std::to_string(at));
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < all.size(); ++i) bytes.push_back(all.substr(i, 1));
    ExpectFed(c, bytes, ", a byte at a time");
  }
}

// When the answers to "CSI ? 25 $ p" and "CSI c", read at time 0 (and to
// more queries read later), fall due under each timing: everything written
// by each instant, and how many pieces it came in.
TEST(ScriptedTerminal, AnswersFallDueAsTheTimingSays) {
  const std::string both = Report(25, 1) + kAttributes;  // 9 + 7 bytes
  auto answers = [](Timing timing, std::chrono::milliseconds delay, std::chrono::milliseconds gap) {
    Answers a;
    a.timing = timing;
    a.delay = delay;
    a.gap = gap;
    return a;
  };
  struct Check {
    std::chrono::milliseconds at;
    std::string written;  // everything written by then
    std::size_t pieces;   // in so many writes
  };
  struct Case {
    const char* name;
    Answers answers;
    std::vector<std::pair<std::chrono::milliseconds, std::string>> reads;
    std::vector<Check> checks;
  };
  const std::string query = "\x1b[?25$p\x1b[c";
  const Case cases[] = {
      {"Now", answers(Timing::Now, 0ms, 0ms), {{0ms, query}}, {{0ms, both, 2}}},
      {"Late", answers(Timing::Late, 30ms, 0ms), {{0ms, query}}, {{29ms, "", 0}, {30ms, both, 2}}},
      {"Late, a later read's answers after the first's",
       answers(Timing::Late, 30ms, 0ms),
       {{0ms, "\x1b[c"}, {10ms, "\x1b[?25$p"}},
       {{30ms, kAttributes, 1}, {39ms, kAttributes, 1}, {40ms, kAttributes + Report(25, 1), 2}}},
      {"Split",
       answers(Timing::Split, 0ms, 10ms),
       {{0ms, query}},
       {{0ms, "\x1b", 1}, {9ms, "\x1b", 1}, {10ms, "\x1b[", 2}, {149ms, both.substr(0, 15), 15}, {150ms, both, 16}}},
      {"Split after a delay",
       answers(Timing::Split, 40ms, 10ms),
       {{0ms, query}},
       {{39ms, "", 0}, {40ms, "\x1b", 1}, {189ms, both.substr(0, 15), 15}, {190ms, both, 16}}},
      {"Split, a later read's bytes still a gap apart",
       answers(Timing::Split, 0ms, 10ms),
       {{0ms, "\x1b[c"}, {1ms, "\x1b[c"}},
       {{60ms, kAttributes, 7},
        {69ms, kAttributes, 7},
        {70ms, kAttributes + "\x1b", 8},
        {130ms, kAttributes + kAttributes, 14}}},
      {"Never", answers(Timing::Never, 0ms, 0ms), {{0ms, query}}, {{1h, "", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTerminal t(c.answers);
    const Clock::time_point t0{};
    std::string written;
    std::size_t pieces = 0;
    std::size_t next_read = 0;
    for (const Check& check : c.checks) {
      // Reads and writes in the order of their times, as a session does.
      for (; next_read < c.reads.size() && c.reads[next_read].first <= check.at; ++next_read) {
        for (const std::string& piece : t.takeDue(t0 + c.reads[next_read].first)) {
          written += piece;
          ++pieces;
        }
        t.read(c.reads[next_read].second, t0 + c.reads[next_read].first);
      }
      for (const std::string& piece : t.takeDue(t0 + check.at)) {
        written += piece;
        ++pieces;
      }
      EXPECT_EQ(Visible(written), Visible(check.written)) << "by " << check.at.count() << " ms";
      EXPECT_EQ(pieces, check.pieces) << "by " << check.at.count() << " ms";
    }
    EXPECT_FALSE(t.owed());
    EXPECT_FALSE(t.nextDue().has_value());
    EXPECT_EQ(t.queries(), 2);
  }
}

// A program that asks and ends at once, never reading its terminal: the
// answers are still owed after its end, go out as their timing says (each
// piece in a write of its own, none before it is due and none long after:
// the session's waits end for them), and wait unread in the terminal's
// input queue, where the next reader would find them.
TEST(ScriptedTerminalOnAPty, LateAndSplitAnswersComeWithTheirTiming) {
  constexpr auto kLate = 30ms;  // after being due, at most
  Answers late;
  late.timing = Timing::Late;
  late.delay = 200ms;
  Answers split;
  split.timing = Timing::Split;
  split.delay = 150ms;
  split.gap = 15ms;
  const std::string want = Report(25, 1) + kAttributes;
  for (const Answers& answers : {late, split}) {
    SCOPED_TRACE(support::TimingName(answers.timing));
    support::PtyOptions options;
    termios raw = support::CookedModes();
    ::cfmakeraw(&raw);  // counted byte by byte, not echoed
    options.modes = raw;
    options.args = {"-c", "printf '\\033[?25$p\\033[c'"};
    options.answers = answers;
    support::PtySession pty;
    ASSERT_TRUE(pty.start("/bin/sh", options));
    ASSERT_TRUE(pty.waitExit(5s).has_value());
    const std::size_t query = pty.output().find("\x1b[c");
    ASSERT_NE(query, std::string::npos) << Visible(pty.output());
    const Clock::time_point asked = pty.arrivalOf(query);
    EXPECT_TRUE(pty.answersOwed()) << "written before the program's end";
    ASSERT_TRUE(pty.drainAnswers(5s));
    EXPECT_FALSE(pty.answersOwed());
    EXPECT_EQ(Visible(pty.answersWritten()), Visible(want));

    // When each piece was due, in order.
    std::vector<std::pair<std::size_t, Clock::time_point>> due;  // end of the piece, when
    if (answers.timing == Timing::Late) {
      due = {{9, asked + answers.delay}, {16, asked + answers.delay}};
    } else {
      for (std::size_t i = 0; i < want.size(); ++i)
        due.push_back({i + 1, asked + answers.delay + static_cast<int>(i) * answers.gap});
    }
    const auto& writes = pty.answerWrites();
    ASSERT_EQ(writes.size(), due.size());
    for (std::size_t i = 0; i < due.size(); ++i) {
      SCOPED_TRACE("piece " + std::to_string(i));
      EXPECT_EQ(writes[i].end, due[i].first);
      EXPECT_GE(writes[i].at, due[i].second) << "written early";
      EXPECT_LT(writes[i].at, due[i].second + kLate)
          << "written " << std::chrono::duration_cast<std::chrono::milliseconds>(writes[i].at - due[i].second).count()
          << " ms after being due";
    }

    // Unread: waiting for whoever reads the terminal next.
    const auto end = Clock::now() + 2s;
    while (pty.unreadInput() != static_cast<int>(want.size()) && Clock::now() < end) pty.drain(1ms);
    EXPECT_EQ(pty.unreadInput(), static_cast<int>(want.size()));
    EXPECT_EQ(Visible(pty.takeUnreadInput()), Visible(want));
    EXPECT_EQ(pty.unreadInput(), 0);
  }
}

}  // namespace
