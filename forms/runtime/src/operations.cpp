// SPDX-License-Identifier: MIT
// The operations programs call: each passes to the run time that is active.
#include "runtime_impl.h"

#include <stdexcept>
#include <string_view>

#include "forms/runtime_testing.h"

namespace forms {

// Null outside Run: current() then throws, while stateOf() answers null.
Runtime* Runtime::current_ = nullptr;

void Runtime::outsideRun() { throw std::logic_error("forms operation outside Run"); }

// showForm does not return, so nothing after a call of Show is run.
void Show(const FormDef& form) { Runtime::current().showForm(form); }

void Unload(const FormDef& form) { Runtime::current().unloadForm(form); }

void End() {
  // Called only for its check: outside Run it throws logic_error, where a ProgramEnd would have no
  // Run to catch it.
  Runtime::current();
  throw ProgramEnd{EndKind::Normal, 0};
}

const FormState* FormStateOf(const FormDef& form) { return Runtime::stateOf(form); }

// 0 stands for the form itself, whose name wins over a control of the same name. Names must match
// exactly, and -1 means there is none.
int ControlIndex(const FormDef& form, std::string_view name) {
  if (name == form.name) return 0;
  for (const ControlDef& c : form.controls)
    if (c.name == name) return c.index;
  return -1;
}

namespace {
int IndexOrRaise(const FormDef& form, std::string_view name, SourceLocation where) {
  int index = ControlIndex(form, name);
  if (index < 0) RaiseError(kErrInvalidPropertyValue, where);
  return index;
}

// The SetInt and SetText of anything but the cases they take themselves,
// kept out of line so that those save no registers and end in a jump here.
[[gnu::noinline]] void SetIntOfAny(const FormDef& form, int control, Prop prop, std::int16_t value,
                                   SourceLocation where) {
  Runtime::current().set(form, control, prop, value, where);
}
[[gnu::noinline]] void SetTextOfAny(const FormDef& form, int control, Prop prop, std::string_view text,
                                    SourceLocation where) {
  Runtime::current().setCaption(form, control, prop, text, where);
}
}  // namespace

namespace detail {
KeptForm g_kept;
std::int16_t GetIntOfAny(const FormDef& form, int control, Prop prop, SourceLocation where) {
  return Runtime::current().get(form, control, prop, where);
}
}  // namespace detail

std::int16_t GetInt(const FormDef& form, std::string_view control, Prop prop, SourceLocation where) {
  // current() is evaluated before the arguments, so outside Run the logic_error comes before any
  // error about the name.
  return Runtime::current().get(form, IndexOrRaise(form, control, where), prop, where);
}

// A scroll bar's Value, Min or Max on the form the last call named is set
// here from the kept form (detail::KeptForm): a unit switch sets all three.
void SetInt(const FormDef& form, int control, Prop prop, std::int16_t value, SourceLocation where) {
  const detail::KeptForm& k = detail::g_kept;
  const auto at = static_cast<std::size_t>(control);
  if (k.def == &form && prop != Prop::Caption && at < k.count &&
      ((k.props[at] >> static_cast<unsigned>(prop)) & 1u) != 0 && k.states[at].def->kind == Kind::HScrollBar) {
    SetBarInt(*k.form, control, prop, value, where, Runtime::current());
    return;
  }
  SetIntOfAny(form, control, prop, value, where);
}

void SetInt(const FormDef& form, std::string_view control, Prop prop, std::int16_t value, SourceLocation where) {
  Runtime::current().set(form, IndexOrRaise(form, control, where), prop, value, where);
}

// A readout of the form the last read named, whose Caption raises nothing
// and keeps its length, is set here from the kept form (detail::KeptForm),
// without the way through the run time: a value key sets two of them.
void SetText(const FormDef& form, int control, Prop prop, std::string_view text, SourceLocation where) {
  const detail::KeptForm& k = detail::g_kept;
  const auto at = static_cast<std::size_t>(control);
  if (k.def == &form && prop == Prop::Caption && !k.traced && at < k.count && LiveForm::QuietCaption(k.props[at]) &&
      k.states[at].caption.size() == text.size()) [[likely]] {
    SetSameLengthCaption(k.form->controls, at, text);
    return;
  }
  SetTextOfAny(form, control, prop, text, where);
}

void SetText(const FormDef& form, std::string_view control, Prop prop, std::string_view text, SourceLocation where) {
  Runtime::current().setCaption(form, IndexOrRaise(form, control, where), prop, text, where);
}

// Runs a nested modal loop and returns 1 once the box is closed, by whichever key or click;
// `buttons` has no effect.
int MsgBox(std::string_view text, int /*buttons*/, std::string_view title, SourceLocation /*where*/) {
  return Runtime::current().messageBox(text, title);
}

}  // namespace forms
