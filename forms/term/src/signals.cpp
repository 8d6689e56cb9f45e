// SPDX-License-Identifier: MIT
// The signal handling of the terminal backend, which is process-wide.
//
// Signal handlers do no work: they set a flag and write a byte to a
// self-pipe that the backend polls together with the terminal. Only the
// fatal signals (and an exception that escapes everything) act in the
// handler, and then only with what was prepared at open time: a reset
// string written with write(), the descriptor's flags and the saved
// termios put back.
#include "signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace forms::signals {

detail::Flags detail::g_flags;

namespace {

// --- What the signal handlers share with the backend. ------------------------
// Lock-free atomics only, so the handlers may touch them.

std::atomic<int>& g_resize = detail::g_flags.resize;
std::atomic<int>& g_job = detail::g_flags.job;
std::atomic<int>& g_terminate = detail::g_flags.terminate;  // the signal number, 0 for none
std::atomic<unsigned> g_continues{0};
std::atomic<int> g_wake_fd{-1};  // write end of the self-pipe
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<unsigned>::is_always_lock_free);

// The emergency path, prepared at open time.
std::atomic<int> g_armed{0};
int g_emergency_fd = -1;
int g_emergency_flags = 0;
termios g_emergency_termios{};
// Two copies of the reset string: the handler reads the one `g_reset_in_use`
// names while the other is rewritten, so a fatal signal at any moment finds
// a whole string.
constexpr std::size_t kResetRoom = 192;
char g_reset_first[kResetRoom];
char g_reset_second[kResetRoom];
char* const g_reset[2] = {g_reset_first, g_reset_second};
std::size_t g_reset_len[2] = {0, 0};
std::atomic<int> g_reset_in_use{0};
std::terminate_handler g_previous_terminate = nullptr;

// A stack of its own for the fatal-signal path, so that a SIGSEGV from a
// stack overflow still gives the terminal back.
alignas(16) char g_fatal_stack[64 * 1024];
stack_t g_previous_stack{};
bool g_own_stack = false;

// Signals that end the program by default and are not faults: each asks
// for the end through the event loop, which gives the terminal back and
// ends with 128 + the signal. SIGINT among them can only come from another
// process (the keyboard's Ctrl+C is a plain byte, ISIG being off). SIGPIPE
// is ignored, so that writing to a closed pipe fails rather than kills.
// clang-format off
constexpr int kEndSignals[] = {
    SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGXFSZ,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
// clang-format on
// Faults, and signals that usually mean one: given back in the handler,
// then the signal's own default action.
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

extern "C" void OnSignal(int sig) {
  int saved_errno = errno;
  switch (sig) {
    case SIGWINCH: g_resize.store(1); break;
    case SIGCONT:
      g_job.store(kContinued);
      g_continues.fetch_add(1);
      break;
    case SIGTSTP: g_job.store(kStopAsked); break;
    default: g_terminate.store(sig); break;
  }
  int fd = g_wake_fd.load();
  if (fd >= 0) {
    char byte = 0;
    ssize_t ignored = ::write(fd, &byte, 1);  // a full pipe already wakes the loop
    (void)ignored;
  }
  errno = saved_errno;
}

// Async-signal-safe; does its work at most once. A stalled line's queue is
// discarded so that the reset still goes out.
void EmergencyRestore() {
  if (g_armed.exchange(0) == 0) return;
  const int in_use = g_reset_in_use.load();
  const char* p = g_reset[in_use];
  std::size_t left = g_reset_len[in_use];
  bool flushed = false;
  for (int tries = 0; left > 0 && tries < 100; ++tries) {
    ssize_t n = ::write(g_emergency_fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN && !flushed) {
      ::tcflush(g_emergency_fd, TCOFLUSH);
      flushed = true;
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      break;
    }
  }
  ::tcsetattr(g_emergency_fd, TCSANOW, &g_emergency_termios);
  ::tcflush(g_emergency_fd, TCIFLUSH);  // nothing typed ahead reaches the shell
  ::fcntl(g_emergency_fd, F_SETFL, g_emergency_flags);
}

// Installed with SA_RESETHAND: the disposition is already the default when
// this runs, so the re-raised signal (delivered when the handler returns, or
// the faulting instruction executed again) takes the default action.
extern "C" void OnFatal(int sig) {
  int saved_errno = errno;
  EmergencyRestore();
  ::signal(sig, SIG_DFL);
  ::raise(sig);
  errno = saved_errno;
}

[[noreturn]] void OnTerminate() {
  EmergencyRestore();
  std::abort();
}

}  // namespace

