// SPDX-License-Identifier: MIT
#include "calc/windchill.h"

#include <cfloat>
#include <cmath>
#include <limits>

#include "forms/error.h"

// A float expression must be evaluated in float: no step may be kept at a
// wider precision, or the last bits change.
static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must be evaluated in binary32");
static_assert(std::numeric_limits<float>::is_iec559, "float must be IEEE 754 binary32");

namespace calc {
namespace {

// The constants: each the binary32 value nearest to its decimal number.
constexpr float kNine = 9.0f;
constexpr float kThreeSixty = 360.0f;
constexpr float kFive = 5.0f;
constexpr float kForty = 40.0f;
constexpr float kTwoHundred = 200.0f;
constexpr float kKphPerMph = 1.609344f;
constexpr float kSqrtSpeedFactor = 0.303439f;
constexpr float kSpeedFactor = 0.0202886f;
constexpr float kIndexBase = 91.9f;
constexpr float kTempBase = 91.4f;
constexpr float kIndexOffset = 0.474266f;

void RequireFinite(float x, forms::SourceLocation where) {
  if (!std::isfinite(x)) forms::RaiseError(forms::kErrOverflow, where);
}

// The result of one operation on finite operands: an infinity means it
// overflowed. No NaN can arise, as 0 / 0 is stopped before the division.
float Checked(float result, forms::SourceLocation where) {
  RequireFinite(result, where);
  return result;
}

// The checked operations, inline here: the conversions and the index are
// chains of them, and the library is built position-independent, where a
// call to a function of its own interface is not inlined. The functions of
// the same names without "Checked" are these.
inline float CheckedAdd(float x, float y, forms::SourceLocation where) {
  RequireFinite(x, where);
  RequireFinite(y, where);
  return Checked(x + y, where);
}

inline float CheckedSubtract(float x, float y, forms::SourceLocation where) {
  RequireFinite(x, where);
  RequireFinite(y, where);
  return Checked(x - y, where);
}

inline float CheckedMultiply(float x, float y, forms::SourceLocation where) {
  RequireFinite(x, where);
  RequireFinite(y, where);
  return Checked(x * y, where);
}

inline float CheckedDivide(float x, float y, forms::SourceLocation where) {
  RequireFinite(x, where);
  RequireFinite(y, where);
  if (y == 0.0f) forms::RaiseError(forms::kErrDivisionByZero, where);
  return Checked(x / y, where);
}

inline float CheckedSquareRoot(float x, forms::SourceLocation where) {
  RequireFinite(x, where);
  // -0 is not below zero; its root is -0.
  if (x < 0.0f) forms::RaiseError(forms::kErrIllegalFunctionCall, where);
  return std::sqrt(x);
}

inline float CheckedFloor(float x, forms::SourceLocation where) {
  RequireFinite(x, where);
  return std::floor(x);
}

}  // namespace

float Add(float x, float y, forms::SourceLocation where) { return CheckedAdd(x, y, where); }
float Subtract(float x, float y, forms::SourceLocation where) { return CheckedSubtract(x, y, where); }
float Multiply(float x, float y, forms::SourceLocation where) { return CheckedMultiply(x, y, where); }
float Divide(float x, float y, forms::SourceLocation where) { return CheckedDivide(x, y, where); }
float SquareRoot(float x, forms::SourceLocation where) { return CheckedSquareRoot(x, where); }
float Floor(float x, forms::SourceLocation where) { return CheckedFloor(x, where); }

float CelsiusToFahrenheit(float x, forms::SourceLocation where) {
  float r = CheckedMultiply(x, kNine, where);
  r = CheckedAdd(r, kThreeSixty, where);
  r = CheckedDivide(r, kFive, where);
  return CheckedSubtract(r, kForty, where);
}

float FahrenheitToCelsius(float x, forms::SourceLocation where) {
  float r = CheckedMultiply(x, kFive, where);
  r = CheckedAdd(r, kTwoHundred, where);
  r = CheckedDivide(r, kNine, where);
  return CheckedSubtract(r, kForty, where);
}

float MphToKph(float x, forms::SourceLocation where) { return CheckedMultiply(x, kKphPerMph, where); }

float KphToMph(float x, forms::SourceLocation where) { return CheckedDivide(x, kKphPerMph, where); }

namespace {

// The index's chain, each step rounded as the checked operations do it, in
// the same order. Past the square root (whose operand is checked first, as
// the checked root does) every operand is a constant, the temperature or an
// earlier step, and a step that overflows leaves every later step infinite
// or NaN: none of the chain's operations brings it back to a finite value.
// So the last step alone is checked, with the error and the place that the
// first overflowing step would have raised. The index is reckoned at every
// value key.
inline void ChillChain(float v, float t, ChillSteps& st, forms::SourceLocation where) {
  st.s = CheckedSquareRoot(v, where);
  st.a = st.s * kSqrtSpeedFactor;
  st.b = v * kSpeedFactor;
  st.k = st.a - st.b;
  st.d = kTempBase - t;
  st.k2 = st.k + kIndexOffset;
  st.p = st.d * st.k2;
  st.w = Checked(kIndexBase - st.p, where);
  st.result = std::floor(st.w);
}

}  // namespace

ChillSteps ChillIndexSteps(float speed_mph, float temp_f, forms::SourceLocation where) {
  ChillSteps st;
  ChillChain(speed_mph, temp_f, st, where);
  return st;
}

float ChillIndex(float speed_mph, float temp_f, forms::SourceLocation where) {
  ChillSteps st;
  ChillChain(speed_mph, temp_f, st, where);
  return st.result;
}

std::int16_t RoundToInteger(float x, forms::SourceLocation where) {
  RequireFinite(x, where);
  // Below 2^23 in magnitude x - floor(x) is exact, so the halfway test is
  // exact too; from 2^23 on every float is already an integer.
  float r = std::floor(x);
  const float fraction = x - r;
  if (fraction > 0.5f || (fraction == 0.5f && std::fmod(r, 2.0f) != 0.0f)) r += 1.0f;
  if (r < -32768.0f || r > 32767.0f) forms::RaiseError(forms::kErrOverflow, where);
  return static_cast<std::int16_t>(r);
}

}  // namespace calc
