// SPDX-License-Identifier: MIT
// The controls' own behaviour: the focus and the tab order, option
// groups, scroll bar steps and command button clicks.
#include "runtime_impl.h"

namespace forms {

// To the next (dir +1) or previous (-1) tab stop after the focus, wrapping.
void Runtime::moveFocus(FormState& s, int dir) {
  std::vector<int> order = TabOrder(s);
  int n = static_cast<int>(order.size());
  if (n == 0) return;
  auto at = std::find(order.begin(), order.end(), s.focus);
  int pos = at != order.end() ? static_cast<int>(at - order.begin()) : (dir > 0 ? n - 1 : 0);
  for (int i = 1; i <= n; ++i) {
    int c = order[RingIndex(pos + dir * i, n)];
    if (IsTabStop(s, c)) {
      s.focus = c;
      return;
    }
  }
}

// Makes `option` the selected one of its group: both Values are updated
// before its Click is raised. The one already selected raises nothing.
void Runtime::select(LiveForm& f, int option) {
  FormState& s = f.state;
  if (StateAt(s, option).value == -1) return;
  for (int other : OptionGroup(s, option))
    if (other != option) StateAt(s, other).value = 0;
  StateAt(s, option).value = -1;
  raise(f, option, EventName::Click);
}

void Runtime::moveInGroup(LiveForm& f, int option, int dir) {
  std::vector<int> group = OptionGroup(f.state, option);
  int n = static_cast<int>(group.size());
  int pos = static_cast<int>(std::find(group.begin(), group.end(), option) - group.begin());
  for (int i = 1; i < n; ++i) {
    int c = group[RingIndex(pos + dir * i, n)];
    if (Usable(f.state, c)) {
      f.state.focus = c;
      select(f, c);
      return;
    }
  }
}

void Runtime::setScrollValue(LiveForm& f, int bar, std::int16_t value) {
  ControlState& c = StateAt(f.state, bar);
  if (c.value == value) return;
  c.value = value;
  raise(f, bar, EventName::Change);
}

// One step towards Max (or Min), stopping at the end of the range.
void Runtime::step(LiveForm& f, int bar, bool towards_max, int amount) {
  const ControlState& c = StateAt(f.state, bar);
  int dir = (c.min <= c.max) == towards_max ? 1 : -1;
  setScrollValue(f, bar, IntoRange(c, long{c.value} + long{dir} * amount));
}

void Runtime::click(LiveForm& f, int button) {
  if (!Usable(f.state, button)) return;
  raise(f, button, EventName::Click);
}

}  // namespace forms
