// SPDX-License-Identifier: MIT
// Plays arbitrary sequences of keys, mouse events and resizes on the
// calculator's form in the headless run time. The input is read as a list
// of events, each an opcode byte and the bytes it takes as parameters; after
// every event a step checks what must hold at every moment:
//   - each frame has exactly one selected option button;
//   - each scroll bar has the range of its frame's unit, and its Value lies
//     within Min..Max;
//   - the last captions of the three readouts are what the Values and the
//     units give, built here from the same arithmetic;
//   - no run-time error: the run ends with status 0 (a way out: then the
//     screen was cleared) or 129 (the script ran out while the form was up).
// A failed check aborts, so that libFuzzer keeps the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "calc/windchill.h"
#include "form/coldcalc.h"
#include "forms/headless.h"
#include "forms/runtime.h"

namespace {

using coldcalc::Coldcalc;
using forms::Key;
using forms::Prop;

// Longer inputs are played up to this many events, to keep runs fast.
constexpr int kMaxEvents = 400;
constexpr char kDegree = '\xF8';  // code page 437

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "events_fuzz: broken: %s\n", what);
    std::abort();
  }
}

// Reads the input front to back; past the end it gives zeros.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool done() const { return pos_ >= bytes_.size(); }
  std::uint8_t next() { return done() ? 0 : static_cast<std::uint8_t>(bytes_[pos_++]); }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

// The last caption set on each readout.
struct Readouts {
  std::string text[3];
  bool set[3] = {false, false, false};
};

std::int16_t Get(int control, Prop prop) { return forms::GetInt(Coldcalc, control, prop); }

// One frame's pair of option buttons: exactly one selected; true when the
// second one is.
bool SecondSelected(int first, int second) {
  const bool a = Get(first, Prop::Value) != 0, b = Get(second, Prop::Value) != 0;
  check(a != b, "exactly one selected option button per frame");
  return b;
}

void CheckBar(int bar, std::int16_t min, std::int16_t max) {
  check(Get(bar, Prop::Min) == min && Get(bar, Prop::Max) == max, "scroll bar range follows the unit");
  const std::int16_t v = Get(bar, Prop::Value);
  check(v >= min && v <= max, "scroll bar Value within Min..Max");
}

void CheckForm(const Readouts& readouts) {
  using coldcalc::NumberText;
  const bool kph = SecondSelected(coldcalc::Option1, coldcalc::Option2);
  const bool celsius = SecondSelected(coldcalc::Option3, coldcalc::Option4);
  CheckBar(coldcalc::HScroll1, kph ? 8 : 5, kph ? 80 : 50);
  CheckBar(coldcalc::HScroll2, celsius ? -45 : -50, celsius ? 32 : 90);

  const std::int16_t speed = Get(coldcalc::HScroll1, Prop::Value);
  const std::int16_t temp = Get(coldcalc::HScroll2, Prop::Value);
  float v = static_cast<float>(speed), t = static_cast<float>(temp);
  if (kph) v = calc::KphToMph(v);
  if (celsius) t = calc::CelsiusToFahrenheit(t);
  float w = calc::ChillIndex(v, t);
  if (celsius) w = calc::FahrenheitToCelsius(w);

  const std::string expected[3] = {
      NumberText(speed) + (kph ? " KPH" : " MPH"),
      NumberText(temp) + ' ' + kDegree + (celsius ? 'C' : 'F'),
      "WindChill Index is " + NumberText(calc::RoundToInteger(w)) + ' ' + kDegree + (celsius ? 'C' : 'F'),
  };
  for (int i = 0; i < 3; ++i) {
    check(readouts.set[i], "every readout has been set");
    check(readouts.text[i] == expected[i], "readout agrees with the Values and units");
  }
}

