// SPDX-License-Identifier: MIT
// The controls' own behaviour: the focus and the tab order, option
// groups, scroll bar steps and command button clicks.
#include "behaviour.h"

namespace forms {

void MoveFocus(FormState& s, int dir) {
  std::vector<int> order = TabOrder(s);
  int n = static_cast<int>(order.size());
  if (n == 0) return;
  auto at = std::find(order.begin(), order.end(), s.focus);
  // When the focus is not in the order, the start is set so that the first step lands on an end:
  // with n = 4, dir +1 starts at 3 and tries 0, and dir -1 starts at 0 and tries 3.
  int pos = at != order.end() ? static_cast<int>(at - order.begin()) : (dir > 0 ? n - 1 : 0);
  // The last try, i == n, is the start itself, so with no tab stop anywhere the loop ends and the
  // focus stays.
  for (int i = 1; i <= n; ++i) {
    int c = order[RingIndex(pos + dir * i, n)];
    if (IsTabStop(s, c)) {
      s.focus = c;
      return;
    }
  }
}

void Select(FormState& s, int option, Host& host) {
  if (StateAt(s, option).value == -1) return;
  for (int other : OptionGroup(s, option))
    if (other != option && StateAt(s, other).value != 0) Change(s, other).value = 0;
  Change(s, option).value = -1;
  host.raise(s, option, EventName::Click);
}

void MoveInGroup(FormState& s, int option, int dir, Host& host) {
  std::vector<int> group = OptionGroup(s, option);
  int n = static_cast<int>(group.size());
  int pos = static_cast<int>(std::find(group.begin(), group.end(), option) - group.begin());
  // Stops short of n, so `option` itself is not tried; with no other usable option, nothing moves.
  for (int i = 1; i < n; ++i) {
    int c = group[RingIndex(pos + dir * i, n)];
    if (Usable(s, c)) {
      s.focus = c;
      Select(s, c, host);
      return;
    }
  }
}

void SetScrollValue(FormState& s, int bar, std::int16_t value, Host& host) {
  if (StateAt(s, bar).value == value) return;
  Change(s, bar).value = value;
  host.raise(s, bar, EventName::Change);
}

void Step(FormState& s, int bar, bool towards_max, int amount, Host& host) {
  const ControlState& c = StateAt(s, bar);
  // On a reversed bar, Min 10 and Max 0, a step towards Max gives -1.
  int dir = (c.min <= c.max) == towards_max ? 1 : -1;
  // Added as long, so 32760 + 100 is clamped as 32860 instead of wrapping.
  SetScrollValue(s, bar, IntoRange(c, long{c.value} + long{dir} * amount), host);
}

void Click(FormState& s, int button, Host& host) {
  if (!Usable(s, button)) return;
  host.raise(s, button, EventName::Click);
}

}  // namespace forms
