// SPDX-License-Identifier: MIT
#include "forms/formstate.h"

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "forms/view_testing.h"

namespace forms {

// Sets up a form's run-time state from its definition, checks that a definition is well formed,
// and answers which controls are shown, usable, reachable by Tab, grouped as options or on the
// menus. Index 0 stands for the form itself and the definition's controls follow from 1, so the
// searches start at 1. The queries read visibility, enabling and tab indexes from the definition
// and build a new list at each call. Tick hands out increasing stamps from one counter shared by
// the whole process, starting at 1.
std::uint64_t ControlStates::Tick() noexcept {
  static std::atomic<std::uint64_t> clock{0};
  return clock.fetch_add(1, std::memory_order_relaxed) + 1;
}

FormState::FormState(const FormDef& d) {
  // Only the address is kept, here and for each control below, so the definition must outlive the
  // form and its control list must not move.
  def = &d;
  rect = placed = Rect{d.left, d.top, d.width, d.height};
  controls.reserve(d.controls.size() + 1);
  controls.push_back(ControlState{nullptr, 0, 0, 0, std::string(d.caption)});
  for (const ControlDef& c : d.controls)
    controls.push_back(ControlState{&c, c.value, c.min, c.max, std::string(c.caption)});
  // Comes last because TabOrder searches the controls filled in above.
  tab_order = TabOrder(*this);
}

// Returns the first fault found, controls before bindings, or an empty string when there is none.
std::string DefinitionFault(const FormDef& def) {
  const std::string form(def.name);
  const int n = static_cast<int>(def.controls.size());
  for (int i = 0; i < n; ++i) {
    const ControlDef& c = def.controls[static_cast<std::size_t>(i)];
    const std::string which = form + ": control " + std::to_string(i + 1) + " (" + std::string(c.name) + ")";
    if (c.index != i + 1) return which + " has index " + std::to_string(c.index);
    // A container has a lower index than what it holds, so control 3 may lie in 0, 1 or 2. Walking
    // outwards therefore cannot go round in a circle.
    if (c.container < 0 || c.container >= c.index)
      return which + " must lie in a control before it, not in control " + std::to_string(c.container);
    // The range check above keeps this lookup within the list; container 0, the form, has no entry
    // there.
    const bool in_title = c.container > 0 &&
                          def.controls[static_cast<std::size_t>(c.container - 1)].kind == Kind::MenuTitle;
    if ((c.kind == Kind::MenuItem) != in_title)
      return which + (in_title ? " lies in a menu title but is no menu item" : " is a menu item outside a menu title");
  }
  // A binding may name 0, the form itself.
  for (std::size_t b = 0; b < def.bindings.size(); ++b)
    if (def.bindings[b].control < 0 || def.bindings[b].control > n)
      return form + ": binding " + std::to_string(b + 1) + " names control " + std::to_string(def.bindings[b].control);
  return {};
}

namespace {

// Whether control `i` and every container around it are visible and, when
// `enabled` is asked for, enabled too.
bool VisibleAlong(const FormState& f, int i, bool enabled) {
  const ControlDef* d = DefOf(f, i);
  if (d == nullptr) return false;
  for (; d != nullptr; d = DefOf(f, ContainerOf(*d)))
    if (!d->visible || (enabled && !d->enabled)) return false;
  return true;
}

// The controls whose definition meets `pred`, in index order.
template <typename Pred>
std::vector<int> ControlsWhere(const FormState& f, Pred pred) {
  std::vector<int> found;
  found.reserve(f.controls.size());
  for (int i = 1; i < Count(f); ++i)
    if (const ControlDef* d = DefOf(f, i); d != nullptr && pred(*d)) found.push_back(i);
  return found;
}

// ... in TabIndex order, equal TabIndexes in index order. Each is put after
// those with a TabIndex up to its own as it is found, which needs no sort
// buffer: these are asked for at every Tab and every option selected. A
// definition mostly lists its controls in TabIndex order already, so each
// is first tried at the end.
template <typename Pred>
std::vector<int> ByTabIndexWhere(const FormState& f, Pred pred) {
  auto tab_index = [&](int c) { return DefOf(f, c)->tab_index; };
  std::vector<int> found;
  found.reserve(f.controls.size());
  for (int i = 1; i < Count(f); ++i) {
    const ControlDef* d = DefOf(f, i);
    if (d == nullptr || !pred(*d)) continue;
    if (found.empty() || tab_index(found.back()) <= d->tab_index) {
      found.push_back(i);
    } else {
      // With TabIndexes 0, 2, 1 for controls 1, 2, 3, control 3 goes in before control 2, giving
      // 1, 3, 2.
      found.insert(
          std::upper_bound(found.begin(), found.end(), d->tab_index, [&](int t, int c) { return t < tab_index(c); }),
          i);
    }
  }
  return found;
}

}  // namespace

bool Shown(const FormState& form, int i) { return VisibleAlong(form, i, false); }

bool Usable(const FormState& form, int i) { return VisibleAlong(form, i, true); }

bool IsTabStop(const FormState& form, int i) { return IsTabStopIfUsable(form, i) && Usable(form, i); }

// Hidden and disabled controls are listed too; IsTabStop tells whether one can take the focus.
std::vector<int> TabOrder(const FormState& form) {
  return ByTabIndexWhere(form, [](const ControlDef& d) { return d.tab_index != kNoTabIndex; });
}

std::vector<int> OptionButtons(const FormState& form) {
  return ByTabIndexWhere(form, [](const ControlDef& d) { return d.kind == Kind::OptionButton; });
}

// The group is the option buttons directly in the same container, `option` included if it is one;
// those in a nested frame form their own.
std::vector<int> OptionGroup(const FormState& form, int option) {
  const ControlDef* o = DefOf(form, option);
  if (o == nullptr) return {};
  const int container = o->container;
  return ByTabIndexWhere(
      form, [container](const ControlDef& d) { return d.kind == Kind::OptionButton && d.container == container; });
}

int ButtonWith(const FormState& form, bool ControlDef::*flag) {
  for (std::size_t c = 1; c < form.controls.size(); ++c) {
    const ControlDef* d = form.controls[c].def;
    if (d != nullptr && d->kind == Kind::CommandButton && d->*flag) return static_cast<int>(c);
  }
  // 0 can mean none because index 0 is the form, never a button.
  return 0;
}

// Enabling is not asked for, so a disabled title keeps its place on the bar.
bool OnMenuBar(const FormState& form, int i) {
  const ControlDef* d = DefOf(form, i);
  return d != nullptr && d->kind == Kind::MenuTitle && Shown(form, i);
}

std::vector<int> MenuTitles(const FormState& form) {
  std::vector<int> titles;
  for (int i = 1; i < Count(form); ++i)
    if (OnMenuBar(form, i)) titles.push_back(i);
  return titles;
}

std::vector<int> MenuItems(const FormState& form, int title) {
  return ControlsWhere(form, [title](const ControlDef& d) { return IsItemOf(d, title); });
}

}  // namespace forms
