// SPDX-License-Identifier: MIT
// Reading and setting properties. A set can raise an event, which runs
// nested inside it.
#include "runtime_impl.h"

namespace forms {

namespace {

Kind KindOf(const FormDef& def, int control, SourceLocation where) {
  if (control < 0 || static_cast<std::size_t>(control) > def.controls.size())
    RaiseError(kErrInvalidPropertyValue, where);
  return control == 0 ? Kind::Form : def.controls[static_cast<std::size_t>(control - 1)].kind;
}

bool HasInt(Kind kind, Prop prop) {
  if (kind == Kind::HScrollBar) return prop != Prop::Caption;
  if (kind == Kind::OptionButton) return prop == Prop::Value;
  return false;
}
bool HasCaption(Kind kind) { return kind != Kind::HScrollBar; }

}  // namespace

std::int16_t Program::get(const FormDef& def, int control, Prop prop, SourceLocation where) {
  if (!HasInt(KindOf(def, control, where), prop)) RaiseError(kErrInvalidPropertyValue, where);
  LiveForm* f = find(def);
  if (f == nullptr || !f->loaded) return 0;
  const ControlState& c = StateAt(f->state, control);
  // HasInt leaves Value, Min and Max; Value is the one asked for most.
  if (prop == Prop::Value) return c.value;
  return prop == Prop::Min ? c.min : c.max;
}

void Program::set(const FormDef& def, int control, Prop prop, std::int16_t value, SourceLocation where, Host& host) {
  Kind kind = KindOf(def, control, where);
  if (!HasInt(kind, prop)) RaiseError(kErrInvalidPropertyValue, where);
  LiveForm* f = find(def);
  if (f == nullptr || !f->loaded) return;
  const ControlState& c = StateAt(f->state, control);
  if (kind == Kind::OptionButton) {
    if (value == -1) {
      Select(f->state, control, host);
    } else if (value == 0) {
      if (c.value != 0) Change(f->state, control).value = 0;
    } else {
      RaiseError(kErrInvalidPropertyValue, where);
    }
    return;
  }
  if (prop == Prop::Value) {
    if (IntoRange(c, value) != value) RaiseError(kErrInvalidPropertyValue, where);
    SetScrollValue(f->state, control, value, host);
    return;
  }
  // Min or Max: the value is pulled into the new range (Min > Max makes a
  // reversed bar; its range lies between the two).
  ControlState& changed = Change(f->state, control);
  (prop == Prop::Min ? changed.min : changed.max) = value;
  SetScrollValue(f->state, control, IntoRange(c, c.value), host);
}

void Program::setCaption(const FormDef& def, int control, Prop prop, std::string_view text, SourceLocation where,
                         Host& host) {
  Kind kind = KindOf(def, control, where);
  if (prop != Prop::Caption || !HasCaption(kind)) RaiseError(kErrInvalidPropertyValue, where);
  LiveForm* f = find(def);
  if (f == nullptr || !f->loaded) return;
  if (options_.trace.caption) options_.trace.caption(control, text);
  if (StateAt(f->state, control).caption == text) return;
  Change(f->state, control).caption.assign(text);
  // A label's Change runs its procedure; one without a procedure is not
  // raised at all.
  if (kind == Kind::Label && f->binding(control, EventName::Change) != 0)
    host.raise(f->state, control, EventName::Change);
}

}  // namespace forms
