// SPDX-License-Identifier: MIT
// The input decoder: terminal bytes and elapsed time in, events out. It
// reads nothing and keeps no clock; the backend feeds it what it read and
// tells it how long the input has been idle.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "forms/event.h"

namespace forms {

// How long a trailing ESC waits for more bytes before it counts as a lone
// Esc key press. The bytes of a sequence that a slow link splits arrive
// within it.
inline constexpr std::chrono::milliseconds kEscWait{50};

// How long an unfinished paste, terminal string or sequence may go without a
// byte before the decoder gives it up and returns to keys.
inline constexpr std::chrono::milliseconds kGiveUpWait{1000};

// The longest unfinished sequence the decoder holds. A control sequence that
// grows past it is dropped and skipped up to its final byte without being
// held, a terminal string is skipped up to its end; so heldBytes() never
// exceeds this.
inline constexpr std::size_t kMaxSequence = 64;

class InputDecoder {
 public:
  // Decodes `bytes`, appending every complete event to `out`. Bytes that may
  // still begin a longer sequence are held until more arrive.
  void feed(std::string_view bytes, std::vector<Event>& out);
  // Whether `bytes`, read alone with nothing held, are one key: ESC [ and
  // the final byte of a key (an arrow, Home, End...), or one byte below 0x80
  // other than ESC that is a key (a printable character, Tab, Enter, a Ctrl
  // chord...). Then `key` is the key of the event feed() would append for
  // them, and they are taken as fed; otherwise nothing changes.
  bool loneKey(std::string_view bytes, KeyEvent& key) const {
    if (bytes.size() == 1) return loneByteKey(bytes[0], key);
    return bytes.size() == 3 && bytes[0] == '\x1b' && bytes[1] == '[' && loneCsiKey(bytes[2], key);
  }

  // Tells the decoder that `idle` has passed since the last byte was fed
  // (the whole time, not the time since the last call), and decides what
  // was waiting for that long:
  //   kEscWait     a held ESC is an Esc key, and so is the last byte of a
  //                paste or terminal string when it is ESC (which gives the
  //                paste or string up); a string introducer (ESC P, ESC ],
  //                ESC _, ESC X, ESC ^) that has not been ended is Alt with
  //                its second byte, and the bytes held after it are keys;
  //                the bytes after a paste's end marker stop being dropped
  //   kGiveUpWait  an unfinished paste, terminal string or sequence is given
  //                up without an event
  void idle(std::chrono::milliseconds idle, std::vector<Event>& out);

  // The idle time, counted from the last byte fed, at which idle() has
  // something to decide; none while nothing waits on time. After idle(t)
  // it is none or later than t, so a backend may wait until it, call
  // idle(), and wait again.
  std::optional<std::chrono::milliseconds> nextWait() const {
    // Keys with nothing held, as between keys, wait on nothing.
    if (mode_ == Mode::Keys && held_.empty()) return std::nullopt;
    return waitOfHeld();
  }

  // True while nextWait() is kEscWait: a held ESC, or something decided
  // like it. A backend that waits only this long and then calls idle()
  // answers every Esc in time but never gives up a stalled paste or string;
  // nextWait() tells both waits.
  bool waitingForEsc() const { return nextWait() == kEscWait; }

  // The number of bytes held for an unfinished sequence (at most
  // kMaxSequence). Bytes being skipped (a bracketed paste, a terminal string
  // past its first kMaxSequence bytes, an overlong control sequence) are
  // never held.
  std::size_t heldBytes() const { return held_.size(); }
  std::string_view held() const { return held_; }

  // With `on`, a character U+00A0 to U+00FE is taken as the Alt chord of
  // the character 0x80 below it (U+00E8 as Alt+H, U+00A0 as Alt+Space), as
  // a terminal sends Alt when it sets the eighth bit instead of sending ESC;
  // otherwise, and for U+00FF (which would be Alt+DEL), such characters are
  // dropped like the rest of UTF-8. Off by default.
  void setLatin1Alt(bool on) { latin1Alt_ = on; }

 private:
  // loneKey() past its ESC [: `last` is the final byte.
  bool loneCsiKey(char last, KeyEvent& key) const;
  // ... and a lone byte.
  bool loneByteKey(char byte, KeyEvent& key) const;
  // What the decoder does with the next byte.
  enum class Mode : std::uint8_t {
    Keys,       // decoding keys and reports into held_
    Paste,      // dropping a bracketed paste until its end marker
    PasteTail,  // dropping the rest of the burst that ended a paste
    String,     // dropping a terminal string until BEL or ESC backslash
    SkipCsi,    // dropping an overlong control sequence until its final byte
  };
  enum class Outcome : std::uint8_t { NeedMore, Accepted, Rejected };
  // The verdict on the bytes held so far: `length` bytes from the front are
  // consumed (accepted) or dropped (rejected); any rest starts anew.
  struct Step {
    Outcome outcome;
    std::size_t length;
  };

  // nextWait() while something is held or skipped.
  std::optional<std::chrono::milliseconds> waitOfHeld() const;
  std::size_t decodeWhole(std::string_view bytes, std::vector<Event>& out);
  std::size_t sgrWhole(std::string_view bytes, std::vector<Event>& out);
  void push(unsigned char byte, std::vector<Event>& out);
  void startAnew(std::size_t consumed, std::vector<Event>& out);
  bool matchMarker(std::string_view marker, unsigned char byte);
  void decideWaiting(std::vector<Event>& out);
  bool holdsString() const;
  Step parse(std::string_view seq, std::vector<Event>& out);
  Step parseEscape(std::string_view seq, std::vector<Event>& out);
  Step parseCsi(std::string_view seq, std::vector<Event>& out);
  Step parseSs3(std::string_view seq, std::vector<Event>& out);
  static Step parseString(std::string_view seq);
  static Step parseUtf8(std::string_view seq);
  void csiComplete(std::string_view params, std::string_view intermediates, unsigned char final,
                   std::vector<Event>& out);
  void sgrMouse(std::string_view params, bool release, std::vector<Event>& out);
  void urxvtMouse(int b, int x, int y, std::vector<Event>& out);
  void x10Mouse(std::string_view bytes, std::vector<Event>& out);
  static void modeReport(std::string_view params, std::vector<Event>& out);
  static void cursorReport(std::string_view params, std::vector<Event>& out);
  void mouseReport(unsigned code, int x, int y, bool release, std::vector<Event>& out);

  std::string held_;  // bytes of an incomplete sequence
  Mode mode_ = Mode::Keys;
  std::size_t markerMatched_ = 0;  // bytes of a paste marker seen so far
  bool stringEsc_ = false;         // a string's last byte was ESC
  std::uint8_t buttonsHeld_ = 0;   // bit per MouseButton pressed and not released
  bool latin1Alt_ = false;         // U+00A0-U+00FE are Alt chords (setLatin1Alt)
};

}  // namespace forms
