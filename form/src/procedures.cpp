// SPDX-License-Identifier: MIT
// The calculator's event procedures. They keep nothing between events: the
// units in force are the option buttons' Values and the speed and
// temperature the scroll bars' Values, read afresh through the run time
// every time.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "calc/windchill.h"
#include "form/coldcalc.h"
#include "forms/runtime.h"

namespace coldcalc {
namespace {

using forms::Prop;

bool Selected(int option) { return forms::GetInt(Coldcalc, option, Prop::Value) != 0; }

// The help text: five lines, each ending in CR LF. It is shown exactly as
// written, spellings ("tempurature", "calulated") and the blank after "The"
// included; the tests pin it byte for byte, so leave it as it is.
constexpr std::string_view kHelpText =
    "Use the scroll bars to select wind\r\n"
    "speed and air tempurature. The \r\n"
    "calulated WindChill Index is\r\n"
    "displayed below. You may select\r\n"
    "metric units if desired.\r\n";

using Conversion = float (*)(float, forms::SourceLocation);

// "00" to "99", two characters each.
constexpr std::array<char, 200> kDigitPairs = [] {
  std::array<char, 200> pairs{};
  for (std::size_t i = 0; i < 100; ++i) {
    pairs[2 * i] = static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// The text of a readout, built in place in a buffer of the caller's: no
// readout needs the heap. The longest, "WindChill Index is -32768 °F", has
// 28 bytes; each piece is written at `at` and its end returned.
using ReadoutText = std::array<char, 32>;

char* Put(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// A 16-bit integer as a minus sign or one blank, then its decimal digits
// (at most five), written from the last one back two at a time: at most 6
// bytes.
char* PutNumber(char* at, std::int16_t n) {
  unsigned magnitude = n < 0 ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
  const std::size_t digits = magnitude < 10      ? 1
                             : magnitude < 100   ? 2
                             : magnitude < 1000  ? 3
                             : magnitude < 10000 ? 4
                                                 : 5;
  *at = n < 0 ? '-' : ' ';
  char* const end = at + 1 + digits;
  char* last = end;
  for (; magnitude >= 100; magnitude /= 100) {
    last -= 2;
    std::memcpy(last, &kDigitPairs[2 * (magnitude % 100)], 2);
  }
  if (magnitude >= 10) {
    std::memcpy(last - 2, &kDigitPairs[2 * magnitude], 2);
  } else {
    last[-1] = static_cast<char>('0' + magnitude);
  }
  return end;
}

std::string_view Text(const ReadoutText& text, const char* end) {
  return {text.data(), static_cast<std::size_t>(end - text.data())};
}

// What every option button's Click does: converts its scroll bar's setting
// into the newly selected unit and gives the bar that unit's range. The
// readouts follow through the bar's Change, raised inside the sets.
//
// Two cases need care. A conversion can land outside the new range (-50 °F
// is -46 °C, below -45), so the converted value is clamped into the range
// before it is set. And at a value that converts to itself (-40 °F is
// -40 °C) none of the sets moves Value and no Change comes, so the readouts
// would keep the old unit: then the bar's Change procedure runs once here.
void ConvertSetting(int bar, Conversion convert, std::int16_t min, std::int16_t max, void (*change)()) {
  const std::int16_t old_value = forms::GetInt(Coldcalc, bar, Prop::Value);
  const std::int16_t converted = calc::RoundToInteger(
      convert(static_cast<float>(old_value), forms::SourceLocation::current()));
  const std::int16_t n = std::clamp(converted, min, max);
  const bool moves = old_value < min || old_value > max || n != old_value;
  forms::SetInt(Coldcalc, bar, Prop::Min, min);
  forms::SetInt(Coldcalc, bar, Prop::Max, max);
  forms::SetInt(Coldcalc, bar, Prop::Value, n);
  if (!moves) change();
}

// The readouts' words; 0xF8 is the degree sign in code page 437.
constexpr std::string_view kKph = " KPH", kMph = " MPH";
constexpr std::string_view kDegreesC =
                               " \xF8"
                               "C",
                           kDegreesF =
                               " \xF8"
                               "F";
constexpr std::string_view kIndexIs = "WindChill Index is ";
// The longest readout, a number of 6 bytes included, fits.
static_assert(kIndexIs.size() + 6 + kDegreesF.size() <= std::tuple_size_v<ReadoutText>);

}  // namespace

std::string NumberText(std::int16_t n) {
  ReadoutText text;
  return std::string(Text(text, PutNumber(text.data(), n)));
}

void Main() {
  forms::Show(Coldcalc);
  forms::End();
}

void Form_Load() {
  HScroll1_Change();
  HScroll2_Change();
}

void HScroll1_Change() {
  ReadoutText text;
  char* end = PutNumber(text.data(), forms::GetInt(Coldcalc, HScroll1, Prop::Value));
  end = Put(end, Selected(Option2) ? kKph : kMph);
  forms::SetText(Coldcalc, Label1, Prop::Caption, Text(text, end));
  UpdateChillIndex();
}

void HScroll2_Change() {
  ReadoutText text;
  char* end = PutNumber(text.data(), forms::GetInt(Coldcalc, HScroll2, Prop::Value));
  end = Put(end, Selected(Option4) ? kDegreesC : kDegreesF);
  forms::SetText(Coldcalc, Label2, Prop::Caption, Text(text, end));
  UpdateChillIndex();
}

void UpdateChillIndex() {
  float v = static_cast<float>(forms::GetInt(Coldcalc, HScroll1, Prop::Value));
  float t = static_cast<float>(forms::GetInt(Coldcalc, HScroll2, Prop::Value));
  if (Selected(Option2)) v = calc::KphToMph(v);
  if (Selected(Option4)) t = calc::CelsiusToFahrenheit(t);
  float w = calc::ChillIndex(v, t);
  if (Selected(Option4)) w = calc::FahrenheitToCelsius(w);
  ReadoutText text;
  char* end = Put(text.data(), kIndexIs);
  end = PutNumber(end, calc::RoundToInteger(w));
  end = Put(end, Selected(Option3) ? kDegreesF : kDegreesC);
  forms::SetText(Coldcalc, Label3, Prop::Caption, Text(text, end));
}

void Option1_Click() { ConvertSetting(HScroll1, calc::KphToMph, 5, 50, HScroll1_Change); }
void Option2_Click() { ConvertSetting(HScroll1, calc::MphToKph, 8, 80, HScroll1_Change); }
void Option3_Click() { ConvertSetting(HScroll2, calc::CelsiusToFahrenheit, -50, 90, HScroll2_Change); }
void Option4_Click() { ConvertSetting(HScroll2, calc::FahrenheitToCelsius, -45, 32, HScroll2_Change); }

void menHelp_Click() { forms::MsgBox(kHelpText, 0); }

void menExit_Click() { Command1_Click(); }

void Command1_Click() { forms::Unload(Coldcalc); }

}  // namespace coldcalc
