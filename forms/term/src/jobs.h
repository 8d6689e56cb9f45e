// SPDX-License-Identifier: MIT
// Job control for the terminal backend: whether the program is in the
// foreground, the stop that a job-control shell continues, and the calls on
// the terminal that a background program must not make.
#pragma once

#include <signal.h>
#include <termios.h>

namespace forms::term::jobs {

// The program's process group is the terminal's foreground group, or the
// terminal has no job control (it is not the controlling terminal).
bool InForeground(int fd);

// A stop would be continued by a job-control shell: the process group is in
// the foreground and is not a session's own.
bool UnderJobControl(int fd);

// Before a call that changes the terminal: in the background, stops as the
// system stops a background job that touches its terminal, until it is in
// the foreground again. False when an end is asked for, before or while
// stopped: the call is then not to be made. True at once where the system
// lets a background program make the call (SIGTTOU ignored or blocked) or
// would not stop it (an orphaned process group).
bool AwaitForeground(int fd);

// tcsetattr() in the foreground only, made again when a signal cuts it
// short unless that signal asks for the end.
bool SetSettings(int fd, const termios& settings);
// tcflush() of the input, in the foreground only.
void DropInput(int fd);

// SIGTSTP blocked while it lives, so that a stop asked for meanwhile waits
// for stop() (or for its end).
class StopBlocked {
 public:
  StopBlocked();
  ~StopBlocked();
  StopBlocked(const StopBlocked&) = delete;
  StopBlocked& operator=(const StopBlocked&) = delete;

  // Stops the process (with `whole_job`, its process group, as Ctrl+Z does
  // with the terminal's ISIG on) by the stop signal's own default action,
  // and returns once it is continued. A continue that comes from the moment
  // of the call on discards the stop, so that a stop never outlives the
  // continue after it.
  void stop(bool whole_job);

 private:
  sigset_t mask_;  // as it was, SIGTSTP unblocked
};

}  // namespace forms::term::jobs
