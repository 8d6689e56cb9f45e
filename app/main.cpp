// coldcalc: a wind chill calculator for the terminal. Takes no arguments,
// reads no environment or files; the screen is drawn on the controlling
// terminal and standard output carries only the run-time error report.
#include <unistd.h>

#include <cstdio>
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

}  // namespace

int main() {
  std::unique_ptr<forms::TtyBackend> terminal;
  std::string error;
  try {
    terminal = forms::TtyBackend::Open(error);
  } catch (const std::bad_alloc&) {
    WriteAll(STDOUT_FILENO, "Out of memory\r\n");
    return forms::kExitError;
  }
  if (!terminal) {
    std::fprintf(stderr, "coldcalc: %s\n", error.c_str());
    return 1;
  }
  forms::RunOptions options;
  options.module = "COLDCALC";
  return forms::Run(*terminal, options, coldcalc::Main);
}
