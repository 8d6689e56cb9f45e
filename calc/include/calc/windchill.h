// SPDX-License-Identifier: MIT
// The wind chill arithmetic: the unit conversions, the index and the
// rounding of a result to a 16-bit integer.
//
// Every quantity is a binary32 value, and every operation is rounded to
// binary32 before the next one uses it: each function below is written as a
// chain of single float operations in a fixed order, so that its last bits
// do not depend on how the compiler would have grouped a formula.
//
// All functions are pure. They raise the run time's errors through
// forms::RaiseError at `where`, which defaults to the caller's statement:
//   6 "Overflow"              a result (or an operand) that is not finite, or
//                             a rounded integer outside -32768..32767;
//   11 "Division by zero"     a division by zero;
//   5 "Illegal function call" the square root of a negative number.
// Within the scroll bars' ranges none of them can happen.
#pragma once

#include <cstdint>

#include "forms/error.h"

namespace calc {

// Single binary32 operations that check what they are given and what they
// give back. The functions below are built from these alone.
float Add(float x, float y, forms::SourceLocation where = forms::SourceLocation::current());
float Subtract(float x, float y, forms::SourceLocation where = forms::SourceLocation::current());
float Multiply(float x, float y, forms::SourceLocation where = forms::SourceLocation::current());
float Divide(float x, float y, forms::SourceLocation where = forms::SourceLocation::current());
// Correctly rounded square root.
float SquareRoot(float x, forms::SourceLocation where = forms::SourceLocation::current());
// The largest integral value not above x (-0.5 gives -1).
float Floor(float x, forms::SourceLocation where = forms::SourceLocation::current());

// Temperatures: (x * 9 + 360) / 5 - 40 and (x * 5 + 200) / 9 - 40.
float CelsiusToFahrenheit(float x, forms::SourceLocation where = forms::SourceLocation::current());
float FahrenheitToCelsius(float x, forms::SourceLocation where = forms::SourceLocation::current());

// Speeds: x * 1.609344 and x / 1.609344 (a true division, not a
// multiplication by the reciprocal).
float MphToKph(float x, forms::SourceLocation where = forms::SourceLocation::current());
float KphToMph(float x, forms::SourceLocation where = forms::SourceLocation::current());

// Every intermediate of the index, in the order it is computed, for wind
// speed v in miles per hour and air temperature t in degrees Fahrenheit.
struct ChillSteps {
  float s = 0;       // square root of v
  float a = 0;       // s * 0.303439
  float b = 0;       // v * 0.0202886
  float k = 0;       // a - b
  float d = 0;       // 91.4 - t
  float k2 = 0;      // k + 0.474266
  float p = 0;       // d * k2
  float w = 0;       // 91.9 - p
  float result = 0;  // floor(w)
};
ChillSteps ChillIndexSteps(float speed_mph, float temp_f,
                           forms::SourceLocation where = forms::SourceLocation::current());

// The wind chill index in degrees Fahrenheit; always an integral value.
float ChillIndex(float speed_mph, float temp_f, forms::SourceLocation where = forms::SourceLocation::current());

// The nearest integer, halves to the even one.
std::int16_t RoundToInteger(float x, forms::SourceLocation where = forms::SourceLocation::current());

}  // namespace calc
