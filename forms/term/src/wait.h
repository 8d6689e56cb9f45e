// SPDX-License-Identifier: MIT
// Small helpers the terminal backend's parts share for their waits.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace forms::term {

// A poll() timeout for `left`, rounded up to the next millisecond (so a wait
// never ends just before its deadline) and at most a minute.
inline int PollTimeout(std::chrono::steady_clock::duration left) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
  return static_cast<int>(std::clamp<long long>(ms, 0, 60000));
}

// Empties the self-pipe; the signal flags say what came.
inline void DrainPipe(int fd) {
  char buf[64];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace forms::term