void Install(SavedActions& previous, int wake_fd, int tty_fd, int tty_flags, const termios& as_found) {
  g_resize.store(0);
  g_job.store(kNoJobRequest);
  g_terminate.store(0);
  g_wake_fd.store(wake_fd);
  auto install = [&previous](int sig, void (*handler)(int), int flags) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigfillset(&sa.sa_mask);
    sa.sa_flags = flags;
    struct sigaction old {};
    if (::sigaction(sig, &sa, &old) == 0) previous.emplace_back(sig, old);
  };
  for (int sig : {SIGWINCH, SIGCONT, SIGTSTP}) install(sig, OnSignal, SA_RESTART);
  // A signal that asks for the end cuts short the call it interrupts
  // instead of making it again: a call stopped by SIGTTOU or SIGTTIN in the
  // background, then continued by the shell's kill, would stop again.
  for (int sig : kEndSignals) install(sig, OnSignal, 0);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig, OnSignal, 0);
#endif
  install(SIGPIPE, SIG_IGN, 0);
  g_emergency_fd = tty_fd;
  g_emergency_flags = tty_flags;
  g_emergency_termios = as_found;
  g_reset_len[0] = g_reset_len[1] = 0;
  g_armed.store(1);
  stack_t fatal_stack{};
  fatal_stack.ss_sp = g_fatal_stack;
  fatal_stack.ss_size = sizeof g_fatal_stack;
  g_own_stack = ::sigaltstack(&fatal_stack, &g_previous_stack) == 0;
  for (int sig : kFatalSignals) install(sig, OnFatal, static_cast<int>(SA_RESETHAND | SA_ONSTACK));
  g_previous_terminate = std::set_terminate(OnTerminate);
}

void Uninstall(SavedActions& previous) {
  g_armed.store(0);
  std::set_terminate(g_previous_terminate);
  for (auto it = previous.rbegin(); it != previous.rend(); ++it) ::sigaction(it->first, &it->second, nullptr);
  previous.clear();
  if (g_own_stack) ::sigaltstack(&g_previous_stack, nullptr);
  g_own_stack = false;
  g_wake_fd.store(-1);
}

JobRequest PendingJob() { return static_cast<JobRequest>(g_job.load()); }

bool ClearJob(JobRequest request) {
  int expected = request;
  return g_job.compare_exchange_strong(expected, kNoJobRequest);
}

void AskStop() { g_job.store(kStopAsked); }

int PendingEnd() { return g_terminate.load(); }

unsigned Continues() { return g_continues.load(); }

int TakeEnd() { return g_terminate.exchange(0); }

bool TakeResize() { return g_resize.exchange(0) != 0; }

void ArmEmergency() { g_armed.store(1); }

void DisarmEmergency() { g_armed.store(0); }

void SetEmergencyFlags(int tty_flags) { g_emergency_flags = tty_flags; }

void SetEmergencyTermios(const termios& settings) { g_emergency_termios = settings; }

// The handler may run at any moment: it reads the copy in use, complete,
// while the other is rewritten.
void SetEmergencyReset(std::string_view reset) {
  const int spare = 1 - g_reset_in_use.load();
  std::size_t n = std::min(reset.size(), kResetRoom);
  // Each copy by its own name, so that the copy is checked against its room.
  if (spare == 0) {
    std::memcpy(g_reset_first, reset.data(), n);
  } else {
    std::memcpy(g_reset_second, reset.data(), n);
  }
  g_reset_len[spare] = n;
  g_reset_in_use.store(spare);
}

}  // namespace forms::signals
