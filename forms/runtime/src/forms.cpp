// SPDX-License-Identifier: MIT
// Live forms: built from their definitions when loaded, shown with their
// first display, unloaded; and raising an event, which runs its procedure.
#include "runtime_impl.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <tuple>

namespace forms {

namespace {

// Kept out of the way of raising: tracing is for tests and tools.
[[gnu::cold, gnu::noinline]] void TraceProcedure(const RunOptions::Trace& trace, std::string_view name) {
  trace.procedure(name);
}

// The first binding with a procedure for each event of each control.
std::vector<std::uint16_t> BindingsOf(const FormDef& def) {
  std::vector<std::uint16_t> bound((def.controls.size() + 1) * LiveForm::kEventNames, 0);
  for (std::size_t i = def.bindings.size(); i-- > 0;) {
    const Binding& b = def.bindings[i];
    if (b.procedure != nullptr) bound[LiveForm::slot(b.control, b.event)] = static_cast<std::uint16_t>(i + 1);
  }
  return bound;
}

// The properties of each control, the form's own at 0.
std::vector<std::uint8_t> PropsOf(const FormDef& def) {
  std::vector<std::uint8_t> props(def.controls.size() + 1, 0);
  for (std::size_t c = 0; c < props.size(); ++c) {
    const KindTraits& t = TraitsOf(c == 0 ? Kind::Form : def.controls[c - 1].kind);
    for (const Prop p : {Prop::Value, Prop::Min, Prop::Max, Prop::Caption}) {
      const bool has = p == Prop::Caption ? t.caption : p == Prop::Value ? t.value : t.range;
      if (has) props[c] = static_cast<std::uint8_t>(props[c] | LiveForm::PropBit(p));
    }
  }
  return props;
}

// The option buttons by container, each group in TabIndex order (equal ones
// in index order), and where each button's group lies: sorted in place, so
// that loading a form leaves nothing behind on the heap but the two tables.
void KeepOptionGroups(LiveForm& f, const FormDef& def) {
  const auto is_option = [](const ControlDef& c) { return c.kind == Kind::OptionButton; };
  f.groups.clear();
  f.groups.reserve(static_cast<std::size_t>(std::count_if(def.controls.begin(), def.controls.end(), is_option)));
  for (const ControlDef& c : def.controls)
    if (is_option(c)) f.groups.push_back(c.index);
  const auto key = [&](int c) {
    const ControlDef& d = def.controls[static_cast<std::size_t>(c - 1)];
    return std::tuple(d.container, d.tab_index, d.index);
  };
  // A form has a few option buttons: put in order one by one.
  for (std::size_t i = 1; i < f.groups.size(); ++i) {
    const int c = f.groups[i];
    std::size_t at = i;
    for (; at > 0 && key(c) < key(f.groups[at - 1]); --at) f.groups[at] = f.groups[at - 1];
    f.groups[at] = c;
  }
  f.group_of.assign(def.controls.size() + 1, LiveForm::GroupPlace{});
  for (std::size_t first = 0; first < f.groups.size();) {
    const int container = def.controls[static_cast<std::size_t>(f.groups[first] - 1)].container;
    std::size_t end = first + 1;
    while (end < f.groups.size() && def.controls[static_cast<std::size_t>(f.groups[end] - 1)].container == container)
      ++end;
    const LiveForm::GroupPlace place{static_cast<std::uint16_t>(first), static_cast<std::uint16_t>(end - first)};
    for (std::size_t i = first; i < end; ++i) f.group_of[static_cast<std::size_t>(f.groups[i])] = place;
    first = end;
  }
}

}  // namespace

LiveForm* Program::findLoaded(const FormDef& def) {
  LiveForm* f = find(def);
  if (f == nullptr || !f->loaded) return nullptr;
  hot_ = f;
  detail::g_kept = detail::KeptForm{&def,
                                    f->props.data(),
                                    f->props.size(),
                                    &f->state.controls[0],
                                    &f->state,
                                    static_cast<bool>(options_.trace.caption)};
  return f;
}

void Program::letGo() { detail::g_kept = detail::KeptForm{}; }

std::int16_t Program::getCold(const FormDef& def, int control, Prop prop, SourceLocation where) {
  if (findLoaded(def) == nullptr) return getUnloaded(def, control, prop, where);
  return get(def, control, prop, where);
}

std::int16_t Program::getUnloaded(const FormDef& def, int control, Prop prop, SourceLocation where) {
  if (!HasInt(KindOf(def, control, where), prop)) RaiseError(kErrInvalidPropertyValue, where);
  return 0;
}

LiveForm& Program::entry(const FormDef& def) {
  if (LiveForm* f = find(def)) return *f;
  forms_.push_back(std::make_unique<LiveForm>());
  forms_.back()->state.def = &def;
  return *forms_.back();
}

void Program::build(LiveForm& f, const FormDef& def) {
  // A definition that does not hold together is the program's own fault,
  // found before any of it is used.
  if (std::string fault = DefinitionFault(def); !fault.empty()) throw std::invalid_argument(fault);
  forgetKept();
  KeepOptionGroups(f, def);
  f.usable.assign(def.controls.size() + 1, 0);
  f.state = FormState(def);
  for (std::size_t c = 0; c < f.usable.size(); ++c) f.usable[c] = Usable(f.state, static_cast<int>(c)) ? 1 : 0;
  f.bound = BindingsOf(def);
  f.props = PropsOf(def);
  for (std::size_t c = 1; c < f.props.size(); ++c)
    if (def.controls[c - 1].kind == Kind::Label && f.binding(static_cast<int>(c), EventName::Change) != 0)
      f.props[c] = static_cast<std::uint8_t>(f.props[c] | LiveForm::kCaptionChange);
  f.loaded = true;
  f.shown = false;
}

// Runs the procedure bound to `event` of `control`, numbered for the error
// location by its binding. Nothing runs for a form that is gone.
void Program::raise(FormState& s, int control, EventName event) {
  // Mostly the form the procedures' property calls name: asked first.
  const LiveForm* live = entryOf(s);
  if (live == nullptr || !live->loaded) return;
  const std::uint16_t number = live->binding(control, event);
  if (number == 0) return;
  const Binding& b = s.def->bindings[number - 1u];
  if (options_.trace.procedure) [[unlikely]]
    TraceProcedure(options_.trace, b.name);
  ProcedureScope scope(number);
  try {
    b.procedure();
  } catch (const std::bad_alloc&) {
    throw RuntimeError(kErrOutOfMemory, Location{CurrentProcedure(), 0});
  }
}

void Runtime::showForm(const FormDef& def) {
  LiveForm& f = program_.entry(def);
  if (!f.loaded) {
    program_.build(f, def);
    session_.sceneChanged();
    raise(f.state, 0, EventName::Load);
  }
  if (f.loaded && !f.state.visible) {
    f.state.visible = true;
    session_.sceneChanged();
    if (!f.shown) {
      f.shown = true;
      // Every option button selected at this moment, in TabIndex order; no
      // frame is presented before these have returned.
      for (int c : OptionButtons(f.state))
        if (f.loaded && StateAt(f.state, c).value == -1) raise(f.state, c, EventName::Click);
      if (f.loaded && f.state.focus == 0) MoveFocus(f.state, +1, *this);
    }
  }
  eventLoop();
}

void Runtime::unloadForm(const FormDef& def) {
  LiveForm* f = program_.find(def);
  if (f == nullptr || !f->loaded) return;
  program_.forgetKept();
  f->loaded = false;
  f->state.visible = false;
  session_.sceneChanged();
  f->state.focus = 0;
  f->state.pressed = 0;
  f->state.menu = MenuState{};
  f->state.tracking = Tracking::None;
  release(f->state);
}

}  // namespace forms
