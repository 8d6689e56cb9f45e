// SPDX-License-Identifier: MIT
// The controls' own behaviour: the focus and the tab order, option
// groups, scroll bar steps and command button clicks.
#include "behaviour.h"

namespace forms {

void MoveFocus(FormState& s, int dir) {
  const std::vector<int> order = TabOrder(s);
  const int n = static_cast<int>(order.size());
  const int pos = static_cast<int>(std::find(order.begin(), order.end(), s.focus) - order.begin());
  auto at = [&](int k) { return order[static_cast<std::size_t>(k)]; };
  if (const int k = RingStep(n, pos, dir, [&](int e) { return IsTabStop(s, at(e)); }); k >= 0) s.focus = at(k);
}

void Select(FormState& s, int option, Host& host) {
  if (StateAt(s, option).value == -1) return;
  for (int other : OptionGroup(s, option))
    if (other != option && StateAt(s, other).value != 0) Change(s, other).value = 0;
  Change(s, option).value = -1;
  host.raise(s, option, EventName::Click);
}

void MoveInGroup(FormState& s, int option, int dir, Host& host) {
  const std::vector<int> group = OptionGroup(s, option);
  const int n = static_cast<int>(group.size());
  const int pos = static_cast<int>(std::find(group.begin(), group.end(), option) - group.begin());
  auto at = [&](int k) { return group[static_cast<std::size_t>(k)]; };
  // The others of the group: the option itself is not a step.
  const int k = RingStep(n, pos, dir, [&](int e) { return e != pos && Usable(s, at(e)); });
  if (k < 0) return;
  s.focus = at(k);
  Select(s, at(k), host);
}

void SetScrollValue(FormState& s, int bar, std::int16_t value, Host& host) {
  if (StateAt(s, bar).value == value) return;
  Change(s, bar).value = value;
  host.raise(s, bar, EventName::Change);
}

void Step(FormState& s, int bar, bool towards_max, int amount, Host& host) {
  const ControlState& c = StateAt(s, bar);
  int dir = (c.min <= c.max) == towards_max ? 1 : -1;
  SetScrollValue(s, bar, IntoRange(c, long{c.value} + long{dir} * amount), host);
}

void Click(FormState& s, int button, Host& host) {
  if (!Usable(s, button)) return;
  host.raise(s, button, EventName::Click);
}

}  // namespace forms
