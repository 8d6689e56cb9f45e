// SPDX-License-Identifier: MIT
#include "jobs.h"

#include <unistd.h>

#include <cerrno>

#include "signals.h"

namespace forms::term::jobs {

bool InForeground(int fd) {
  const pid_t group = ::tcgetpgrp(fd);
  return group < 0 || group == ::getpgrp();
}

bool UnderJobControl(int fd) {
  const pid_t group = ::getpgrp();
  return ::tcgetpgrp(fd) == group && ::getsid(0) != group;
}

namespace {

// The system lets a background program change its terminal when SIGTTOU
// would not stop it.
bool BackgroundChangesAllowed() {
  struct sigaction current {};
  sigset_t mask;
  if (::sigaction(SIGTTOU, nullptr, &current) != 0 || ::sigprocmask(SIG_BLOCK, nullptr, &mask) != 0) return true;
  return current.sa_handler == SIG_IGN || sigismember(&mask, SIGTTOU) == 1;
}

}  // namespace

bool AwaitForeground(int fd) {
  for (;;) {
    if (signals::PendingEnd() != 0) return false;
    if (InForeground(fd) || BackgroundChangesAllowed()) return true;
    // Stopped here as the system would stop it; the signal is taken before
    // kill() returns, so a continue has come once it does.
    const unsigned continues = signals::Continues();
    ::kill(0, SIGTTOU);
    if (signals::Continues() == continues) return true;  // not stopped: the call will say why
  }
}

bool SetSettings(int fd, const termios& settings) {
  for (;;) {
    if (!AwaitForeground(fd)) return false;
    if (::tcsetattr(fd, TCSANOW, &settings) == 0) return true;
    if (errno != EINTR) return false;
  }
}

void DropInput(int fd) {
  if (InForeground(fd)) ::tcflush(fd, TCIFLUSH);
}

StopBlocked::StopBlocked() {
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  ::sigprocmask(SIG_BLOCK, &tstp, &mask_);
  sigdelset(&mask_, SIGTSTP);
}

StopBlocked::~StopBlocked() { ::sigprocmask(SIG_SETMASK, &mask_, nullptr); }

void StopBlocked::stop(bool whole_job) {
  // Raised while blocked, with the stop signal's default action: a continue
  // that arrives from here on discards it.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &dfl, &ours);
  if (whole_job) {
    ::kill(0, SIGTSTP);
  } else {
    ::raise(SIGTSTP);
  }
  if (signals::PendingJob() == signals::kNoJobRequest) {
    ::sigprocmask(SIG_SETMASK, &mask_, nullptr);  // stops here until continued
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
  } else {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTSTP, &ignore, nullptr);  // discards the pending stop
  }
  ::sigaction(SIGTSTP, &ours, nullptr);
}

}  // namespace forms::term::jobs
