// SPDX-License-Identifier: MIT
#include "support/terminal_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace support {

// Runs a program in a pseudo-terminal and follows what it draws on a modelled screen, so that a
// test can wait for a state and then inspect it. start pairs a new screen with the pty, and
// screen() brings that model up to date with the output read so far. The waits build on until,
// which alternates between testing a condition and reading more output up to a time limit. At the
// end notGivenBack compares the terminal's settings and the screen's state with what the program
// should have left behind.
PtyOptions Cooked(int cols, int rows) {
  PtyOptions options;
  options.cols = cols;
  options.rows = rows;
  options.modes = CookedModes();
  return options;
}

std::string ModesDifference(const termios& got, const termios& want) {
  std::string out;
  auto field = [&](const char* name, unsigned long g, unsigned long w) {
    if (g == w) return;
    // The longest text, with two 16-digit values and the name "output speed", takes under 60
    // characters, so nothing is cut off.
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s%s 0x%lx, want 0x%lx", out.empty() ? "" : "; ", name, g, w);
    out += buf;
  };
  field("c_iflag", got.c_iflag, want.c_iflag);
  field("c_oflag", got.c_oflag, want.c_oflag);
  field("c_cflag", got.c_cflag, want.c_cflag);
  field("c_lflag", got.c_lflag, want.c_lflag);
  field("c_line", got.c_line, want.c_line);
  for (std::size_t i = 0; i < NCCS; ++i) {
    std::string name = "c_cc[" + std::to_string(i) + "]";
    field(name.c_str(), got.c_cc[i], want.c_cc[i]);
  }
  field("input speed", cfgetispeed(&got), cfgetispeed(&want));
  field("output speed", cfgetospeed(&got), cfgetospeed(&want));
  if (out.empty() && !SameModes(got, want)) out = "the same fields, other bytes between them";
  return out;
}

TerminalSession::TerminalSession(const char* path, const PtyOptions& options) { start(path, options); }

// Replaces the screen even when the program then fails to start, so a reference from an earlier
// screen() must not be kept across this call. The size has to match the pty's, or the program's
// cursor moves would land elsewhere.
bool TerminalSession::start(const char* path, const PtyOptions& options) {
  command_mark_ = 0;
  screen_ = std::make_unique<VtermScreen>(options.cols, options.rows, alternate_screen_);
  started_ = pty_.start(path, options);
  return started_;
}

bool TerminalSession::startShown(const char* path, std::string_view text, const PtyOptions& options) {
  return start(path, options) && untilShows(text);
}

bool TerminalSession::startShown(const char* path, const Ready& first, const PtyOptions& options) {
  return start(path, options) && until(first, kLimit, "the first screen");
}

bool TerminalSession::startShell(const PtyOptions& options) {
  // exec puts the interactive shell in the launcher's place, so it is the pty's own process.
  // --norc keeps start-up files from changing PS1, which untilShows and untilPrompt look for. The
  // script is held in a member because its file must still exist when bash opens it.
  launcher_ = std::make_unique<Script>("PS1='" + std::string(kPrompt) + "' exec bash --norc --noprofile --noediting -i",
                                       "/bin/bash");
  if (!start(launcher_->path(), options) || !untilShows(kPrompt)) return false;
  // Whatever the shell sets at its prompt has been set once it is quiet.
  pty_.drain(std::chrono::milliseconds(100));
  shell_modes_ = pty_.modes();
  return true;
}

bool TerminalSession::startInShell(const std::string& command, std::string_view text, const PtyOptions& options) {
  if (!startShell(options)) return false;
  // The command is echoed on the screen, so text that also occurs in the command can match before
  // the program has drawn anything.
  shell(command);
  return untilShows(text);
}

bool TerminalSession::startInShell(const std::string& command, const Ready& first, const PtyOptions& options) {
  if (!startShell(options)) return false;
  shell(command);
  return until(first, kLimit, "the first screen");
}

void TerminalSession::shell(const std::string& command) {
  // Marked before typing, so untilPrompt cannot take the prompt this command is typed at for the
  // one that follows it.
  command_mark_ = pty_.mark();
  pty_.type(command + "\r");
}

bool TerminalSession::untilPrompt(std::chrono::milliseconds limit) {
  // Searches the bytes since the mark rather than the screen, where an older prompt may still be
  // showing.
  return until([&] { return pty_.since(command_mark_).find(kPrompt) != std::string::npos; }, limit,
               "the shell's prompt");
}

VtermScreen& TerminalSession::screen() {
  if (!screen_) screen_ = std::make_unique<VtermScreen>(80, 25);
  screen_->catchUp(pty_.output());
  return *screen_;
}

