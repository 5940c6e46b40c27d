// Number formats: 4-byte old-style binary reals, exact number text,
// parsing, and rounding to 16-bit integers.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "services/text/text.h"

namespace vaq {

// Decodes 4 bytes (mantissa low, mid, sign+high, biased exponent) into the
// exact value. A text shorter than 4 bytes raises error 5.
double DecodeSingle(std::string_view four_bytes);
double DecodeSingle(const std::uint8_t* bytes);

// Encodes a value into the 4 bytes (round to nearest 24-bit significand, ties
// to even; zero for magnitudes below the smallest). For building fixtures.
std::array<std::uint8_t, 4> EncodeSingle(double value);

// Number text of a 16-bit integer: sign position (blank or "-"), then digits.
Text NumberText(int value);
// Writes the same text as NumberText(int) into out, which must hold at least
// 16 bytes; returns the length of the text. No allocation: for hot paths.
std::size_t NumberTextTo(char* out, int value);
// Number text of a single-precision value (one that DecodeSingle can return).
Text NumberText(double single_value);
// Writes the same text as NumberText(double) into out, which must hold at
// least 16 bytes (bytes past the text may be overwritten); returns the length
// of the text. No allocation: for hot paths.
std::size_t NumberTextTo(char* out, double single_value);

// The value of the number at the start of the text; 0 when there is none.
double ParseNumber(std::string_view text);

// Round half away from zero to a 16-bit integer; error 6 outside the range.
int RoundToInteger(double value);

}  // namespace vaq
