// SPDX-License-Identifier: MIT
// The wind chill arithmetic, bit for bit: results are compared as binary32
// bit patterns, so a step evaluated in another order or at a wider
// precision shows up in the last bit.
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "calc/windchill.h"
#include "forms/error.h"

namespace {

using Conversion = float (*)(float, forms::SourceLocation);

std::string Hex(float x) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(std::bit_cast<std::uint32_t>(x)));
  return buf;
}

std::string Hex(std::uint32_t bits) { return Hex(std::bit_cast<float>(bits)); }

enum class Speed { kMph, kKph };
enum class Temp { kFahrenheit, kCelsius };

// The index as the readout shows it, computed the way the form does:
// km/h through KphToMph, Celsius through CelsiusToFahrenheit, and the
// Fahrenheit index back to Celsius before rounding.
float IndexBeforeRounding(int speed, Speed su, int temp, Temp tu) {
  float v = static_cast<float>(speed);
  float t = static_cast<float>(temp);
  if (su == Speed::kKph) v = calc::KphToMph(v);
  if (tu == Temp::kCelsius) t = calc::CelsiusToFahrenheit(t);
  float w = calc::ChillIndex(v, t);
  if (tu == Temp::kCelsius) w = calc::FahrenheitToCelsius(w);
  return w;
}

TEST(ChillIndexTest, IndexAsDisplayed) {
  struct Row {
    int speed;
    Speed su;
    int temp;
    Temp tu;
    std::int16_t shown;
    std::uint32_t before_rounding;
  };
  constexpr Speed mph = Speed::kMph, kph = Speed::kKph;
  constexpr Temp F = Temp::kFahrenheit, C = Temp::kCelsius;
  const Row rows[] = {
      {5, mph, -50, F, -57, 0xC2640000u},    // -57
      {5, mph, 90, F, 90, 0x42B40000u},      // 90
      {50, mph, -50, F, -136, 0xC3080000u},  // -136
      {50, mph, 90, F, 89, 0x42B20000u},     // 89
      {8, kph, -50, F, -57, 0xC2640000u},    // -57
      {8, kph, 90, F, 90, 0x42B40000u},      // 90
      {80, kph, -50, F, -136, 0xC3080000u},  // -136
      {80, kph, 90, F, 89, 0x42B20000u},     // 89
      {5, mph, -45, C, -49, 0xC2438E39u},    // -48.888889
      {5, mph, 32, C, 32, 0x4200E38Eu},      // 32.222221
      {50, mph, -45, C, -92, 0xC2B871C7u},   // -92.222221
      {50, mph, 32, C, 32, 0x41FD5554u},     // 31.666664
      {8, kph, -45, C, -49, 0xC2438E39u},    // -48.888889
      {80, kph, 32, C, 32, 0x41FD5554u},     // 31.666664
      {8, mph, 10, F, -4, 0xC0800000u},      // -4
      {5, mph, 10, F, 6, 0x40C00000u},       // 6
      {5, mph, 50, F, 48, 0x42400000u},      // 48
      {20, mph, 0, F, -39, 0xC21C0000u},     // -39
      {10, mph, 30, F, 16, 0x41800000u},     // 16
      {25, kph, -10, C, -25, 0xC1C80000u},   // -25
      {40, kph, 0, C, -16, 0xC180E38Eu},     // -16.111111
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.speed) + (r.su == kph ? " km/h, " : " mph, ") + std::to_string(r.temp) +
                 (r.tu == C ? " C" : " F"));
    const float w = IndexBeforeRounding(r.speed, r.su, r.temp, r.tu);
    EXPECT_EQ(Hex(w), Hex(r.before_rounding));
    EXPECT_EQ(calc::RoundToInteger(w), r.shown);
  }
}

