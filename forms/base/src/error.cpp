// SPDX-License-Identifier: MIT
#include "forms/error.h"

#include <cstdio>

namespace forms {

namespace {
// Holds 0 until a ProcedureScope sets it; RaiseError puts it in the segment half of the error's
// location.
std::uint16_t g_current_procedure = 0;
}

std::string_view ErrorText(int number) {
  switch (number) {
    case kErrIllegalFunctionCall: return "Illegal function call";
    case kErrOverflow: return "Overflow";
    case kErrOutOfMemory: return "Out of memory";
    case kErrDivisionByZero: return "Division by zero";
    case kErrInvalidPropertyValue: return "Invalid property value";
    default: return "Unprintable error";
  }
}

std::string FormatLocation(Location where) {
  // Two halves of up to four hex digits, the colon and the terminator take 10 bytes: 0x12 and 0x1A
  // give "0012:001A".
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X:%04X", unsigned{where.segment}, unsigned{where.offset});
  return buf;
}

// The message is built here so that what() can be noexcept and merely return a pointer, valid
// while this object lives.
RuntimeError::RuntimeError(int number, Location where)
    : number_(number), where_(where), what_(std::string(ErrorText(number)) + " at " + FormatLocation(where)) {}

const char* RuntimeError::what() const noexcept { return what_.c_str(); }

void RaiseError(int number, SourceLocation where) {
  throw RuntimeError(number, Location{CurrentProcedure(), static_cast<std::uint16_t>(where.line() & 0xFFFFu)});
}

std::uint16_t CurrentProcedure() { return g_current_procedure; }

ProcedureScope::ProcedureScope(std::uint16_t procedure) : saved_(g_current_procedure) {
  g_current_procedure = procedure;
}

// Also runs while an exception unwinds, so a handler outside the scope sees the outer procedure
// again; the error already carries its own copy.
ProcedureScope::~ProcedureScope() { g_current_procedure = saved_; }

}  // namespace forms
