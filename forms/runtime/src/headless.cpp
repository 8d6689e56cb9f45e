// SPDX-License-Identifier: MIT
#include "forms/headless.h"

#include <algorithm>
#include <utility>

namespace forms {

HeadlessBackend::HeadlessBackend(Size size) : size_(size) {}

void HeadlessBackend::push(Event event) { script_.push_back(Item{event, {}, false, {}}); }

void HeadlessBackend::key(Key key, std::uint8_t mods) { push(Event::OfKey(key, mods)); }

void HeadlessBackend::chr(char ch, std::uint8_t mods) { push(Event::OfChar(static_cast<std::uint8_t>(ch), mods)); }

void HeadlessBackend::click(int x, int y) {
  press(x, y);
  release(x, y);
}

void HeadlessBackend::press(int x, int y) { push(Event::OfMouse(MouseAction::Press, MouseButton::Left, x, y)); }

void HeadlessBackend::release(int x, int y) { push(Event::OfMouse(MouseAction::Release, MouseButton::Left, x, y)); }

void HeadlessBackend::drag(int x, int y) { push(Event::OfMouse(MouseAction::Drag, MouseButton::Left, x, y)); }

void HeadlessBackend::resize(Size size) { script_.push_back(Item{Event::Of(EventType::Resize), {}, true, size}); }

void HeadlessBackend::then(std::function<void()> step) { script_.push_back(Item{Event{}, std::move(step), false, {}}); }

std::string HeadlessBackend::text() const {
  std::string out;
  for (int y = 0; y < screen_.rows(); ++y) {
    if (y > 0) out.push_back('\n');
    out += screen_.row(y);
  }
  return out;
}

bool HeadlessBackend::pending() { return !script_.empty() && !script_.front().step; }

// A step gives back an empty event, so the loop that is reading goes round
// once more and presents what the step changed before the next item.
Event HeadlessBackend::wait() {
  if (script_.empty()) return Event::Of(EventType::Hangup);
  Item item = std::move(script_.front());
  script_.pop_front();
  if (item.step) {
    item.step();  // may push more input
    return Event{};
  }
  if (item.resize) size_ = item.size;
  return item.event;
}

// A frame that is not full is taken in within its damage only, as a writer
// that compares only the damage would: the screen kept here shows any cell
// the damage left out as it was.
void HeadlessBackend::present(const Screen& frame, const FrameInfo& info) {
  const bool full = info.full || frame.size() != screen_.size();
  if (info.full) ++full_frames_;
  bool changed = full && (info.full || frames_ == 0 || !(frame == screen_));
  if (!full && verify_damage_) {
    for (int y = 0; y < frame.rows(); ++y)
      for (int x = 0; x < frame.cols(); ++x) {
        if (frame.at(x, y) == screen_.at(x, y)) continue;
        const bool damaged = std::any_of(info.damage.begin(), info.damage.end(),
                                         [&](const Rect& r) { return r.contains(x, y); });
        if (!damaged) ++undamaged_changes_;
      }
  }
  if (full) {
    screen_ = frame;
  } else {
    const Rect whole{0, 0, frame.cols(), frame.rows()};
    for (const Rect& damage : info.damage) {
      const Rect r = damage.intersect(whole);
      for (int y = r.y; y < r.y + r.h; ++y) {
        const Cell* from = &frame.at(r.x, y);
        Cell* to = &screen_.at(r.x, y);
        if (std::equal(from, from + r.w, to)) continue;
        std::copy(from, from + r.w, to);
        changed = true;
      }
    }
  }
  if (changed || frames_ == 0) ++frames_;
  last_full_ = info.full;
  last_damage_.assign(info.damage.begin(), info.damage.end());
  cursor_ = info.cursor;
}

void HeadlessBackend::finishCleared() {
  cleared_ = true;
  restored_ = true;
}

void HeadlessBackend::finishKeepScreen(int row) {
  kept_screen_ = true;
  kept_row_ = row;
}

bool HeadlessBackend::waitAnyKey() {
  ++key_waits_;
  for (;;) {
    Event e = wait();
    if (e.type == EventType::Hangup) return false;
    if (e.type == EventType::Key) return true;
  }
}

}  // namespace forms
