// SPDX-License-Identifier: MIT
// The forms run time: the operations that programs call, and Run, which
// starts a program's entry on a backend and turns its end into an exit
// status.
//
// One run time is active at a time; the operations below act on it. Event
// procedures take no arguments, so they reach the run time through these
// free functions.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "forms/backend.h"
#include "forms/error.h"
#include "forms/formdef.h"

namespace forms {

enum class Prop : std::uint8_t { Value, Min, Max, Caption };

struct RunOptions {
  // The module name printed in the run-time error report.
  std::string_view module = "MODULE";
  // Where the error report goes and where the prompt's key would come from.
  int stdout_fd = 1;
  int stdin_fd = 0;
  // Whether standard input and standard output are both the terminal; the
  // prompt and the wait for a key happen only then. Unset: asked of the fds.
  std::optional<bool> console;
  // Observers for tests and tools; either may be empty.
  struct Trace {
    // Each bound procedure that the run time runs for an event, by its
    // binding's name, just before it runs.
    std::function<void(std::string_view name)> procedure;
    // Each Caption set on a loaded form (the same text again included).
    std::function<void(int control, std::string_view text)> caption;
  } trace;
};

// Exit statuses.
inline constexpr int kExitNormal = 0;
inline constexpr int kExitError = 255;

// Runs `entry` on `backend` until the program ends and returns its exit
// status: 0 at a normal end, 255 after a run-time error (reported as the
// options say), 128 + the signal for a terminating signal, 129 when the
// terminal went away.
int Run(Backend& backend, const RunOptions& options, const std::function<void()>& entry);

// --- Operations for programs; valid only inside Run. -------------------------

// Loads `form` if needed (creating its controls and raising Load), makes it
// visible, raises Click on each selected option button in TabIndex order on
// this first display, then runs the event loop. Ends the program when no
// form is loaded any more; never returns.
[[noreturn]] void Show(const FormDef& form);
// Removes the form and its controls from the screen at once.
void Unload(const FormDef& form);
// Ends the program at once (exit status 0).
[[noreturn]] void End();

// The index of the control named `name`; 0 for the form's own name.
int ControlIndex(const FormDef& form, std::string_view name);

std::int16_t GetInt(const FormDef& form, int control, Prop prop, SourceLocation where = SourceLocation::current());
std::int16_t GetInt(const FormDef& form, std::string_view control, Prop prop,
                    SourceLocation where = SourceLocation::current());
void SetInt(const FormDef& form, int control, Prop prop, std::int16_t value,
            SourceLocation where = SourceLocation::current());
void SetInt(const FormDef& form, std::string_view control, Prop prop, std::int16_t value,
            SourceLocation where = SourceLocation::current());
void SetText(const FormDef& form, int control, Prop prop, std::string_view text,
             SourceLocation where = SourceLocation::current());
void SetText(const FormDef& form, std::string_view control, Prop prop, std::string_view text,
             SourceLocation where = SourceLocation::current());

// A modal message box with `text` (lines split at CR LF) and `title` in its
// title bar, centred on the screen, with one OK button whatever `buttons`
// asks for (0 asks for OK alone); there is no place to give it, and `where`
// goes unused, since showing a box raises no error. Returns when the box is
// closed: 1 for OK.
int MsgBox(std::string_view text, int buttons = 0, std::string_view title = {},
           SourceLocation where = SourceLocation::current());

}  // namespace forms
