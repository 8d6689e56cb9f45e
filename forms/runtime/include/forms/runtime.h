// SPDX-License-Identifier: MIT
// The forms run time: the operations that programs call, and Run, which
// starts a program's entry on a backend and turns its end into an exit
// status.
//
// One run time is active at a time; the operations below act on it. Event
// procedures take no arguments, so they reach the run time through these
// free functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "forms/backend.h"
#include "forms/error.h"
#include "forms/formdef.h"
#include "forms/formstate.h"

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

namespace detail {
// The loaded form that the last property read named, kept by the run time
// (and let go whenever that form is loaded afresh or unloaded, and when a
// run begins or ends), so that a read of it costs its caller a handful of
// instructions: the procedures read a dozen properties for a value key.
struct KeptForm {
  const FormDef* def = nullptr;         // none kept
  const std::uint8_t* props = nullptr;  // per control: a bit for each property it has, by Prop
  std::size_t count = 0;                // the controls, the form at 0 included
  const ControlState* states = nullptr;
  FormState* form = nullptr;  // the same form, for a set
  bool traced = false;        // the run traces captions: every set goes the whole way
};
extern KeptForm g_kept;
std::int16_t GetIntOfAny(const FormDef& form, int control, Prop prop, SourceLocation where);
}  // namespace detail

// Inline: a read of the kept form takes no call; any other goes the whole
// way, errors included.
inline std::int16_t GetInt(const FormDef& form, int control, Prop prop,
                           SourceLocation where = SourceLocation::current()) {
  const detail::KeptForm& k = detail::g_kept;
  const auto at = static_cast<std::size_t>(control);
  if (k.def == &form && prop != Prop::Caption && at < k.count &&
      ((k.props[at] >> static_cast<unsigned>(prop)) & 1u) != 0) {
    const ControlState& c = k.states[at];
    return prop == Prop::Value ? c.value : prop == Prop::Min ? c.min : c.max;
  }
  return detail::GetIntOfAny(form, control, prop, where);
}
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
