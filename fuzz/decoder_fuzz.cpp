// SPDX-License-Identifier: MIT
// Fuzzes the input decoder with arbitrary terminal input, cut into chunks
// and interleaved with idle reports chosen by a generator seeded from the
// input itself. The first byte's low bit also turns on Alt sent as Latin-1
// (the byte is still decoded). Checks, besides the sanitizers:
//   - every event is a key, a mouse event, a mode report, a cursor report
//     or the device attributes; a Key::Char carries printable ASCII, mouse
//     positions are never negative, a mode report's state is 0 to 4 and its
//     mode never negative, a cursor report's row and column at least 1;
//   - the decoder never holds more than kMaxSequence bytes;
//   - the events do not depend on where the input is cut, nor on idle
//     reports shorter than kEscWait; an idle report shorter than nextWait()
//     changes nothing, and after idle(t) nothing is due at t or before;
//   - Esc is always answered: after any input and a pause of kEscWait, an
//     ESC and another pause of kEscWait give an Esc key as the last event,
//     and nothing is left waiting;
//   - nothing wedges: after any input and a pause of kGiveUpWait, nothing
//     is held or waits, and keys decode as keys.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "forms/decoder.h"

namespace {

using std::chrono::milliseconds;

void check(bool ok) {
  if (!ok) std::abort();
}

void checkEvents(const std::vector<forms::Event>& events) {
  for (const forms::Event& e : events) {
    if (e.type == forms::EventType::Key) {
      check(e.key.key != forms::Key::None);
      if (e.key.key == forms::Key::Char) check(e.key.ch >= 0x20 && e.key.ch <= 0x7E);
    } else if (e.type == forms::EventType::ModeReport) {
      check(e.report.mode >= 0 && e.report.state <= 4);
    } else if (e.type == forms::EventType::CursorReport) {
      check(e.cursor.row >= 1 && e.cursor.col >= 1);
    } else if (e.type != forms::EventType::Attributes) {
      check(e.type == forms::EventType::Mouse);
      check(e.mouse.x >= 0 && e.mouse.y >= 0);
    }
  }
}

std::uint32_t seedOf(std::string_view bytes) {
  std::uint32_t h = 2166136261u;  // FNV-1a
  for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Tells `d` of a pause of `t` and checks that nothing is left due by then.
void pause(forms::InputDecoder& d, milliseconds t, std::vector<forms::Event>& out) {
  d.idle(t, out);
  const auto next = d.nextWait();
  check(!next || *next > t);
  check(d.heldBytes() <= forms::kMaxSequence);
}

// The two promises about time, for a decoder after any input.
void checkAnswers(const forms::InputDecoder& after) {
  {
    forms::InputDecoder d = after;
    std::vector<forms::Event> out;
    pause(d, forms::kEscWait, out);
    d.feed("\x1b", out);
    pause(d, forms::kEscWait, out);
    check(!out.empty() && out.back() == forms::Event::OfKey(forms::Key::Esc));
    check(!d.nextWait() && d.heldBytes() == 0);
  }
  {
    forms::InputDecoder d = after;
    std::vector<forms::Event> out;
    pause(d, forms::kGiveUpWait, out);
    check(!d.nextWait() && d.heldBytes() == 0);
    out.clear();
    d.feed("a\x1b[A\r", out);
    check(out == std::vector<forms::Event>{forms::Event::OfChar('a'), forms::Event::OfKey(forms::Key::Up),
                                           forms::Event::OfKey(forms::Key::Enter)});
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::minstd_rand rng(seedOf(input));
  const auto below = static_cast<unsigned>(forms::kEscWait.count());
  const auto longest = static_cast<unsigned>(forms::kGiveUpWait.count()) * 3 / 2;

  const bool latin1Alt = size > 0 && (data[0] & 1u) != 0;

  // Whole: the reference.
  forms::InputDecoder whole;
  whole.setLatin1Alt(latin1Alt);
  std::vector<forms::Event> wholeEvents;
  whole.feed(input, wholeEvents);
  check(whole.heldBytes() <= forms::kMaxSequence);
  checkEvents(wholeEvents);

  // Cut into chunks, with idle reports too short to matter: same events.
  forms::InputDecoder cut;
  cut.setLatin1Alt(latin1Alt);
  std::vector<forms::Event> cutEvents;
  // Cut again, with idle reports of any length: only the invariants hold.
  forms::InputDecoder timed;
  timed.setLatin1Alt(latin1Alt);
  std::vector<forms::Event> timedEvents;
  for (std::size_t pos = 0; pos < size;) {
    const std::size_t n = std::min<std::size_t>(1 + rng() % 16, size - pos);
    cut.feed(input.substr(pos, n), cutEvents);
    timed.feed(input.substr(pos, n), timedEvents);
    pos += n;
    check(cut.heldBytes() <= forms::kMaxSequence);
    check(timed.heldBytes() <= forms::kMaxSequence);
    if (rng() % 4 == 0) cut.idle(milliseconds(rng() % below), cutEvents);
    if (rng() % 4 == 0) {
      // Mostly short pauses, some long enough to give things up.
      const milliseconds t(rng() % 2 == 0 ? rng() % (3 * below) : rng() % longest);
      const auto due = timed.nextWait();
      const std::size_t before = timedEvents.size();
      pause(timed, t, timedEvents);
      if (!due || t < *due) check(timedEvents.size() == before && timed.nextWait() == due);
    }
  }
  check(cutEvents == wholeEvents);
  check(cut.nextWait() == whole.nextWait());
  checkEvents(timedEvents);
  checkAnswers(whole);
  checkAnswers(timed);
  return 0;
}
