// SPDX-License-Identifier: MIT
// Drives a program's entry through the run time on a headless backend: the
// test queues input and steps on the backend, the drive runs the entry and
// records which procedures the run time ran, those of start-up (before the
// first frame) apart from those after it.
//
//   forms::HeadlessBackend b;
//   support::HeadlessDrive drive(b);  // the script below starts at the first display
//   b.key(forms::Key::Tab);
//   int status = drive.run([] { forms::Show(kForm); }, [&] { /* look at the forms */ });
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "forms/headless.h"
#include "forms/runtime.h"

namespace support {

class HeadlessDrive {
 public:
  // Queues, on `backend`, the step that marks the first display: what the
  // test queues after this comes after it.
  explicit HeadlessDrive(forms::HeadlessBackend& backend, forms::RunOptions options = {});
  HeadlessDrive(const HeadlessDrive&) = delete;
  HeadlessDrive& operator=(const HeadlessDrive&) = delete;

  forms::HeadlessBackend& backend() { return backend_; }
  // The options of the run. A trace.procedure set here is called too.
  forms::RunOptions options;

  // Runs `step` at the first display, before anything queued (set it
  // before run()).
  void atFirstDisplay(std::function<void()> step) { at_first_display_ = std::move(step); }
  // Once the script reaches this point, forgets the procedures recorded
  // after the first display so far.
  void mark();

  // Runs `entry` until the program ends, with `at_end` as the script's last
  // step (the forms still loaded when the script is used up); the exit
  // status.
  int run(const std::function<void()>& entry, std::function<void()> at_end = {});

  // The procedures the run time ran before the first display, and after it
  // (since the last mark), in order.
  const std::vector<std::string>& startup() const { return startup_; }
  const std::vector<std::string>& procedures() const { return procedures_; }
  bool displayed() const { return displayed_; }

 private:
  forms::HeadlessBackend& backend_;
  std::function<void()> at_first_display_;
  bool displayed_ = false;
  std::vector<std::string> startup_, procedures_;
};

}  // namespace support
