// SPDX-License-Identifier: MIT
#include "support/headless_drive.h"

#include <utility>

namespace support {

// Runs a form program on a headless backend and files each traced procedure name under start-up
// or, once the first backend step has set displayed_, under procedures_.
HeadlessDrive::HeadlessDrive(forms::HeadlessBackend& backend, forms::RunOptions run_options)
    : options(std::move(run_options)), backend_(backend) {
  backend_.then([this] {
    displayed_ = true;
    if (at_first_display_) at_first_display_();
  });
}

void HeadlessDrive::mark() {
  backend_.then([this] { procedures_.clear(); });
}

int HeadlessDrive::run(const std::function<void()>& entry, std::function<void()> at_end) {
  if (at_end) backend_.then(std::move(at_end));
  // A copy takes the recording hook, so options keeps the caller's own hook and a second run does
  // not record twice.
  forms::RunOptions run_options = options;
  run_options.trace.procedure = [this, also = options.trace.procedure](std::string_view name) {
    (displayed_ ? procedures_ : startup_).emplace_back(name);
    if (also) also(name);
  };
  return forms::Run(backend_, run_options, entry);
}

}  // namespace support