// The range ends of the scroll bars, and results whose last bit depends on
// the order of the steps (x * 1.8 + 32 would give 0xC23CCCCC for -44,
// (x - 32) * 5 / 9 0xC1438E39 for 10, a multiplication by the reciprocal of
// 1.609344 0x4246D6BB for 80).
TEST(ConversionTest, ResultsAndRounding) {
  struct Row {
    const char* name;
    Conversion convert;
    float x;
    std::uint32_t bits;
    std::int16_t rounded;
  };
  const Row rows[] = {
      {"MphToKph", calc::MphToKph, 5, 0x4100BF5Eu, 8},                            // 8.0467205
      {"MphToKph", calc::MphToKph, 50, 0x42A0EF35u, 80},                          // 80.467201
      {"KphToMph", calc::KphToMph, 8, 0x409F122Fu, 5},                            // 4.9709697
      {"KphToMph", calc::KphToMph, 80, 0x4246D6BAu, 50},                          // 49.709694
      {"CelsiusToFahrenheit", calc::CelsiusToFahrenheit, -45, 0xC2440000u, -49},  // -49
      {"CelsiusToFahrenheit", calc::CelsiusToFahrenheit, 32, 0x42B33334u, 90},    // 89.600006
      {"FahrenheitToCelsius", calc::FahrenheitToCelsius, -50, 0xC23638E4u, -46},  // -45.555557
      {"FahrenheitToCelsius", calc::FahrenheitToCelsius, 90, 0x4200E38Eu, 32},    // 32.222221
      {"CelsiusToFahrenheit", calc::CelsiusToFahrenheit, -44, 0xC23CCCCDu, -47},  // -47.200001
      {"FahrenheitToCelsius", calc::FahrenheitToCelsius, 10, 0xC1438E38u, -12},   // -12.222221
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " of " + std::to_string(r.x));
    const float y = r.convert(r.x, forms::SourceLocation::current());
    EXPECT_EQ(Hex(y), Hex(r.bits));
    EXPECT_EQ(calc::RoundToInteger(y), r.rounded);
  }
}

// V = 8 mph, T = 10 F, every intermediate to the digits it is usually
// quoted with, and its exact bits.
TEST(ChillIndexTest, WorkedExampleStepByStep) {
  const calc::ChillSteps st = calc::ChillIndexSteps(8, 10);
  struct Row {
    const char* name;
    float calc::ChillSteps::*step;
    std::uint32_t bits;
    int digits;
    const char* printed;
  };
  const Row rows[] = {
      {"s", &calc::ChillSteps::s, 0x403504F3u, 7, "2.828427"},
      {"a", &calc::ChillSteps::a, 0x3F5BB69Bu, 7, "0.8582551"},
      {"b", &calc::ChillSteps::b, 0x3E263447u, 7, "0.1623088"},
      {"k", &calc::ChillSteps::k, 0x3F322989u, 7, "0.6959463"},
      {"d", &calc::ChillSteps::d, 0x42A2CCCDu, 7, "81.4"},
      {"k2", &calc::ChillSteps::k2, 0x3F95C984u, 8, "1.1702123"},
      {"p", &calc::ChillSteps::p, 0x42BE82B4u, 7, "95.25528"},
      {"w", &calc::ChillSteps::w, 0xC056BCE0u, 7, "-3.355278"},
      {"result", &calc::ChillSteps::result, 0xC0800000u, 7, "-4"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const float value = st.*r.step;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*g", r.digits, static_cast<double>(value));
    EXPECT_STREQ(buf, r.printed);
    EXPECT_EQ(Hex(value), Hex(r.bits));
  }
  EXPECT_EQ(Hex(calc::ChillIndex(8, 10)), Hex(0xC0800000u));
}

// The last step goes down, not towards zero.
TEST(ChillIndexTest, FloorOfNegativeFraction) {
  struct Row {
    float v;
    std::uint32_t t;
    std::uint32_t w;
    std::uint32_t result;
  };
  const Row rows[] = {
      {8, 0x41200000u, 0xC056BCE0u, 0xC0800000u},   // T 10: w -3.355278 -> -4
      {20, 0x41D4A680u, 0xBF000000u, 0xBF800000u},  // T 26.581299: w exactly -0.5 -> -1
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.t));
    const calc::ChillSteps st = calc::ChillIndexSteps(r.v, std::bit_cast<float>(r.t));
    EXPECT_EQ(Hex(st.w), Hex(r.w));
    EXPECT_EQ(Hex(st.result), Hex(r.result));
  }
}

