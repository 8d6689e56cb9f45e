// SPDX-License-Identifier: MIT
#include "opening.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace forms::term {

// Four helpers that share no state and leave the caller to act on what they return. The raw
// settings are only computed here, not applied, and the descriptors handed back are the caller's
// to close. Failure comes back as false or -1.
termios MakeRaw(termios t) {
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  // No ISIG: Ctrl+C, Ctrl+\ and Ctrl+Z arrive as bytes; no IXON above:
  // Ctrl+S and Ctrl+Q do too.
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  // A read is satisfied by a single byte, with no timer running between bytes.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

bool MakeWakePipe(int fds[2]) {
#if COLDCALC_HAVE_PIPE2
  return ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0;
#else
  if (::pipe(fds) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    int fd_flags = ::fcntl(fds[i], F_GETFD);
    int fl_flags = ::fcntl(fds[i], F_GETFL);
    if (fd_flags < 0 || fl_flags < 0 || ::fcntl(fds[i], F_SETFD, fd_flags | FD_CLOEXEC) != 0 ||
        ::fcntl(fds[i], F_SETFL, fl_flags | O_NONBLOCK) != 0) {
      ::close(fds[0]);
      ::close(fds[1]);
      // Both ends are already closed, so -1 keeps a stale number from being used or closed again.
      fds[0] = fds[1] = -1;
      return false;
    }
  }
  return true;
#endif
}

int OpenStandardTerminal() {
  // clang-format off
  struct stat in {}, out {};
  // clang-format on
  if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDOUT_FILENO) != 1) return -1;
  if (::fstat(STDIN_FILENO, &in) != 0 || ::fstat(STDOUT_FILENO, &out) != 0) return -1;
  // Equal device numbers show that both descriptors are one terminal, not two.
  if (!S_ISCHR(in.st_mode) || in.st_rdev != out.st_rdev) return -1;
  if (const char* name = ::ttyname(STDIN_FILENO)) {
    // A fresh open has its own status flags, so O_NONBLOCK set on it does not reach standard
    // input's other holders; a duplicate shares them.
    int fd = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) return fd;
  }
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO}) {
    int flags = ::fcntl(std_fd, F_GETFL);
    // Duplicates from 3 up, never filling a closed standard descriptor's slot.
    if (flags >= 0 && (flags & O_ACCMODE) == O_RDWR) return ::fcntl(std_fd, F_DUPFD_CLOEXEC, 3);
  }
  return -1;
}

bool UnderMultiplexer() {
  auto set = [](const char* name) {
    const char* value = std::getenv(name);
    // Set but empty counts as unset.
    return value != nullptr && *value != '\0';
  };
  const char* term = std::getenv("TERM");
  const std::string_view name = term != nullptr ? term : "";
  // Prefixes also match variants such as screen-256color.
  return set("TMUX") || set("STY") || name.starts_with("screen") || name.starts_with("tmux");
}

}  // namespace forms::term
