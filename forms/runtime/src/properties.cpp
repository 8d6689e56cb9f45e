// SPDX-License-Identifier: MIT
// Setting properties (reading them is inline, in runtime_impl.h). A set can
// raise an event, which runs nested inside it.
#include "runtime_impl.h"

namespace forms {

namespace {

// Kept out of the way of the set: tracing is for tests and tools, and its
// call would otherwise cost every SetText the saving of registers.
[[gnu::cold, gnu::noinline]] void TraceCaption(const RunOptions::Trace& trace, int control, std::string_view text) {
  trace.caption(control, text);
}

}  // namespace

void Program::set(const FormDef& def, int control, Prop prop, std::int16_t value, SourceLocation where, Host& host) {
  LiveForm* f = loaded(def);
  if (f == nullptr) {
    getUnloaded(def, control, prop, where);
    return;
  }
  if (!f->hasInt(control, prop)) RaiseError(kErrInvalidPropertyValue, where);
  // An integer property is never the form's: `control` is a control.
  const ControlState& c = StateAt(f->state, control);
  if (c.def->kind == Kind::OptionButton) {
    if (value == -1) {
      Select(f->state, control, host);
    } else if (value == 0) {
      if (c.value != 0) Change(f->state, control).value = 0;
    } else {
      RaiseError(kErrInvalidPropertyValue, where);
    }
    return;
  }
  SetBarInt(f->state, control, prop, value, where, host);
}

// A readout mostly keeps its length, names the form the last call named and
// raises no Change: such a Caption is found by one look at the kept form's
// table. Every other set goes out of line.
void Program::setCaption(const FormDef& def, int control, Prop prop, std::string_view text, SourceLocation where,
                         Host& host) {
  if (isHot(def) && prop == Prop::Caption && hot_->hasQuietCaption(control) && !options_.trace.caption &&
      StateAt(hot_->state, control).caption.size() == text.size()) [[likely]] {
    SetSameLengthCaption(hot_->state.controls, static_cast<std::size_t>(control), text);
    return;
  }
  setCaptionCold(def, control, prop, text, where, host);
}

void Program::setCaptionCold(const FormDef& def, int control, Prop prop, std::string_view text, SourceLocation where,
                             Host& host) {
  LiveForm* f = loaded(def);
  if (f == nullptr) {
    if (prop != Prop::Caption || !TraitsOf(KindOf(def, control, where)).caption)
      RaiseError(kErrInvalidPropertyValue, where);
    return;
  }
  if (prop != Prop::Caption || !f->has(control, prop)) RaiseError(kErrInvalidPropertyValue, where);
  if (options_.trace.caption) [[unlikely]]
    TraceCaption(options_.trace, control, text);
  if (StateAt(f->state, control).caption.size() == text.size()) {
    if (!SetSameLengthCaption(f->state.controls, static_cast<std::size_t>(control), text)) return;
  } else {
    Change(f->state, control).caption = text;
  }
  if (f->raisesChange(control)) [[unlikely]]
    host.raise(f->state, control, EventName::Change);
}

}  // namespace forms