TEST(RoundToIntegerTest, NearestTiesToEvenWithinSixteenBits) {
  struct Row {
    float x;
    int expected;  // kOverflow for error 6
  };
  constexpr int kOverflow = 1 << 20;
  const float inf = std::numeric_limits<float>::infinity();
  // clang-format off
  const Row rows[] = {
      {2.5f, 2},          {3.5f, 4},          {-2.5f, -2},        {0.5f, 0},
      {-0.5f, 0},         {1.5f, 2},          {-3.5f, -4},        {2.4999998f, 2},
      {2.5000002f, 3},    {-48.888889f, -49}, {32767.0f, 32767},  {32767.5f, kOverflow},
      {32768.0f, kOverflow}, {-32768.0f, -32768}, {-32768.5f, -32768}, {-32769.0f, kOverflow},
      {std::numeric_limits<float>::quiet_NaN(), kOverflow},   {inf, kOverflow}, {-inf, kOverflow},
      {FLT_MAX, kOverflow},
  };
  // clang-format on
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.x));
    if (r.expected == kOverflow) {
      try {
        (void)calc::RoundToInteger(r.x);
        ADD_FAILURE() << "no error";
      } catch (const forms::RuntimeError& e) {
        EXPECT_EQ(e.number(), forms::kErrOverflow);
      }
    } else {
      EXPECT_EQ(calc::RoundToInteger(r.x), r.expected);
    }
  }
}

