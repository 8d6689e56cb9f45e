// SPDX-License-Identifier: MIT
// The process-wide signal handling of the terminal backend, seen only by
// the terminal layer: the handlers, the flags they set for the backend's
// event loop, and the emergency path that gives the terminal back from a
// fatal signal or an exception that escapes everything.
#pragma once

#include <termios.h>

#include <atomic>
#include <csignal>
#include <string_view>
#include <utility>
#include <vector>

namespace forms::signals {

// The dispositions found when the handlers were installed, in the order
// they were replaced.
using SavedActions = std::vector<std::pair<int, struct sigaction>>;

// Clears the flags and installs the handlers: resize, stop and continue,
// the signals that end the program, SIGPIPE ignored, and the fatal signals
// on a stack of their own with the emergency path armed for `tty_fd`, its
// status flags `tty_flags` and the settings `as_found`. The handlers write
// a byte to `wake_fd` for each signal. What they replace goes to `previous`.
void Install(SavedActions& previous, int wake_fd, int tty_fd, int tty_flags, const termios& as_found);
// Disarms the emergency path and puts back everything Install replaced,
// newest first.
void Uninstall(SavedActions& previous);

// The last of the stop and continue signals that arrived and has not been
// acted on.
enum JobRequest : int { kNoJobRequest = 0, kStopAsked = 1, kContinued = 2 };
JobRequest PendingJob();
// Clears the request if it is still `request`; false when another came
// meanwhile.
bool ClearJob(JobRequest request);
// A stop asked for from the keyboard, as if SIGTSTP had arrived.
void AskStop();

// How many continues (SIGCONT) have arrived.
unsigned Continues();
// The signal that asked for the end, or 0; Take also clears it.
int PendingEnd();
int TakeEnd();
// Whether the window was resized since the last call.
bool TakeResize();

namespace detail {
// The flags the handlers set (lock-free atomics only, so the handlers may
// touch them), here so that AnyPending reads them inline: every wait and
// every frame asks it.
struct Flags {
  std::atomic<int> resize{0};
  std::atomic<int> job{kNoJobRequest};
  std::atomic<int> terminate{0};
};
extern Flags g_flags;
}  // namespace detail

// Any of the flags set.
inline bool AnyPending() {
  const detail::Flags& f = detail::g_flags;
  return f.terminate.load() != 0 || f.job.load() != kNoJobRequest || f.resize.load() != 0;
}

// The emergency path: the descriptor's flags and the settings it puts
// back, and the bytes it writes first (cut to what the path has room for).
// Disarmed, the path does nothing; the handlers stay.
void ArmEmergency();
void DisarmEmergency();
void SetEmergencyFlags(int tty_flags);
void SetEmergencyTermios(const termios& settings);
void SetEmergencyReset(std::string_view reset);

}  // namespace forms::signals
