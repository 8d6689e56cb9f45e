// SPDX-License-Identifier: MIT
// Setting properties (reading them is inline, in runtime_impl.h). A set can
// raise an event, which runs nested inside it.
#include "runtime_impl.h"

namespace forms {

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
  if (prop != Prop::Caption || !TraitsOf(kind).caption) RaiseError(kErrInvalidPropertyValue, where);
  LiveForm* f = find(def);
  if (f == nullptr || !f->loaded) return;
  if (options_.trace.caption) options_.trace.caption(control, text);
  if (StateAt(f->state, control).caption == text) return;
  std::string& caption = Change(f->state, control).caption;
  // A readout mostly keeps its length: copied over in place, which costs
  // less than a string's assignment.
  if (caption.size() == text.size()) {
    std::copy(text.begin(), text.end(), caption.begin());
  } else {
    caption = text;
  }
  // A label's Change runs its procedure; one without a procedure is not
  // raised at all.
  if (kind == Kind::Label && f->binding(control, EventName::Change) != 0)
    host.raise(f->state, control, EventName::Change);
}

}  // namespace forms