// Each error carries its number and text, and its location is the line of
// the statement that called the calculator's function, not a line inside it.
TEST(ArithmeticErrorTest, NumberTextAndCallersLocation) {
  struct Row {
    const char* what;
    std::function<void(forms::SourceLocation)> call;
    int number;
    const char* text;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Row rows[] = {
      {"rounding out of range", [](forms::SourceLocation w) { (void)calc::RoundToInteger(40000.0f, w); }, 6,
       "Overflow"},
      {"product overflows", [](forms::SourceLocation w) { (void)calc::MphToKph(FLT_MAX, w); }, 6, "Overflow"},
      {"index with a huge T", [](forms::SourceLocation w) { (void)calc::ChillIndex(5, FLT_MAX, w); }, 6, "Overflow"},
      // A step inside the chain overflows (d * k2), and so does the last.
      {"index with a huge V", [](forms::SourceLocation w) { (void)calc::ChillIndex(FLT_MAX, 10, w); }, 6, "Overflow"},
      {"operand not finite", [inf](forms::SourceLocation w) { (void)calc::CelsiusToFahrenheit(inf, w); }, 6,
       "Overflow"},
      {"index with negative V", [](forms::SourceLocation w) { (void)calc::ChillIndex(-1, 10, w); }, 5,
       "Illegal function call"},
      // The speed is checked before the temperature.
      {"index with negative V and T not finite", [inf](forms::SourceLocation w) { (void)calc::ChillIndex(-1, inf, w); },
       5, "Illegal function call"},
      {"index with V not finite", [inf](forms::SourceLocation w) { (void)calc::ChillIndex(inf, 10, w); }, 6,
       "Overflow"},
      {"index with T not finite", [inf](forms::SourceLocation w) { (void)calc::ChillIndex(5, -inf, w); }, 6,
       "Overflow"},
      // The conversions divide only by non-zero constants, so a division by
      // zero is reachable only through the checked division itself.
      {"division by zero", [](forms::SourceLocation w) { (void)calc::Divide(1, 0, w); }, 11, "Division by zero"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    const forms::SourceLocation here = forms::SourceLocation::current();
    try {
      r.call(here);
      ADD_FAILURE() << "no error";
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(e.number(), r.number);
      EXPECT_EQ(e.text(), r.text);
      EXPECT_EQ(e.where().offset, here.line());
    }
  }
}

// The root of either zero is that zero; only a number below zero, however
// small, has none.
TEST(SquareRootTest, ZerosKeepTheirSignAndOnlyNegativesFail) {
  struct Row {
    std::uint32_t x;
    std::uint32_t root;  // kIllegal for error 5
  };
  constexpr std::uint32_t kIllegal = 0xFFFFFFFFu;
  const Row rows[] = {
      {0x00000000u, 0x00000000u},  // 0
      {0x80000000u, 0x80000000u},  // -0
      {0x40800000u, 0x40000000u},  // 4 gives 2
      {0x41000000u, 0x403504F3u},  // 8 gives 2.828427
      {0x80000001u, kIllegal},     // the negative number nearest zero
      {0xBF800000u, kIllegal},     // -1
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(Hex(r.x));
    try {
      const float root = calc::SquareRoot(std::bit_cast<float>(r.x));
      EXPECT_EQ(Hex(root), Hex(r.root));
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(r.root, kIllegal) << "error " << e.number();
      EXPECT_EQ(e.number(), forms::kErrIllegalFunctionCall);
    }
  }
}

// Every value each scroll bar can hold, in all four pairs of units: the
// index is integral and computes without error, and every setting converts
// into the other unit's range, except -50 F, which is -46 C.
TEST(ScrollBarSweepTest, EveryValueInEveryUnit) {
  struct Range {
    int min, max;
  };
  constexpr Range kMph{5, 50}, kKph{8, 80}, kF{-50, 90}, kC{-45, 32};
  for (Speed su : {Speed::kMph, Speed::kKph}) {
    for (Temp tu : {Temp::kFahrenheit, Temp::kCelsius}) {
      const Range sr = su == Speed::kMph ? kMph : kKph;
      const Range tr = tu == Temp::kFahrenheit ? kF : kC;
      for (int speed = sr.min; speed <= sr.max; ++speed) {
        for (int temp = tr.min; temp <= tr.max; ++temp) {
          SCOPED_TRACE(std::to_string(speed) + (su == Speed::kKph ? " km/h, " : " mph, ") + std::to_string(temp) +
                       (tu == Temp::kCelsius ? " C" : " F"));
          float v = static_cast<float>(speed);
          float t = static_cast<float>(temp);
          float w = 0;
          ASSERT_NO_THROW({
            if (su == Speed::kKph) v = calc::KphToMph(v);
            if (tu == Temp::kCelsius) t = calc::CelsiusToFahrenheit(t);
            w = calc::ChillIndex(v, t);
            (void)calc::RoundToInteger(tu == Temp::kCelsius ? calc::FahrenheitToCelsius(w) : w);
          });
          EXPECT_EQ(w, std::floor(w));
        }
      }
    }
  }

  struct Pair {
    const char* name;
    Conversion convert;
    Range from, to;
  };
  const Pair pairs[] = {
      {"MphToKph", calc::MphToKph, kMph, kKph},
      {"KphToMph", calc::KphToMph, kKph, kMph},
      {"CelsiusToFahrenheit", calc::CelsiusToFahrenheit, kC, kF},
      {"FahrenheitToCelsius", calc::FahrenheitToCelsius, kF, kC},
  };
  for (const Pair& p : pairs) {
    for (int x = p.from.min; x <= p.from.max; ++x) {
      SCOPED_TRACE(std::string(p.name) + " of " + std::to_string(x));
      int n = 0;
      ASSERT_NO_THROW(n = calc::RoundToInteger(p.convert(static_cast<float>(x), forms::SourceLocation::current())));
      if (p.convert == calc::FahrenheitToCelsius && x == -50) {
        EXPECT_EQ(n, -46);
      } else {
        EXPECT_GE(n, p.to.min);
        EXPECT_LE(n, p.to.max);
      }
    }
  }
}

}  // namespace