// Queues one event read from `in`; tracks the size the script will have.
void QueueEvent(Reader& in, forms::HeadlessBackend& backend, forms::Size& size) {
  // clang-format off
  static constexpr Key kKeys[] = {
      Key::Tab, Key::BackTab, Key::Up, Key::Down, Key::Left, Key::Right, Key::Home, Key::End,
      Key::PgUp, Key::PgDn, Key::F10, Key::Enter, Key::Esc, Key::Backspace, Key::Insert, Key::Delete,
      Key::F1, Key::F4,
  };
  // clang-format on
  static constexpr std::uint8_t kMods[] = {forms::kModNone, forms::kModShift, forms::kModAlt, forms::kModCtrl};
  const std::uint8_t op = in.next();
  switch (op % 10) {
    case 0:
    case 1:
    case 2: {  // a named key, mostly without modifiers
      const std::uint8_t p = in.next();
      const std::uint8_t mods = (op & 0x30) == 0x30 ? kMods[(op >> 6) & 3] : forms::kModNone;
      backend.key(kKeys[p % std::size(kKeys)], mods);
      break;
    }
    case 3: {  // a letter or a character, with any modifier
      const std::uint8_t p = in.next();
      char ch = static_cast<char>(0x20 + p % 0x5F);
      if ((op & 0x10) != 0) ch = static_cast<char>('a' + p % 26);
      backend.chr(ch, kMods[(op >> 6) & 3]);
      break;
    }
    case 4:  // the keys that matter most, named outright
      switch ((op >> 4) % 4) {
        case 0: backend.chr(' '); break;
        case 1: backend.chr('h', forms::kModAlt); break;
        case 2: backend.chr('l', forms::kModCtrl); break;
        default: backend.chr('x', forms::kModAlt); break;
      }
      break;
    case 5:
    case 6:
    case 7: {  // a mouse event at a cell, now and then past the screen's edge
      const std::uint8_t a = in.next(), px = in.next(), py = in.next();
      static constexpr forms::MouseAction kActions[] = {
          forms::MouseAction::Press,   forms::MouseAction::Release,   forms::MouseAction::Drag,
          forms::MouseAction::Press,   forms::MouseAction::Release,   forms::MouseAction::Drag,
          forms::MouseAction::WheelUp, forms::MouseAction::WheelDown,
      };
      static constexpr forms::MouseButton kButtons[] = {
          forms::MouseButton::Left,  forms::MouseButton::Left, forms::MouseButton::Left, forms::MouseButton::Middle,
          forms::MouseButton::Right, forms::MouseButton::None, forms::MouseButton::Left, forms::MouseButton::Left,
      };
      const bool beyond = (op & 0xF0) == 0xF0;
      const int x = beyond ? px : px % (size.cols > 0 ? size.cols : 1);
      const int y = beyond ? py : py % (size.rows > 0 ? size.rows : 1);
      backend.push(forms::Event::OfMouse(kActions[a % 8], kButtons[(a >> 3) % 8], x, y, kMods[(a >> 6) & 3]));
      break;
    }
    case 8: {  // a resize: tiny ones as often as ordinary ones
      const std::uint8_t pc = in.next(), pr = in.next();
      if ((op & 0x10) != 0) {
        size = {1 + pc % 6, 1 + pr % 4};
      } else {
        size = {1 + pc % 160, 1 + pr % 60};
      }
      backend.resize(size);
      break;
    }
    default:  // a repaint after a stop and continue, or the default size back
      if ((op & 0x10) != 0) {
        backend.push(forms::Event::Of(forms::EventType::Redraw));
      } else {
        size = {80, 25};
        backend.resize(size);
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Reader in(std::string_view(reinterpret_cast<const char*>(data), size));
  forms::HeadlessBackend backend;
  Readouts readouts;
  forms::Size screen{80, 25};
  for (int n = 0; n < kMaxEvents && !in.done(); ++n) {
    QueueEvent(in, backend, screen);
    backend.then([&readouts] { CheckForm(readouts); });
  }

  forms::RunOptions options;
  options.module = "EVENTS";
  options.stdout_fd = 2;  // a report, should one come, is worth seeing
  options.console = false;
  options.trace.caption = [&readouts](int control, std::string_view text) {
    const int i = control - coldcalc::Label1;
    if (i >= 0 && i < 3) {
      readouts.text[i] = std::string(text);
      readouts.set[i] = true;
    }
  };
  const int status = forms::Run(backend, options, coldcalc::Main);
  check(status != forms::kExitError, "no run-time error");
  check(status == forms::kExitNormal || status == 129, "ends by a way out or by the end of the script");
  if (status == forms::kExitNormal) check(backend.cleared(), "a way out clears the screen");
  return 0;
}
