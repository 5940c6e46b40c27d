// Internal: a double taken apart as a 4-byte binary real (sign, 24-bit
// significand, biased exponent byte), rounded to the nearest such value.
#pragma once

#include <cstdint>
#include <cstring>

namespace vaq::numbers_detail {

// The bits of one value as another type of the same size (std::bit_cast,
// which emscripten's standard library lacks).
template <class To, class From>
inline To BitCast(const From& from) {
  static_assert(sizeof(To) == sizeof(From));
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

struct SingleParts {
  bool negative = false;
  std::uint32_t significand = 0;  // 2^23 .. 2^24-1; 0 for zero
  int exponent = 0;               // biased exponent byte 1..255; 0 for zero
};

inline constexpr std::uint32_t kHiddenBit = 1u << 23;
inline constexpr std::uint32_t kLargestSignificand = (1u << 24) - 1;

// The value is significand * 2^(exponent - 152). A double that is not an exact
// single is rounded to the nearest 24-bit significand, ties to even.
// Magnitudes below 2^-128 (after rounding) become zero; magnitudes from 2^127
// up, and infinities, become the largest value of that sign; NaN becomes zero.
// Zero carries no sign.
inline SingleParts SplitSingle(double value) {
  const auto bits = BitCast<std::uint64_t>(value);
  const bool negative = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7FF);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7FF) {
    if (fraction != 0) return {};
    return {negative, kLargestSignificand, 255};
  }
  if (biased == 0) return {};  // zero, or a subnormal far below 2^-128
  const std::uint64_t wide = (std::uint64_t{1} << 52) | fraction;
  auto significand = static_cast<std::uint32_t>(wide >> 29);
  const std::uint64_t rest = wide & ((std::uint64_t{1} << 29) - 1);
  constexpr std::uint64_t kHalf = std::uint64_t{1} << 28;
  if (rest > kHalf || (rest == kHalf && (significand & 1) != 0)) ++significand;
  // double: wide * 2^(biased - 1075); here: significand * 2^(exponent - 152).
  int exponent = biased - 894;
  if (significand == (1u << 24)) {
    significand = kHiddenBit;
    ++exponent;
  }
  if (exponent < 1) return {};
  if (exponent > 255) return {negative, kLargestSignificand, 255};
  return {negative, significand, exponent};
}

// The exact double of significand * 2^(exponent - 152), built bit by bit.
inline double JoinSingle(bool negative, std::uint32_t significand, int exponent) {
  if (exponent == 0) return 0.0;
  const std::uint64_t bits = (std::uint64_t{negative} << 63) |
                             (static_cast<std::uint64_t>(exponent + 894) << 52) |
                             (static_cast<std::uint64_t>(significand & (kHiddenBit - 1)) << 29);
  return BitCast<double>(bits);
}

}  // namespace vaq::numbers_detail
