// Number text of integers and of 4-byte reals.
//
// A real's text is computed exactly with integer arithmetic: the 24-bit
// significand S times a power of ten, scaled to an integer N of 8 or 9 digits
// (rounded to nearest, ties to even), then N rounded to 7 digits by its first
// dropped digit alone. The scale is the exact power of ten for every exponent
// byte from 1 to 255; we do not reproduce the shortened power of ten that the
// old runtime used outside 2^-9 .. 2^28 (it made a seventh digit one lower in
// rare cases).
#include <array>
#include <bit>
#include <cstring>

#include "services/numbers/numbers.h"
#include "services/numbers/single_parts.h"

namespace vaq {
namespace {

__extension__ typedef unsigned __int128 Uint128;

using numbers_detail::SplitSingle;

// The smallest k with 10^k >= 2^p; floor(p * log10(2)) is (p * 78913) >> 18
// for |p| well beyond the 153 needed here.
constexpr int DecimalScaleFor(int p) {
  if (p > 0) return ((p * 78913) >> 18) + 1;
  return -((-p * 78913) >> 18);
}

// k for each exponent byte e: the smallest k with 10^k >= 2^(153 - e).
constexpr std::array<signed char, 256> kDecimalScale = [] {
  std::array<signed char, 256> table{};
  for (int e = 0; e < 256; ++e) table[e] = static_cast<signed char>(DecimalScaleFor(153 - e));
  return table;
}();

constexpr std::array<Uint128, 47> kPowersOfFive = [] {
  std::array<Uint128, 47> table{};
  table[0] = 1;
  for (std::size_t i = 1; i < table.size(); ++i) table[i] = table[i - 1] * 5;
  return table;
}();

constexpr std::array<std::uint32_t, 10> kPowersOfTen = {
    1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

template <typename Unsigned>
Unsigned ShiftRoundingToEven(Unsigned value, int shift) {
  const Unsigned quotient = value >> shift;
  const Unsigned rest = value & ((Unsigned{1} << shift) - 1);
  const Unsigned half = Unsigned{1} << (shift - 1);
  return quotient + ((rest > half || (rest == half && (quotient & 1) != 0)) ? 1 : 0);
}

// The rare wide cases, kept out of line so that the common path stays lean.
[[gnu::noinline]] std::uint32_t ScaleWide(std::uint32_t s, int k, int shift) {
  if (k <= 44) {  // 5^44 < 2^103: fits 128 bits
    return static_cast<std::uint32_t>(ShiftRoundingToEven(Uint128{s} * kPowersOfFive[k], shift));
  }
  // Exponent bytes below 7: S * 5^k needs up to 131 bits. Hold it as
  // top * 2^64 + low; the shift is above 64 here.
  const Uint128 power = kPowersOfFive[k];
  const Uint128 low_product = Uint128{s} * static_cast<std::uint64_t>(power);
  const Uint128 top = Uint128{s} * static_cast<std::uint64_t>(power >> 64) + (low_product >> 64);
  const auto low = static_cast<std::uint64_t>(low_product);
  const int top_shift = shift - 64;
  const Uint128 quotient = top >> top_shift;
  const Uint128 rest = top & ((Uint128{1} << top_shift) - 1);
  const Uint128 half = Uint128{1} << (top_shift - 1);
  const bool up = rest > half || (rest == half && (low != 0 || (quotient & 1) != 0));
  return static_cast<std::uint32_t>(quotient) + (up ? 1u : 0u);
}

[[gnu::noinline]] std::uint32_t DivideWide(std::uint32_t s, int binary, int j) {
  const Uint128 numerator = Uint128{s} << binary;
  const Uint128 divisor = kPowersOfFive[j];
  const Uint128 quotient = numerator / divisor;
  const Uint128 rest = numerator - quotient * divisor;
  return static_cast<std::uint32_t>(quotient + (2 * rest > divisor ? 1 : 0));
}

// N = S * 2^(e - 152) * 10^k rounded to nearest, ties to even. N lies in
// [2^24, 10 * 2^25), so it fits 32 bits; the work below picks the narrowest
// integer type that holds the exact product.
std::uint32_t ScaleToInteger(std::uint32_t s, int e, int k) {
  if (k >= 0) {
    // S * 5^k * 2^(e - 152 + k).
    const int binary = e - 152 + k;
    if (binary >= 0) {
      return static_cast<std::uint32_t>(
          (std::uint64_t{s} * static_cast<std::uint64_t>(kPowersOfFive[k])) << binary);
    }
    const int shift = -binary;
    if (k <= 17) {  // 5^17 < 2^40: the product fits 64 bits (then shift < 56)
      const std::uint64_t product = std::uint64_t{s} * static_cast<std::uint64_t>(kPowersOfFive[k]);
      return static_cast<std::uint32_t>(ShiftRoundingToEven(product, shift));
    }
    return ScaleWide(s, k, shift);
  }
  // S * 2^(e - 152 - j) / 5^j with j = -k; 5^j is odd, so there are no ties.
  const int j = -k;
  const int binary = e - 152 - j;
  if (binary <= 40 && j <= 27) {
    const std::uint64_t numerator = std::uint64_t{s} << binary;
    const auto divisor = static_cast<std::uint64_t>(kPowersOfFive[j]);
    const std::uint64_t quotient = numerator / divisor;
    const std::uint64_t rest = numerator - quotient * divisor;
    return static_cast<std::uint32_t>(quotient + (2 * rest > divisor ? 1 : 0));
  }
  return DivideWide(s, binary, j);
}

// Writes exactly count digits of value (value < 10^count), with leading zeros.
inline void WriteDigits(char* out, std::uint32_t value, int count) {
  while (count >= 2) {
    const std::uint32_t rest = value % 100;
    value /= 100;
    count -= 2;
    std::memcpy(out + count, kDigitPairs + 2 * rest, 2);
  }
  if (count == 1) out[0] = static_cast<char>('0' + value);
}

// The 7 digits of value (value < 10^7, leading zeros kept) as characters
// packed into a word, the first digit in the lowest byte. Texts are put
// together from words in registers and stored 8 bytes at a time, so no load
// has to wait for several narrower stores.
static_assert(std::endian::native == std::endian::little, "digits are packed little-endian");

inline std::uint64_t DigitPair(std::uint32_t value) {
  std::uint16_t pair;
  std::memcpy(&pair, kDigitPairs + 2 * value, 2);
  return pair;
}

inline std::uint64_t PackSevenDigits(std::uint32_t value) {
  const std::uint32_t high = value / 10000;  // 0 .. 999
  const std::uint32_t low = value % 10000;
  return (std::uint64_t{'0' + high / 100}) | (DigitPair(high % 100) << 8) |
         (DigitPair(low / 100) << 24) | (DigitPair(low % 100) << 40);
}

inline void Store8(char* out, std::uint64_t word) { std::memcpy(out, &word, 8); }
inline void Store4(char* out, std::uint32_t word) { std::memcpy(out, &word, 4); }

constexpr std::uint64_t kEightZeros = 0x3030303030303030;

inline int DigitCount(std::uint32_t value) {
  int count = 1;
  while (count < 10 && value >= kPowersOfTen[count]) ++count;
  return count;
}

// The number of digits of a value below 10^7, without branches.
inline int DigitCountBelowTenMillion(std::uint32_t value) {
  return 1 + (value >= 10) + (value >= 100) + (value >= 1000) + (value >= 10000) +
         (value >= 100000) + (value >= 1000000);
}

// Lays out the first count digits packed in digits (the last of them of
// exponent x) after the sign position already in out[0]; returns the length
// of the whole text. out holds 16 bytes; those past the text are scratch.
std::size_t LayOut(char* out, std::uint64_t digits, int count, int x) {
  if (x >= -7 && count + x <= 7) {
    if (x >= 0) {  // digits, then x zeros
      Store8(out + 1, digits);
      Store8(out + 1 + count, kEightZeros);
      return static_cast<std::size_t>(1 + count + x);
    }
    if (x > -count) {              // digits with the point among them
      const int left = count + x;  // 1 .. 6
      Store8(out + 1, digits);
      out[1 + left] = '.';
      Store8(out + 2 + left, digits >> (8 * left));
      return static_cast<std::size_t>(2 + count);
    }
    const int zeros = -(count + x);  // the point, zeros, then the digits
    out[1] = '.';
    Store8(out + 2, kEightZeros);
    Store8(out + 2 + zeros, digits);
    return static_cast<std::size_t>(2 + zeros + count);
  }
  int exponent = x + count - 1;
  const char exponent_sign = exponent < 0 ? '-' : '+';
  if (exponent < 0) exponent = -exponent;
  // The first digit, then "." and the others, then "E", sign, two digits.
  const auto tail =
      static_cast<std::uint32_t>('E' | (static_cast<std::uint32_t>(exponent_sign) << 8) |
                                 (DigitPair(static_cast<std::uint32_t>(exponent)) << 16));
  out[1] = static_cast<char>(digits & 0xFF);
  if (count == 1) {
    Store4(out + 2, tail);
    return 6;
  }
  out[2] = '.';
  Store8(out + 3, digits >> 8);
  Store4(out + 2 + count, tail);
  return static_cast<std::size_t>(6 + count);
}

}  // namespace

std::size_t NumberTextTo(char* out, int value) {
  out[0] = value < 0 ? '-' : ' ';
  // Magnitude as unsigned so that the most negative int has one too.
  const std::uint32_t magnitude =
      value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
  const int count = DigitCount(magnitude);
  WriteDigits(out + 1, magnitude, count);
  return static_cast<std::size_t>(1 + count);
}

Text NumberText(int value) {
  char buffer[16];
  return Text(buffer, NumberTextTo(buffer, value));
}

// A value that is not an exact single (one not returned by DecodeSingle, such
// as a parsed number) is first rounded to the nearest single, ties to even,
// with the range rules of EncodeSingle.
std::size_t NumberTextTo(char* out, double single_value) {
  const auto parts = SplitSingle(single_value);
  out[0] = parts.negative ? '-' : ' ';
  if (parts.exponent == 0) {
    out[1] = '0';
    return 2;
  }
  const std::uint32_t s = parts.significand;
  const int e = parts.exponent;

  // Whole numbers 1 .. 9999999: every digit of N past the value's own is a
  // zero, so the text is the number's digits.
  if (e >= 129 && e <= 152) {
    const int fraction_bits = 152 - e;
    if ((s & ((1u << fraction_bits) - 1)) == 0) {
      const std::uint32_t whole = s >> fraction_bits;
      if (whole < 10000000) {
        const int count = DigitCountBelowTenMillion(whole);
        Store8(out + 1, PackSevenDigits(whole) >> (8 * (7 - count)));
        return static_cast<std::size_t>(1 + count);
      }
    }
  }

  const int k = kDecimalScale[e];
  const std::uint32_t n = ScaleToInteger(s, e, k);
  // Keep 7 digits; round by the first dropped digit alone.
  const bool nine_digits = n >= 100000000;
  const std::uint32_t kept_and_dropped = nine_digits ? n / 10 : n;
  std::uint32_t digits = kept_and_dropped / 10;
  digits += kept_and_dropped % 10 >= 5 ? 1 : 0;
  int x = -k + (nine_digits ? 2 : 1);
  if (digits == 10000000) {
    digits = 1000000;
    ++x;
  }
  // digits now has exactly 7 digits (the first nonzero); drop trailing zeros:
  // the last digit kept is the highest byte that is not '0'.
  const std::uint64_t packed = PackSevenDigits(digits);
  const std::uint64_t nonzero = (packed ^ kEightZeros) & 0x00FFFFFFFFFFFFFF;
  const int count = (63 - std::countl_zero(nonzero)) / 8 + 1;
  return LayOut(out, packed, count, x + (7 - count));
}

Text NumberText(double single_value) {
  char buffer[16];
  return Text(buffer, NumberTextTo(buffer, single_value));
}

}  // namespace vaq
