// SPDX-License-Identifier: MIT
// A program on a pseudo-terminal seen through a terminal emulator, for the
// end-to-end tests and the benchmark: the pty (PtySession), a libvterm
// screen of the same size that follows its output (VtermScreen), bounded
// waits until the screen shows something (the screen goes to standard
// error when a wait gives up), the start and the wait for the first
// screen, the start under an interactive shell, and the check that the
// terminal was given back as it was found. Free of any test framework.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/pty_session.h"
#include "support/text.h"
#include "support/vterm_screen.h"

namespace support {

// The pty most suites start the program on: `cols` x `rows` in the cooked
// settings of CookedModes().
PtyOptions Cooked(int cols = 80, int rows = 25);

// What an end (or a stop) must leave on the terminal.
struct GivenBack {
  // The settings it must have again; those it had before the start when
  // unset.
  std::optional<termios> settings;
  // Every cell blank in light grey on black and the cursor top-left, as a
  // normal end leaves the screen.
  bool blank = false;
  // The private modes the program sets, which must be off again.
  std::vector<int> modes_off{1000, 1002, 1003, 1006, 2004, 1036, 1039};
};

class TerminalSession {
 public:
  using Clock = PtySession::Clock;
  using Ready = std::function<bool()>;
  static constexpr std::chrono::milliseconds kLimit{10000};
  // The prompt of the shell startInShell() starts.
  static constexpr std::string_view kPrompt = "READY> ";

  TerminalSession() = default;
  // Starts at once; started() tells whether it could.
  explicit TerminalSession(const char* path, const PtyOptions& options = Cooked());
  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  // Starts `path` on a pty as `options` say, with a screen of its size;
  // false if no pty or no child could be had. What was started before is
  // ended first, as PtySession::start() ends it, and its screen forgotten.
  bool start(const char* path, const PtyOptions& options = Cooked());
  // The same, then waits until the first screen shows `text`, or `first`
  // holds.
  bool startShown(const char* path, std::string_view text, const PtyOptions& options = Cooked());
  bool startShown(const char* path, const Ready& first, const PtyOptions& options = Cooked());
  // Starts an interactive bash (no start files, no line editing) whose
  // prompt is kPrompt, with job control as a login terminal has it, and
  // waits for its prompt; shellModes() are then the settings the shell
  // keeps at its prompt.
  bool startShell(const PtyOptions& options = Cooked());
  // Starts the shell, then `command` at its prompt, and waits for the
  // program's first screen to show `text`.
  bool startInShell(const std::string& command, std::string_view text, const PtyOptions& options = Cooked());
  bool startInShell(const std::string& command, const Ready& first, const PtyOptions& options = Cooked());
  bool started() const { return started_; }
  // Whether the screen of the next start keeps an alternate screen (see
  // VtermScreen); off unless set.
  void alternateScreen(bool on) { alternate_screen_ = on; }

  // Types a command line and Enter at the shell's prompt; untilPrompt()
  // then waits for the next prompt after it.
  void shell(const std::string& command);
  bool untilPrompt(std::chrono::milliseconds limit = kLimit);
  const termios& shellModes() const { return shell_modes_; }

  PtySession& pty() { return pty_; }
  const PtySession& pty() const { return pty_; }
  // The screen, caught up with everything read so far.
  VtermScreen& screen();

  // Reads until `ready` holds (it looks at screen() and whatever else it
  // likes), for at most `limit`; false if it does not by then, or no longer
  // can because the program has ended. Giving up prints `what` waited for
  // and the screen to standard error, unless reportTimeouts(false).
  bool until(const Ready& ready, std::chrono::milliseconds limit = kLimit, std::string_view what = "");
  bool untilShows(std::string_view utf8, std::chrono::milliseconds limit = kLimit);
  bool untilGone(std::string_view utf8, std::chrono::milliseconds limit = kLimit);
  // Reads until nothing has come for `quiet`; false if output still flows
  // at `limit`.
  bool untilQuiet(std::chrono::milliseconds quiet = std::chrono::milliseconds(150),
                  std::chrono::milliseconds limit = kLimit);
  void reportTimeouts(bool on) { report_timeouts_ = on; }

  // The screen and the cursor, with row numbers, and the last bytes read:
  // for a failure message.
  std::string describe();

  // Empty if the terminal is as `want` says; else one line for each thing
  // that is not (the screen too when it is not blank).
  std::string notGivenBack(const GivenBack& want = {});

  // The pty's own, for brevity.
  void type(std::string_view bytes) { pty_.type(bytes); }
  bool drain(std::chrono::milliseconds d) { return pty_.drain(d); }
  const std::string& output() const { return pty_.output(); }
  std::size_t mark() const { return pty_.mark(); }
  std::string since(std::size_t mark) const { return pty_.since(mark); }
  pid_t pid() const { return pty_.pid(); }
  bool running() { return pty_.running(); }
  std::optional<int> waitExit(std::chrono::milliseconds limit = kLimit) { return pty_.waitExit(limit); }
  bool waitStopped(std::chrono::milliseconds limit = kLimit) { return pty_.waitStopped(limit); }
  termios modes() const { return pty_.modes(); }
  const termios& initialModes() const { return pty_.initialModes(); }
  // The window and the screen change size together; the program's process
  // group gets SIGWINCH.
  bool resize(int cols, int rows);

 private:
  PtySession pty_;
  std::unique_ptr<VtermScreen> screen_;
  std::unique_ptr<Script> launcher_;
  std::size_t command_mark_ = 0;
  termios shell_modes_{};
  bool started_ = false;
  bool report_timeouts_ = true;
  bool alternate_screen_ = false;
};

// Why two termios differ, field by field ("c_lflag 0x8a3b, want 0x8a31"),
// or empty if they are the same.
std::string ModesDifference(const termios& got, const termios& want);

}  // namespace support
