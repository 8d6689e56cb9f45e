// SPDX-License-Identifier: MIT
// A backend without a terminal, for tests: input is a script of events and
// steps, output is the last frame presented plus a record of the end.
//
// A step (then()) runs when the script reaches it, from inside whichever
// loop is reading at that moment (the event loop, a menu, a message box), so
// a test can look at the screen and the properties mid-run and push more
// input. pending() is true only while the next item is an event, so the run
// time presents a frame before each step; wait() gives an empty event after
// a step, so what the step changed is presented before the next item. An
// empty script reads as Hangup.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/backend.h"

namespace forms {

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(Size size = {80, 25});

  // --- The script. ----------------------------------------------------------
  void push(Event event);
  void key(Key key, std::uint8_t mods = kModNone);
  void chr(char ch, std::uint8_t mods = kModNone);
  void click(int x, int y);  // left press and release at the same cell
  void press(int x, int y);
  void release(int x, int y);
  void drag(int x, int y);
  // Queues a Resize; size() takes the new value when the script reaches it.
  void resize(Size size);
  void then(std::function<void()> step);

  // --- What the run time did. -----------------------------------------------
  const Screen& screen() const { return screen_; }
  // The rows of the last frame joined with '\n', as raw code page 437 bytes.
  std::string text() const;
  // present() calls that showed something new (a changed frame, or full).
  int frames() const { return frames_; }
  // present() calls with full set.
  int fullFrames() const { return full_frames_; }
  // The last frame presented: whether it was full, the rectangles it said
  // it changed within, and the cell it left the cursor on.
  bool lastFull() const { return last_full_; }
  const std::vector<Rect>& lastDamage() const { return last_damage_; }
  std::optional<Point> cursor() const { return cursor_; }
  // A frame that is not full is taken in within its damage only. With
  // verifyDamage(true) every such frame is also compared whole with the last
  // one, counting the cells it changed outside the damage it gave (a writer
  // that compares only the damage would miss them). Off by default: it costs
  // a pass over the screen per frame.
  void verifyDamage(bool on) { verify_damage_ = on; }
  long long undamagedChanges() const { return undamaged_changes_; }
  int beeps() const { return beeps_; }
  bool cleared() const { return cleared_; }
  bool keptScreen() const { return kept_screen_; }
  int keptRow() const { return kept_row_; }
  bool restored() const { return restored_; }
  // waitAnyKey() calls.
  int keyWaits() const { return key_waits_; }

  // --- Backend. -------------------------------------------------------------
  Size size() const override { return size_; }
  bool pending() override;
  Event wait() override;
  void present(const Screen& frame, const FrameInfo& info) override;
  void beep() override { ++beeps_; }
  void finishCleared() override;
  void finishKeepScreen(int row) override;
  // Takes the script up to and including the next key (steps on the way run);
  // false when the script runs out first.
  bool waitAnyKey() override;
  void restore() override { restored_ = true; }

 private:
  struct Item {
    Event event;
    std::function<void()> step;  // set: a step instead of an event
    bool resize = false;
    Size size{};
  };

  std::deque<Item> script_;
  Size size_;
  Screen screen_;
  bool last_full_ = false;
  std::vector<Rect> last_damage_;
  std::optional<Point> cursor_;
  long long undamaged_changes_ = 0;
  bool verify_damage_ = false;
  int frames_ = 0, full_frames_ = 0, beeps_ = 0, kept_row_ = -1, key_waits_ = 0;
  bool cleared_ = false, kept_screen_ = false, restored_ = false;
};

}  // namespace forms
