// SPDX-License-Identifier: MIT
// Run-time errors: a number, its message text and the location of the
// failing operation. An error is raised by throwing RuntimeError; nothing in
// the run time catches it except the outermost Run, which reports it and ends
// the program.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace forms {

// The error numbers that the calculator's operations can raise.
enum ErrorNumber : int {
  kErrIllegalFunctionCall = 5,
  kErrOverflow = 6,
  kErrOutOfMemory = 7,
  kErrDivisionByZero = 11,
  kErrInvalidPropertyValue = 380,
};

// The message text of an error number; "Unprintable error" for a number
// without a text.
std::string_view ErrorText(int number);

// Where an error was raised, printed as "SSSS:OOOO": the segment is the
// number of the event procedure that the run time was running (0 for the
// entry), the offset the source line of the failing statement.
struct Location {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
};

// "SSSS:OOOO", four upper-case hexadecimal digits on each side.
std::string FormatLocation(Location where);

class RuntimeError : public std::exception {
 public:
  RuntimeError(int number, Location where);
  int number() const { return number_; }
  Location where() const { return where_; }
  std::string_view text() const { return ErrorText(number_); }
  const char* what() const noexcept override;

 private:
  int number_;
  Location where_;
  std::string what_;
};

// The source line of a call, taken as a default argument like
// std::source_location::current() (which clang 14 lacks with libstdc++):
// the default argument is evaluated where the outer call is written.
class SourceLocation {
 public:
  static constexpr SourceLocation current(std::uint_least32_t line = __builtin_LINE()) noexcept {
    return SourceLocation(line);
  }
  constexpr std::uint_least32_t line() const noexcept { return line_; }

 private:
  constexpr explicit SourceLocation(std::uint_least32_t line) : line_(line) {}
  std::uint_least32_t line_;
};

// Raises error `number` at `where`, the caller's statement by default.
[[noreturn]] void RaiseError(int number, SourceLocation where = SourceLocation::current());

// The number of the event procedure now running, which becomes the segment
// of the location of an error raised inside it. The run time sets it around
// each procedure call with ProcedureScope.
std::uint16_t CurrentProcedure();

class ProcedureScope {
 public:
  explicit ProcedureScope(std::uint16_t procedure);
  ~ProcedureScope();
  ProcedureScope(const ProcedureScope&) = delete;
  ProcedureScope& operator=(const ProcedureScope&) = delete;

 private:
  std::uint16_t saved_;
};

}  // namespace forms
