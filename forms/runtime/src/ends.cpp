// SPDX-License-Identifier: MIT
// Run, and the ends of a program: normal, by a signal or a hang-up, and
// after a run-time error with its report.
#include "runtime_impl.h"

#include <unistd.h>
#include <cerrno>
#include <functional>
#include <new>
#include <string>

namespace forms {

namespace {

// Writes all of `bytes`, going on after partial writes and interruptions.
void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report to
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int Session::report(int number, Location where) {
  const RunOptions& options = program_.options();
  int row = 0;
  for (const auto& f : program_.forms())
    if (f->loaded && f->state.visible) row = f->state.rect.y + f->state.rect.h;
  row = std::clamp(row, 0, std::max(backend_.size().rows - 1, 0));
  backend_.finishKeepScreen(row);
  std::string line = "\r\n";
  line += ErrorText(number);
  line += " in module ";
  line += options.module;
  line += " at address ";
  line += FormatLocation(where);
  line += "\r\n";
  WriteAll(options.stdout_fd, line);
  bool console = options.console.value_or(::isatty(options.stdin_fd) == 1 && ::isatty(options.stdout_fd) == 1);
  int status = kExitError;
  if (console) {
    WriteAll(options.stdout_fd, "\r\nPress any key to return to system");
    // A wait cut short by a terminating signal or a hang-up ends as that
    // signal or hang-up would have ended the program.
    if (!backend_.waitAnyKey() && backend_.pending()) {
      Event e = backend_.wait();
      if (e.type == EventType::Terminate) status = 128 + e.signal;
      if (e.type == EventType::Hangup) status = 129;
    }
    WriteAll(options.stdout_fd, "\r\n");
  }
  backend_.restore();
  return status;
}

int Run(Backend& backend, const RunOptions& options, const std::function<void()>& entry) {
  Runtime rt(backend, options);
  struct SavedCurrent {
    Runtime* saved;
    ~SavedCurrent() {
      Program::letGo();
      Runtime::current_ = saved;
    }
  } saved_current{Runtime::current_};
  Program::letGo();
  Runtime::current_ = &rt;
  try {
    try {
      ProcedureScope scope(0);
      entry();
      throw ProgramEnd{EndKind::Normal, 0};
    } catch (const std::bad_alloc&) {
      return rt.report(kErrOutOfMemory, Location{0, 0});
    }
  } catch (const ProgramEnd& end) {
    switch (end.kind) {
      case EndKind::Normal: backend.finishCleared(); return kExitNormal;
      case EndKind::Hangup: backend.restore(); return 129;
      case EndKind::Terminate: backend.finishCleared(); return 128 + end.signal;
    }
    return kExitNormal;
  } catch (const RuntimeError& e) {
    return rt.report(e.number(), e.where());
  } catch (...) {
    backend.finishCleared();
    throw;
  }
}

}  // namespace forms
