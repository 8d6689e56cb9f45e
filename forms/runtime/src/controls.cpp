// SPDX-License-Identifier: MIT
// The controls' own behaviour: the focus and the tab order, option
// groups, scroll bar steps and command button clicks.
#include "behaviour.h"

namespace forms {

namespace {

// A control's place in TabIndex order as one number: equal TabIndexes go in
// index order.
std::int64_t TabKey(const ControlDef& d) { return (std::int64_t{d.tab_index} << 32) + d.index; }

// The step that RingStep takes through the controls that `member` takes, in
// TabIndex order: to the first after `from` (dir +1) or before it (-1),
// round past either end, that `ok` takes, `from` itself last; a `from` that
// is no member steps in from the end. 0 when `ok` takes none. Walked in
// place rather than over a list of the order, which an arrow on an option
// button would otherwise build every time.
template <typename Member, typename Ok>
int StepInTabOrder(const FormState& s, int from, int dir, Member member, Ok ok) {
  const ControlDef* at = DefOf(s, from);
  const bool inside = at != nullptr && member(*at);
  // Going back is going forward by the negated places.
  const std::int64_t here = inside ? TabKey(*at) * dir : 0;
  // The nearest one ahead of `from`, and the first that the ring reaches
  // once it has gone round (every member when `from` is none).
  int ahead = 0, round = 0;
  std::int64_t ahead_key = 0, round_key = 0;
  for (std::size_t i = 1, n = s.controls.size(); i < n; ++i) {
    const ControlDef* d = s.controls[i].def;
    if (d == nullptr || !member(*d)) continue;
    const std::int64_t key = TabKey(*d) * dir;
    const bool is_ahead = inside && key > here;
    int& best = is_ahead ? ahead : round;
    std::int64_t& best_key = is_ahead ? ahead_key : round_key;
    // `ok` last: it is the dearer test.
    if ((best == 0 || key < best_key) && ok(d->index)) {
      best = d->index;
      best_key = key;
    }
  }
  return ahead != 0 ? ahead : round;
}

}  // namespace

template <typename TabStop>
void MoveFocusBy(FormState& s, int dir, TabStop tab_stop) {
  const std::vector<int>& order = s.tab_order;
  const int n = static_cast<int>(order.size());
  const int pos = static_cast<int>(std::find(order.begin(), order.end(), s.focus) - order.begin());
  auto at = [&](int k) { return order[static_cast<std::size_t>(k)]; };
  if (const int k = RingStep(n, pos, dir, [&](int e) { return tab_stop(at(e)); }); k >= 0) s.focus = at(k);
}

void MoveFocus(FormState& s, int dir) {
  MoveFocusBy(s, dir, [&](int c) { return IsTabStop(s, c); });
}

// IsTabStop, with its walk up the containers taken from the host's table.
void MoveFocus(FormState& s, int dir, Host& host) {
  const std::span<const std::uint8_t> usable = host.usable(s);
  if (usable.size() != s.controls.size()) {
    MoveFocus(s, dir);
    return;
  }
  MoveFocusBy(s, dir, [&](int c) { return IsTabStopIfUsable(s, c) && usable[static_cast<std::size_t>(c)] != 0; });
}

namespace {

// Select, with the group as the host keeps it (empty when it keeps none).
void SelectIn(FormState& s, int option, std::span<const int> group, Host& host) {
  if (StateAt(s, option).value == -1) return;
  if (!group.empty()) {
    for (const int other : group)
      if (other != option && StateAt(s, other).value != 0) Change(s, other).value = 0;
  } else {
    const int container = DefAt(s, option).container;
    // The others of its group that are selected, found by their Value
    // first: most controls have none.
    for (std::size_t other = 1, n = s.controls.size(); other < n; ++other) {
      const ControlState& c = s.controls[other];
      if (c.value != 0 && c.def != nullptr && c.def->kind == Kind::OptionButton && c.def->container == container &&
          c.def->index != option)
        s.controls.change(other).value = 0;
    }
  }
  Change(s, option).value = -1;
  host.raise(s, option, EventName::Click);
}

}  // namespace

void Select(FormState& s, int option, Host& host) {
  if (StateAt(s, option).value == -1) return;
  SelectIn(s, option, host.optionGroup(s, option), host);
}

void MoveInGroup(FormState& s, int option, int dir, Host& host) {
  // The others of the group: the option itself is not a step.
  const std::span<const std::uint8_t> usable = host.usable(s);
  const auto ok = [&](int c) {
    if (c == option) return false;
    return usable.size() == s.controls.size() ? usable[static_cast<std::size_t>(c)] != 0 : Usable(s, c);
  };
  int to = 0;
  // The group is the same for the option stepped to.
  const std::span<const int> group = host.optionGroup(s, option);
  if (!group.empty()) {
    const auto at = [&](int k) { return group[static_cast<std::size_t>(k)]; };
    const int n = static_cast<int>(group.size());
    const int pos = static_cast<int>(std::find(group.begin(), group.end(), option) - group.begin());
    if (const int k = RingStep(n, pos, dir, [&](int e) { return ok(at(e)); }); k >= 0) to = at(k);
  } else {
    const int container = DefAt(s, option).container;
    to = StepInTabOrder(
        s, option, dir,
        [container](const ControlDef& d) { return d.kind == Kind::OptionButton && d.container == container; }, ok);
  }
  if (to == 0) return;
  s.focus = to;
  SelectIn(s, to, group, host);
}

void Click(FormState& s, int button, Host& host) {
  if (!Usable(s, button)) return;
  host.raise(s, button, EventName::Click);
}

}  // namespace forms
