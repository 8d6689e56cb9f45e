// SPDX-License-Identifier: MIT
// coldcalc: a wind chill calculator for the terminal. Takes no arguments and
// reads no files; of the environment the terminal backend reads only the
// variables that describe the terminal (such as TERM, NO_COLOR, the locale).
// The screen is drawn on the controlling terminal and standard output
// carries only the run-time error report.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "form/coldcalc.h"
#include "forms/runtime.h"
#include "forms/tty.h"

namespace {

void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Memory set aside before anything else, so that the ending that running
// out of memory leads to (an exception to carry it, the run-time error
// report) still has some: the first allocation that fails gives it back and
// fails.
constexpr std::size_t kReserve = 64 * 1024;
void* g_reserve = nullptr;

void OnOutOfMemory() {
  std::free(g_reserve);
  g_reserve = nullptr;
  std::set_new_handler(nullptr);
  throw std::bad_alloc();
}

// Out of memory before the terminal was taken over: nothing is shown.
int OutOfMemory() {
  WriteAll(STDOUT_FILENO, "Out of memory\r\n");
  return forms::kExitError;
}

}  // namespace

int main() {
  g_reserve = std::malloc(kReserve);
  if (g_reserve == nullptr) return OutOfMemory();
  std::set_new_handler(OnOutOfMemory);

  std::unique_ptr<forms::TtyBackend> terminal;
  try {
    std::string error;
    terminal = forms::TtyBackend::Open(error);
    if (!terminal) {
      std::fprintf(stderr, "coldcalc: %s\n", error.c_str());
      return 1;
    }
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  }
  forms::RunOptions options;
  options.module = "COLDCALC";
  try {
    return forms::Run(*terminal, options, coldcalc::Main);
  } catch (const std::bad_alloc&) {
    // Where the run time could not report it (while setting itself up):
    // the terminal is given back first.
    terminal.reset();
    return OutOfMemory();
  }
}
