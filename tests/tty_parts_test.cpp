// SPDX-License-Identifier: MIT
// The terminal backend's parts on their own: the list of changes and their
// undo with the answers the terminal owes, the output on a line that stalls
// (a pipe nobody reads), and the input's search for answers in what it
// drops (a pseudo-terminal written by the test).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "changes.h"
#include "input.h"
#include "output.h"
#include "support/text.h"

namespace {

using forms::Event;
using forms::EventType;
using forms::term::Answers;
using forms::term::AnswerScanner;
using forms::term::Change;
using forms::term::Changes;
using support::Visible;
using Clock = std::chrono::steady_clock;

Change Bytes(const char* set, const char* undo, int mode = 0) {
  Change c;
  c.set_bytes = set;
  c.undo_bytes = undo;
  c.mode = mode;
  return c;
}

// The colours' reset (no mode), a query, and two modes, as the backend
// records them.
Changes Sample(std::string& out) {
  Changes changes;
  changes.add(Bytes("", "\x1b[0m"), out);
  Change query = Bytes("\x1b[?25$p\x1b[?2004$p\x1b[c", "");
  query.asks = true;
  changes.add(query, out);
  changes.add(Bytes("\x1b[?25l", "\x1b[?25h", 25), out);
  changes.add(Bytes("\x1b[?2004h", "\x1b[?2004l", 2004), out);
  return changes;
}

TEST(TtyChanges, AReportSetsTheUndoOfItsModeOnly) {
  struct Case {
    const char* name;
    int mode, state;
    bool found;
    const char* reset;  // the undo bytes afterwards, newest first
  };
  const Case cases[] = {
      {"set", 2004, 1, true, "\x1b[?2004h\x1b[?25h\x1b[0m"},
      {"permanently reset", 25, 4, true, "\x1b[?2004l\x1b[?25l\x1b[0m"},
      {"not recognized: the usual undo", 2004, 0, true, "\x1b[?2004l\x1b[?25h\x1b[0m"},
      {"mode 0, which the colours' change has", 0, 1, false, "\x1b[?2004l\x1b[?25h\x1b[0m"},
      {"mode 0 reported unknown", 0, 0, false, "\x1b[?2004l\x1b[?25h\x1b[0m"},
      {"a mode the program does not change", 1049, 1, false, "\x1b[?2004l\x1b[?25h\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    Changes changes = Sample(out);
    EXPECT_EQ(out, "\x1b[?25$p\x1b[?2004$p\x1b[c\x1b[?25l\x1b[?2004h") << "the queries go before the changes";
    EXPECT_EQ(changes.modeFound(c.mode, c.state), c.found);
    EXPECT_EQ(changes.resetBytes(), c.reset) << Visible(changes.resetBytes());
  }
}

TEST(TtyChanges, AContinueOverTheProgramsOwnModesAsksNothing) {
  std::string out;
  Changes changes = Sample(out);
  changes.modeFound(2004, 1);
  out.clear();
  changes.makeAgain(false, out);
  EXPECT_EQ(out, "\x1b[?25l\x1b[?2004h");
  EXPECT_EQ(changes.resetBytes(), "\x1b[?2004h\x1b[?25h\x1b[0m") << "the report is kept";

  // Given back for a stop and taken over afresh: asked again, and undone as
  // usual until the terminal answers anew.
  std::string sent;
  changes.takeBack([](const Change& c) { return c.terminal; }, true, [&](const std::string& b) { sent += b; });
  EXPECT_EQ(sent, "\x1b[?2004h\x1b[?25h\x1b[0m");
  out.clear();
  changes.makeAgain(true, out);
  EXPECT_EQ(out, "\x1b[?25$p\x1b[?2004$p\x1b[c\x1b[?25l\x1b[?2004h");
  EXPECT_EQ(changes.resetBytes(), "\x1b[?2004l\x1b[?25h\x1b[0m");
}

TEST(TtyChanges, BytesGoOutBeforeTheUndoInCodeThatFollowsThem) {
  std::string out, log;
  Changes changes;
  Change settings;
  settings.undo = [&] { log += "[settings]"; };
  changes.add(settings, out);
  changes.add(Bytes("", "\x1b[0m"), out);
  changes.add(Bytes("\x1b[?1000h", "\x1b[?1000l", 1000), out);
  changes.takeBack([](const Change&) { return true; }, false, [&](const std::string& b) { log += b; });
  EXPECT_EQ(log, "\x1b[?1000l\x1b[0m[settings]") << Visible(log);
  // Taken back without `suspend`: a continue makes nothing again.
  out.clear();
  changes.makeAgain(true, out);
  EXPECT_EQ(out, "");
}

TEST(TtyAnswers, EachReportCountsOnceAndNoneAfterTheAttributes) {
  Answers answers;
  EXPECT_FALSE(answers.owed());
  const auto start = Clock::now();
  const int modes[] = {25, 1006, 2004};
  answers.asked(modes, start);
  EXPECT_TRUE(answers.owed());
  EXPECT_TRUE(answers.report(1006, start));
  EXPECT_FALSE(answers.report(1006, start)) << "a second report of the same mode";
  EXPECT_FALSE(answers.report(0, start));
  EXPECT_FALSE(answers.report(1049, start)) << "a mode never asked";
  EXPECT_FALSE(answers.heard());
  answers.attributes(start);
  EXPECT_FALSE(answers.owed());
  EXPECT_TRUE(answers.heard());
  EXPECT_FALSE(answers.report(25, start)) << "a report after the attributes that close its query";

  // A query alone, then modes asked again: each attributes answer closes
  // only what was asked before it, oldest first.
  const auto later = start + std::chrono::seconds(1);
  answers.askedAttributes(start);
  answers.asked(modes, later);
  EXPECT_EQ(answers.waitingSince(), start);
  answers.attributes(start);
  EXPECT_EQ(answers.waitingSince(), later);
  EXPECT_TRUE(answers.report(2004, later + std::chrono::seconds(1)))
      << "the second query's mode, closed only by its own attributes";
  EXPECT_EQ(answers.waitingSince(), later + std::chrono::seconds(1)) << "answers that keep coming are waited for";
  answers.attributes(start);
  EXPECT_FALSE(answers.owed());
  answers.attributes(start);  // one more than asked: not ours
  EXPECT_FALSE(answers.owed());
}

// Each input fed whole and split at every byte: the answers found, and how
// many bytes were not part of one.
TEST(TtyInput, TheScannerFindsAnswersAmongWhateverIsDropped) {
  struct Case {
    std::string bytes;
    std::vector<Event> answers;
    std::size_t others;
  };
  const Event da = Event::Of(EventType::Attributes);
  const std::vector<Case> cases = {
      {"ab\x1b[?25;1$ycd", {Event::OfModeReport(25, 1)}, 4},
      {"\x1b[?1;2c", {da}, 0},
      {"\x1b[200~echo x\r\x1b[?64;1;22c\x1b[201~", {da}, 19},  // inside a paste
      {"\x1b\x1b[?2004;2$y\x1b[?1006;0$y", {Event::OfModeReport(2004, 2), Event::OfModeReport(1006, 0)}, 1},
      {"\x1b[?25;1$z\x1b[>0;95;0c\x1b[?25;9$y\x1b[25;1$y", {}, 36},
      {"\x1b[?25;1\x1b[?6c", {da}, 7},
      {"x\x1b[?1;3R\x1b[?12;80;1R\x1b[?1R", {Event::OfCursorReport(1, 3), Event::OfCursorReport(12, 80)}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Visible(c.bytes));
    for (std::size_t cut = 0; cut < c.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      AnswerScanner scanner;
      std::vector<Event> found;
      std::size_t others = scanner.feed(std::string_view(c.bytes).substr(0, cut), found);
      others += scanner.feed(std::string_view(c.bytes).substr(cut), found);
      EXPECT_EQ(found, c.answers);
      if (cut == 0) {
        EXPECT_EQ(others, c.others);
      }
    }
  }
}

// A pseudo-terminal whose slave side is the program's terminal and whose
// master side the test writes as the terminal would.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    termios raw{};
    cfmakeraw(&raw);
    EXPECT_EQ(::openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    ::fcntl(slave, F_SETFL, ::fcntl(slave, F_GETFL) | O_NONBLOCK);
  }
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  void send(std::string_view bytes) const {
    EXPECT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
};

// An answer the decoder had begun when the input turned to dropping is
// still found, its rest read from the terminal.
TEST(TtyInput, AnAnswerSplitAcrossTheTurnToDroppingIsFound) {
  Pty pty;
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  forms::term::Input input(pty.slave, wake[0]);
  pty.send("k\x1b[?2004;");
  ::usleep(20 * 1000);
  input.read();
  std::vector<Event> answers;
  auto note = [&](const Event& e) { answers.push_back(e); };
  input.dropQueued(note);
  EXPECT_EQ(input.next(), nullptr) << "the key read before is dropped";
  pty.send("1$ytyped\x1b[?1;2c");
  std::size_t others = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(2);
  while (answers.size() < 2 && Clock::now() < deadline) others += input.dropSome(deadline, note);
  EXPECT_EQ(answers, (std::vector<Event>{Event::OfModeReport(2004, 1), Event::Of(EventType::Attributes)}));
  EXPECT_EQ(others, 5u) << "the typed bytes";
  ::close(wake[0]);
  ::close(wake[1]);
}

// A key that comes alone in a read is handed on before what later reads
// bring, and goes with the rest when the input not yet delivered is dropped.
TEST(TtyInput, AKeyReadAloneKeepsItsPlace) {
  Pty pty;
  int wake[2];
  ASSERT_EQ(::pipe(wake), 0);
  forms::term::Input input(pty.slave, wake[0]);
  auto read = [&](std::string_view bytes) {
    pty.send(bytes);
    ::usleep(20 * 1000);
    input.read();
  };
  read("\x1b[C");
  EXPECT_TRUE(input.queued());
  read("ab");
  std::vector<Event> got;
  while (const Event* e = input.next()) got.push_back(*e);
  EXPECT_EQ(got,
            (std::vector<Event>{Event::OfKey(forms::Key::Right, 0), Event::OfChar('a', 0), Event::OfChar('b', 0)}));
  EXPECT_FALSE(input.queued());
  read("\x1b[D");
  std::vector<Event> answers;
  input.dropQueued([&](const Event& e) { answers.push_back(e); });
  EXPECT_FALSE(input.queued());
  EXPECT_EQ(input.next(), nullptr) << "the key read before is dropped";
  EXPECT_TRUE(answers.empty());
  ::close(wake[0]);
  ::close(wake[1]);
}

// The line to the terminal as a pipe that takes what it has room for
// (both ends non-blocking), with the pipe the output is woken through; what
// came out is gathered in `got`.
struct Line {
  int fds[2] = {-1, -1}, wake[2] = {-1, -1};
  std::string got;
  Line() {
    EXPECT_EQ(::pipe(fds), 0);
    EXPECT_EQ(::pipe(wake), 0);
    for (int fd : fds) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ~Line() {
    for (int fd : {fds[0], fds[1], wake[0], wake[1]}) ::close(fd);
  }
  int write_end() const { return fds[1]; }
  void readAll() {
    char buf[65536];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  }
  // Fills the pipe as someone else's bytes would; how many went in.
  std::size_t fill() const {
    const std::string junk(4096, 'j');
    std::size_t filled = 0;
    for (ssize_t n; (n = ::write(fds[1], junk.data(), junk.size())) > 0;) filled += static_cast<std::size_t>(n);
    return filled;
  }
};

// A frame asked for in full while the line takes nothing stays owed in full
// when a frame with only its damage replaces it before the line drains.
TEST(TtyOutput, AFullRedrawAskedWhileTheLineIsStalledIsKept) {
  Line line;
  std::string& read_so_far = line.got;
  const auto read_all = [&] { line.readAll(); };
  forms::term::Output output(line.write_end(), line.wake[0]);
  forms::Screen frame({80, 25}, forms::Cell{' ', forms::kLightGrey, forms::kBlack});
  frame.text(2, 3, "STEADY", forms::kYellow, forms::kBlue);
  output.present(frame, forms::FrameInfo{.full = true});
  read_all();
  ASSERT_NE(read_so_far.find("STEADY"), std::string::npos);
  // The pipe filled by someone else: the next frame waits for the line.
  line.fill();
  frame.text(2, 10, std::string(70, 'b'), forms::kWhite, forms::kRed);
  const forms::Rect row[] = {{2, 10, 70, 1}};
  output.present(frame, forms::FrameInfo{.damage = row});
  ASSERT_TRUE(output.busy());
  frame.text(2, 12, "full", forms::kWhite, forms::kRed);  // Ctrl+L: everything drawn again
  output.present(frame, forms::FrameInfo{.full = true});
  frame.text(2, 14, "key", forms::kWhite, forms::kRed);
  const forms::Rect damage[] = {{2, 14, 3, 1}};
  output.present(frame, forms::FrameInfo{.damage = damage});
  for (int i = 0; i < 1000 && output.busy(); ++i) {
    read_all();
    output.flush();
  }
  ASSERT_FALSE(output.busy());
  read_all();
  const std::size_t mark = read_so_far.size();
  ASSERT_TRUE(output.repaintOwed());
  output.repaintIfOwed();
  read_all();
  const std::string repaint = read_so_far.substr(mark);
  EXPECT_NE(repaint.find("key"), std::string::npos);
  EXPECT_NE(repaint.find("STEADY"), std::string::npos) << "not drawn in full: " << Visible(repaint);
}

// A frame of a few cells with the cursor's cell goes to the line straight
// from the writer's buffer: the line gets the bytes the writer makes for it
// when it takes them at once, and the same bytes after what filled it when
// it takes nothing at first; the frames after that follow in order, and
// bytes queued before a frame go before it.
TEST(TtyOutput, AFrameOfAFewCellsReachesTheLineAsTheWriterWroteIt) {
  Line line;
  std::string& got = line.got;
  const auto read_all = [&] { line.readAll(); };
  forms::term::Output output(line.write_end(), line.wake[0]);
  output.terminal().look = forms::DisplayLook{};
  forms::Screen frame({40, 6}, forms::Cell{' ', forms::kLightGrey, forms::kBlack});
  output.present(frame, forms::FrameInfo{.full = true, .cursor = forms::Point{0, 0}});
  read_all();
  got.clear();
  // The writer's own bytes for the same frames from the same state.
  forms::Screen shown = frame;
  forms::TerminalState terminal = output.terminal();
  std::string want;
  auto present = [&](int x, int y, const char* text, forms::Point cursor) {
    frame.text(x, y, text, forms::kWhite, forms::kBlue);
    const forms::Rect damage[] = {{x, y, static_cast<int>(std::string_view(text).size()), 1}};
    forms::AppendDamage(want, shown, frame, terminal, damage, cursor);
    output.present(frame, forms::FrameInfo{.damage = damage, .cursor = cursor});
  };
  present(3, 1, "taken", {3, 1});
  read_all();
  EXPECT_EQ(Visible(got), Visible(want)) << "taken at once";
  ASSERT_FALSE(output.busy());
  got.clear();
  want.clear();
  // The pipe filled by someone else: the frame waits, whole, for the line.
  const std::size_t filled = line.fill();
  present(5, 2, "kept", {5, 2});
  EXPECT_TRUE(output.busy());
  for (int i = 0; i < 1000 && output.busy(); ++i) {
    read_all();
    output.flush();
  }
  ASSERT_FALSE(output.busy());
  present(7, 3, "after", {0, 5});
  want += "<queued>";
  output.queue("<queued>");
  present(9, 4, "last", {9, 4});
  read_all();
  ASSERT_GE(got.size(), filled);
  EXPECT_EQ(got.substr(0, filled).find_first_not_of('j'), std::string::npos);
  EXPECT_EQ(Visible(got.substr(filled)), Visible(want)) << "after the line drained";
}

}  // namespace
