// The input decoder: terminal bytes and elapsed time in, events out. It
// reads nothing and keeps no clock; the backend feeds it what it read and
// tells it how long the input has been idle.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "forms/event.h"

namespace forms {

// How long a trailing ESC waits for more bytes before it counts as a lone
// Esc key press.
inline constexpr std::chrono::milliseconds kEscWait{30};

class InputDecoder {
 public:
  // Decodes `bytes`, appending every complete event to `out`. Bytes that may
  // still begin a longer sequence are held until more arrive.
  void feed(std::string_view bytes, std::vector<Event>& out);

  // Tells the decoder that `idle` has passed since the last byte was fed.
  // A held trailing ESC becomes an Esc key once idle >= kEscWait; nothing
  // else is resolved by time.
  void idle(std::chrono::milliseconds idle, std::vector<Event>& out);

  // True while a trailing ESC is held, i.e. while the backend should wait at
  // most kEscWait for more bytes and then call idle().
  bool waitingForEsc() const;

 private:
  std::string held_;  // bytes of an incomplete sequence
  // Further state (bracketed paste being dropped, mouse buttons held) is the
  // implementation's.
};

}  // namespace forms
