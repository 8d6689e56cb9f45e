// SPDX-License-Identifier: MIT
// Live forms: built from their definitions when loaded, shown with their
// first display, unloaded; and raising an event, which runs its procedure.
#include "runtime_impl.h"

#include <new>
#include <stdexcept>
#include <string>

namespace forms {

LiveForm* Runtime::find(const FormDef& def) {
  for (auto& f : forms_)
    if (f->state.def == &def) return f.get();
  return nullptr;
}

LiveForm& Runtime::entry(const FormDef& def) {
  if (LiveForm* f = find(def)) return *f;
  forms_.push_back(std::make_unique<LiveForm>());
  forms_.back()->state.def = &def;
  return *forms_.back();
}

void Runtime::build(LiveForm& f, const FormDef& def) {
  // A definition that does not hold together is the program's own fault,
  // found before any of it is used.
  if (std::string fault = DefinitionFault(def); !fault.empty()) throw std::invalid_argument(fault);
  f.state = FormState(def);
  f.loaded = true;
  scene_stale_ = true;
  f.shown = false;
}

bool Runtime::anyLoaded() const {
  return std::any_of(forms_.begin(), forms_.end(), [](const auto& f) { return f->loaded; });
}

// The form that gets the input: the last one made visible.
LiveForm* Runtime::active() {
  for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
    if ((*it)->loaded && (*it)->state.visible) return it->get();
  return nullptr;
}

// Runs the procedure bound to `event` of `control`, numbered for the error
// location by its binding. Nothing runs for a form that is gone.
void Runtime::raise(LiveForm& f, int control, EventName event) {
  if (!f.loaded) return;
  const auto& bindings = f.state.def->bindings;
  for (std::size_t i = 0; i < bindings.size(); ++i) {
    const Binding& b = bindings[i];
    if (b.control != control || b.event != event || b.procedure == nullptr) continue;
    if (options_.trace.procedure) options_.trace.procedure(b.name);
    ProcedureScope scope(static_cast<std::uint16_t>(i + 1));
    try {
      b.procedure();
    } catch (const std::bad_alloc&) {
      throw RuntimeError(kErrOutOfMemory, Location{CurrentProcedure(), 0});
    }
    return;
  }
}

void Runtime::showForm(const FormDef& def) {
  LiveForm& f = entry(def);
  if (!f.loaded) {
    build(f, def);
    raise(f, 0, EventName::Load);
  }
  if (f.loaded && !f.state.visible) {
    f.state.visible = true;
    scene_stale_ = true;
    if (!f.shown) {
      f.shown = true;
      // Every option button selected at this moment, in TabIndex order; no
      // frame is presented before these have returned.
      for (int c : OptionButtons(f.state))
        if (f.loaded && StateAt(f.state, c).value == -1) raise(f, c, EventName::Click);
      if (f.loaded && f.state.focus == 0) moveFocus(f.state, +1);
    }
  }
  eventLoop();
}

void Runtime::unloadForm(const FormDef& def) {
  LiveForm* f = find(def);
  if (f == nullptr || !f->loaded) return;
  f->loaded = false;
  f->state.visible = false;
  scene_stale_ = true;
  f->state.focus = 0;
  f->state.pressed = 0;
  f->state.menu = MenuState{};
  f->state.tracking = Tracking::None;
  if (capture_.form == f) endCapture();
}

}  // namespace forms
