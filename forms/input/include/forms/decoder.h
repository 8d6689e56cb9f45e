// The input decoder: terminal bytes and elapsed time in, events out. It
// reads nothing and keeps no clock; the backend feeds it what it read and
// tells it how long the input has been idle.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "forms/event.h"

namespace forms {

// How long a trailing ESC waits for more bytes before it counts as a lone
// Esc key press.
inline constexpr std::chrono::milliseconds kEscWait{30};

// The longest unfinished sequence the decoder holds. A control sequence that
// grows past it is dropped and skipped up to its final byte without being
// held, so heldBytes() never exceeds this.
inline constexpr std::size_t kMaxSequence = 64;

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

  // The number of bytes held for an unfinished sequence (at most
  // kMaxSequence). Bytes being skipped (a bracketed paste, a terminal string,
  // an overlong control sequence) are never held.
  std::size_t heldBytes() const { return held_.size(); }

 private:
  // What the decoder does with the next byte.
  enum class Mode : std::uint8_t {
    Keys,     // decoding keys and reports into held_
    Paste,    // dropping a bracketed paste until its end marker
    String,   // dropping an OSC/DCS/APC string until BEL or ESC backslash
    SkipCsi,  // dropping an overlong control sequence until its final byte
  };
  enum class Outcome : std::uint8_t { NeedMore, Accepted, Rejected };
  // The verdict on the bytes held so far: `length` bytes from the front are
  // consumed (accepted) or dropped (rejected); any rest starts anew.
  struct Step {
    Outcome outcome;
    std::size_t length;
  };

  void push(unsigned char byte, std::vector<Event>& out);
  Step parse(std::string_view seq, std::vector<Event>& out);
  Step parseEscape(std::string_view seq, std::vector<Event>& out);
  Step parseCsi(std::string_view seq, std::vector<Event>& out);
  Step parseSs3(std::string_view seq, std::vector<Event>& out);
  static Step parseUtf8(std::string_view seq);
  void csiComplete(std::string_view params, unsigned char final, std::vector<Event>& out);
  void sgrMouse(std::string_view params, bool release, std::vector<Event>& out);
  void mouseReport(unsigned code, int x, int y, bool release, std::vector<Event>& out);

  std::string held_;  // bytes of an incomplete sequence
  Mode mode_ = Mode::Keys;
  std::size_t pasteMatched_ = 0;  // bytes of the paste end marker seen so far
  bool stringEsc_ = false;        // a string's last byte was ESC
  std::uint8_t buttonsHeld_ = 0;  // bit per MouseButton pressed and not released
};

}  // namespace forms
