// Fuzzes the input decoder with arbitrary terminal input, cut into chunks
// and interleaved with idle reports chosen by a generator seeded from the
// input itself. Checks, besides the sanitizers:
//   - every event is a key or a mouse event; a Key::Char carries printable
//     ASCII, mouse positions are never negative;
//   - the decoder never holds more than kMaxSequence bytes;
//   - the events do not depend on where the input is cut, nor on idle
//     reports shorter than kEscWait.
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

void check(bool ok) {
  if (!ok) std::abort();
}

void checkEvents(const std::vector<forms::Event>& events) {
  for (const forms::Event& e : events) {
    if (e.type == forms::EventType::Key) {
      check(e.key.key != forms::Key::None);
      if (e.key.key == forms::Key::Char) check(e.key.ch >= 0x20 && e.key.ch <= 0x7E);
    } else {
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::minstd_rand rng(seedOf(input));
  using std::chrono::milliseconds;
  const auto below = static_cast<unsigned>(forms::kEscWait.count());

  // Whole: the reference.
  forms::InputDecoder whole;
  std::vector<forms::Event> wholeEvents;
  whole.feed(input, wholeEvents);
  check(whole.heldBytes() <= forms::kMaxSequence);
  checkEvents(wholeEvents);

  // Cut into chunks, with idle reports too short to matter: same events.
  forms::InputDecoder cut;
  std::vector<forms::Event> cutEvents;
  // Cut again, with idle reports of any length: only the invariants hold.
  forms::InputDecoder timed;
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
      const bool wasWaiting = timed.waitingForEsc();
      const std::size_t before = timedEvents.size();
      timed.idle(milliseconds(rng() % (3 * below)), timedEvents);
      // Time only ever turns a held ESC into one Esc key.
      check(timedEvents.size() == before ||
            (wasWaiting && timedEvents.size() == before + 1 &&
             timedEvents.back() == forms::Event::OfKey(forms::Key::Esc)));
    }
  }
  check(cutEvents == wholeEvents);
  check(cut.waitingForEsc() == whole.waitingForEsc());
  checkEvents(timedEvents);
  return 0;
}