// The condition is tested before the clock, so it gets a chance even with a limit of 0. It has to
// fetch screen() itself to see new output, as reading alone does not update the model.
bool TerminalSession::until(const Ready& ready, std::chrono::milliseconds limit, std::string_view what) {
  const auto end = Clock::now() + limit;
  auto gave_up = [&](const char* why) {
    if (!report_timeouts_) return false;
    std::string text = describe();
    std::fprintf(stderr, "TerminalSession: gave up waiting %s after %lld ms (%s)\n%s",
                 what.empty() ? "" : ("for " + std::string(what)).c_str(), static_cast<long long>(limit.count()), why,
                 text.c_str());
    std::fflush(stderr);
    return false;
  };
  if (!started_) return gave_up("nothing was started");
  for (;;) {
    if (ready()) return true;
    if (!pty_.running()) {
      // It has ended: what is still unread is all there will be.
      while (pty_.drain(std::chrono::milliseconds(20)) && Clock::now() < end) {
      }
      if (ready()) return true;
      return gave_up("the program has ended");
    }
    if (Clock::now() >= end) return gave_up("still running");
    pty_.readSome(end);
  }
}

bool TerminalSession::untilShows(std::string_view utf8, std::chrono::milliseconds limit) {
  return until([&] { return screen().contains(utf8); }, limit, "\"" + std::string(utf8) + "\" to show");
}

bool TerminalSession::untilGone(std::string_view utf8, std::chrono::milliseconds limit) {
  // Holds at once if the text has not appeared yet, so wait for it to show first.
  return until([&] { return !screen().contains(utf8); }, limit, "\"" + std::string(utf8) + "\" to go");
}

bool TerminalSession::untilQuiet(std::chrono::milliseconds quiet, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  auto last = Clock::now();
  for (std::size_t seen = pty_.mark(); Clock::now() < end;) {
    // Sleeps no longer than the rest of the quiet period or of the limit. Each new output restarts
    // the period: with 100 ms of quiet wanted, bytes arriving at 40 ms put the earliest success at
    // 140 ms.
    pty_.readSome(std::min(end, last + quiet));
    if (pty_.mark() != seen) {
      seen = pty_.mark();
      last = Clock::now();
    } else if (Clock::now() - last >= quiet) {
      return true;
    }
  }
  if (report_timeouts_) {
    std::string text = describe();
    std::fprintf(stderr, "TerminalSession: the output did not come to rest within %lld ms\n%s",
                 static_cast<long long>(limit.count()), text.c_str());
    std::fflush(stderr);
  }
  return false;
}

std::string TerminalSession::describe() {
  VtermScreen& vt = screen();
  const auto at = vt.cursor();
  std::string out = "screen " + std::to_string(vt.cols()) + "x" + std::to_string(vt.rows()) + ", cursor at row " +
                    std::to_string(at.row) + " col " + std::to_string(at.col) +
                    (vt.cursorVisible() ? " (shown)" : " (hidden)") + ":\n";
  for (int row = 0; row < vt.rows(); ++row) {
    char number[16];
    std::snprintf(number, sizeof number, "%3d|", row);
    out += number + TrimRight(vt.line(row)) + "\n";
  }
  constexpr std::size_t kTail = 240;
  const std::string& bytes = pty_.output();
  const std::size_t from = bytes.size() > kTail ? bytes.size() - kTail : 0;
  out += "last bytes read (" + std::to_string(bytes.size()) +
         " in all): " + Visible(std::string_view(bytes).substr(from)) + "\n";
  return out;
}

std::string TerminalSession::notGivenBack(const GivenBack& want) {
  // Only output already read is judged, so the caller should have read to the program's end first.
  // An empty result means that no problem was found.
  VtermScreen& vt = screen();
  std::string problems;
  const std::string settings = ModesDifference(pty_.modes(), want.settings ? *want.settings : pty_.initialModes());
  if (!settings.empty()) problems += "terminal settings not given back: " + settings + "\n";
  if (!vt.cursorVisible()) problems += "cursor left hidden\n";
  if (vt.mouseMode() != VTERM_PROP_MOUSE_NONE) problems += "mouse reports left on\n";
  for (int mode : want.modes_off)
    if (vt.privateMode(mode)) problems += "mode " + std::to_string(mode) + " left on\n";
  if (want.blank) {
    int marked = 0;
    for (int row = 0; row < vt.rows(); ++row)
      for (int col = 0; col < vt.cols(); ++col)
        if (vt.codePoint(row, col) != U' ' || vt.fg(row, col) != 7 || vt.bg(row, col) != 0) ++marked;
    const auto at = vt.cursor();
    if (at.row != 0 || at.col != 0)
      problems += "cursor at row " + std::to_string(at.row) + " col " + std::to_string(at.col) + ", not home\n";
    if (marked != 0) problems += std::to_string(marked) + " cells not blank in light grey on black:\n" + vt.text();
  }
  return problems;
}

bool TerminalSession::resize(int cols, int rows) {
  // The model goes first: it takes in the output read so far at the old size, and is ready before
  // the pty's resize can prompt a redraw.
  screen().resize(cols, rows);
  return pty_.resize(cols, rows);
}

}  // namespace support
