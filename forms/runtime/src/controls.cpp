// SPDX-License-Identifier: MIT
// The controls' own behaviour: the focus and the tab order, option
// groups, scroll bar steps and command button clicks.
#include "behaviour.h"

namespace forms {

namespace {

// `a` comes before `b` in TabIndex order: equal TabIndexes in index order.
bool Before(const ControlDef& a, const ControlDef& b) {
  return a.tab_index < b.tab_index || (a.tab_index == b.tab_index && a.index < b.index);
}

// The step that RingStep takes through the controls that `member` takes, in
// TabIndex order: to the first after `from` (dir +1) or before it (-1),
// round past either end, that `ok` takes, `from` itself last; a `from` that
// is no member steps in from the end. 0 when `ok` takes none. Walked in
// place rather than over a list of the order, which a Tab or an arrow on an
// option button would otherwise build every time.
template <typename Member, typename Ok>
int StepInTabOrder(const FormState& s, int from, int dir, Member member, Ok ok) {
  auto earlier = [dir](const ControlDef& a, const ControlDef& b) { return dir > 0 ? Before(a, b) : Before(b, a); };
  const ControlDef* at = DefOf(s, from);
  if (at != nullptr && !member(*at)) at = nullptr;
  // The nearest one ahead of `from`; and the first of those the ring
  // reaches once it has gone round (all of them when `from` is no member).
  const ControlDef* ahead = nullptr;
  const ControlDef* round = nullptr;
  for (int i = 1; i < Count(s); ++i) {
    const ControlDef* d = DefOf(s, i);
    if (d == nullptr || !member(*d)) continue;
    const ControlDef*& best = at != nullptr && earlier(*at, *d) ? ahead : round;
    // `ok` last: it is the dearer test.
    if ((best == nullptr || earlier(*d, *best)) && ok(i)) best = d;
  }
  const ControlDef* to = ahead != nullptr ? ahead : round;
  return to != nullptr ? to->index : 0;
}

}  // namespace

void MoveFocus(FormState& s, int dir) {
  const int to = StepInTabOrder(
      s, s.focus, dir, [](const ControlDef& d) { return d.tab_index != kNoTabIndex; },
      [&](int c) { return IsTabStop(s, c); });
  if (to != 0) s.focus = to;
}

void Select(FormState& s, int option, Host& host) {
  if (StateAt(s, option).value == -1) return;
  const int container = DefAt(s, option).container;
  for (int other = 1; other < Count(s); ++other) {
    const ControlDef& d = DefAt(s, other);
    if (other != option && d.kind == Kind::OptionButton && d.container == container && StateAt(s, other).value != 0)
      Change(s, other).value = 0;
  }
  Change(s, option).value = -1;
  host.raise(s, option, EventName::Click);
}

void MoveInGroup(FormState& s, int option, int dir, Host& host) {
  const int container = DefAt(s, option).container;
  // The others of the group: the option itself is not a step.
  const int to = StepInTabOrder(
      s, option, dir,
      [container](const ControlDef& d) { return d.kind == Kind::OptionButton && d.container == container; },
      [&](int c) { return c != option && Usable(s, c); });
  if (to == 0) return;
  s.focus = to;
  Select(s, to, host);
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
