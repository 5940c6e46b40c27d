/*
 * Checks the conversions between four-byte singles, doubles, integers and number text. The text is
 * compared both with fixed tables and with a slow reference that works on decimal digit strings,
 * so it shares no floating-point rounding with the code under test. Most text tests take a value
 * through EncodeSingle and DecodeSingle, then compare NumberText of the result with
 * ReferenceNumberText of the same bytes. The random tests use fixed seeds, so a failure can be
 * repeated. Parsing and rounding to integers are checked at the end by tables of their own.
 */
#include "services/numbers/numbers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "services/errors/errors.h"

namespace vaq {
namespace {

using Bytes = std::array<std::uint8_t, 4>;

// Packs a 24-bit significand low byte first, then the exponent. Bit 23 must be set in the
// significand: it is not stored, and its place holds the sign. For example (true, 0xC00000, 128)
// gives 00 00 C0 80, which is -0.75.
Bytes MakeBytes(bool negative, std::uint32_t significand, int exponent) {
  return {static_cast<std::uint8_t>(significand & 0xFF),
          static_cast<std::uint8_t>((significand >> 8) & 0xFF),
          static_cast<std::uint8_t>(((significand >> 16) & 0x7F) | (negative ? 0x80 : 0)),
          static_cast<std::uint8_t>(exponent)};
}

// ---------------------------------------------------------------------------
// Reference number text, computed on decimal digit strings: the exact value
// as a decimal, the scale found by counting the digits of a power of two, and
// both roundings done on the digit strings.

// Decimal digits, most significant first, no leading zeros ("0" for zero).
using Decimal = std::string;

// Long multiplication from the last digit: "25" times 5 writes 5 and carries 2, then writes 2 and
// carries 1, giving "125". The product of a digit and m plus the carry must fit in 64 bits, which
// holds for the factors used here: 2, 5 and 24-bit significands.
Decimal Multiply(const Decimal& a, std::uint64_t m) {
  std::string out(a.size() + 20, '0');
  std::uint64_t carry = 0;
  std::size_t pos = out.size();
  for (std::size_t i = a.size(); i-- > 0;) {
    const std::uint64_t v = static_cast<std::uint64_t>(a[i] - '0') * m + carry;
    out[--pos] = static_cast<char>('0' + v % 10);
    carry = v / 10;
  }
  // The multiplier may have many digits, so the last carry may too; the 20 extra places hold any
  // 64-bit carry.
  while (carry > 0) {
    out[--pos] = static_cast<char>('0' + carry % 10);
    carry /= 10;
  }
  // For a zero product no other digit is found, the whole string is erased, and the next line
  // returns "0".
  out.erase(0, out.find_first_not_of('0'));
  return out.empty() ? "0" : out;
}

Decimal Power(std::uint64_t base, int exponent) {
  Decimal d = "1";
  for (int i = 0; i < exponent; ++i) d = Multiply(d, base);
  return d;
}

// Adds one to a digit string (which may grow by a digit).
Decimal Increment(Decimal d) {
  // Trailing nines turn to zeros until a digit can take the carry: "1299" becomes "1300". If all
  // were nines, a new leading 1 is needed, as from "999" to "1000".
  std::size_t i = d.size();
  while (i > 0 && d[i - 1] == '9') d[--i] = '0';
  if (i == 0) return "1" + d;
  ++d[i - 1];
  return d;
}

// The exact value of significand * 2^(e - 152) is digits * 10^-fraction.
struct ExactDecimal {
  Decimal digits;
  int fraction;
};

// 2^max(0, e-152) * 5^max(0, 152-e), cached per exponent byte.
const Decimal& ExponentFactor(int e) {
  // An empty string marks a power not yet computed. The vector keeps its 256 elements, so the
  // returned references stay valid.
  static std::vector<Decimal> cache(256);
  if (cache[e].empty()) cache[e] = e >= 152 ? Power(2, e - 152) : Power(5, 152 - e);
  return cache[e];
}

// A negative power of two is written as a power of five over a power of ten, since 2^-n = 5^n /
// 10^n. For 1.0 (0x800000, exponent 129) the digits are 2^23 * 5^23 = 10^23 with fraction 23.
ExactDecimal ExactValue(std::uint32_t significand, int e) {
  return {Multiply(ExponentFactor(e), significand), e >= 152 ? 0 : 152 - e};
}

// The smallest k with 10^k >= 2^p: 2^p has d digits, and is a power of ten
// only for p = 0.
int ReferenceScale(int p) {
  // For positive p the answer is the digit count d, as 10^d is the first power of ten above 2^p.
  // For negative p the power is inverted: p = -4 gives 16, two digits, so k = -1, and indeed 0.1
  // >= 0.0625 while 0.01 is less.
  const int d = static_cast<int>(Power(2, p < 0 ? -p : p).size());
  return p > 0 ? d : -(d - 1);
}

// Scales the value to an integer N of 8 or 9 digits, rounds N to 7 digits, strips trailing zeros
// and then picks plain or exponent layout. The two roundings are separate on purpose, because the
// expected texts depend on both.
std::string ReferenceNumberText(bool negative, std::uint32_t significand, int e) {
  const std::string sign = negative ? "-" : " ";
  // Exponent byte zero means zero whatever the other bits hold, so a set sign bit gives no minus.
  if (e == 0) return " 0";
  const ExactDecimal exact = ExactValue(significand, e);
  // The value is at least 2^(e-129), so this scale makes N at least 2^24 and less than 10 * 2^25.
  // That is why N has 8 or 9 digits. For 1.0, k is 8 and N is 100000000.
  const int k = ReferenceScale(153 - e);
  // N = exact * 10^k, rounded to nearest, ties to even.
  Decimal n;
  const int point_shift = k - exact.fraction;  // digits * 10^point_shift
  if (point_shift >= 0) {
    n = exact.digits + std::string(static_cast<std::size_t>(point_shift), '0');
  } else {
    const std::size_t drop = static_cast<std::size_t>(-point_shift);
    Decimal padded = exact.digits;
    if (padded.size() < drop + 1) padded.insert(0, drop + 1 - padded.size(), '0');
    n = padded.substr(0, padded.size() - drop);
    const std::string rest = padded.substr(padded.size() - drop);
    // A tie is a 5 followed by nothing but zeros. Dropping one digit, "125" stays at 12 and "135"
    // goes to 14.
    const bool tie = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
    const bool above = rest[0] > '5' || (rest[0] == '5' && !tie);
    const bool odd = ((n.back() - '0') & 1) != 0;
    if (above || (tie && odd)) n = Increment(n);
    n.erase(0, std::min(n.find_first_not_of('0'), n.size() - 1));
  }
  EXPECT_TRUE(n.size() == 8 || n.size() == 9) << n;
  // x is the power of ten of the last digit kept. For 3820.1884765625, k is 4 and N is 38201885,
  // so x = -4 + 1 = -3.
  int x = -k + static_cast<int>(n.size() - 7);
  Decimal digits = n.substr(0, 7);
  // The second rounding looks at the eighth digit alone and rounds 5 up. So 38201885 becomes
  // 3820189 and the text 3820.189, though the exact value is nearer to 3820.188.
  if (n[7] >= '5') digits = Increment(digits);
  // Rounding up 9999999 gives eight digits, the last a zero; dropping it and raising x leaves the
  // value unchanged.
  if (digits.size() == 8) {
    digits.pop_back();
    ++x;
  }
  // Trailing zeros move into x: 150 arrives as 1500000 with x = -4 and leaves as 15 with x = 1.
  // The layout below relies on this shortest form.
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
    ++x;
  }
  const int count = static_cast<int>(digits.size());
  std::string rest;
  // Plain layout needs at most 7 places after the point and at most 7 digits before it. So
  // 0.0000012 (12, x = -7) is plain, but 0.00000012 (x = -8) becomes 1.2E-07, and 10000000 becomes
  // 1E+07.
  if (x >= -7 && count + x <= 7) {
    if (x >= 0) {
      rest = digits + std::string(static_cast<std::size_t>(x), '0');
    } else if (x > -count) {
      // The point falls inside the digits: 12345 with x = -1 is split after four, giving 1234.5.
      rest = digits.substr(0, static_cast<std::size_t>(count + x)) + "." +
             digits.substr(static_cast<std::size_t>(count + x));
    } else {
      // No digit stands before the point, not even a zero: 1 with x = -3 gives .001.
      rest = "." + std::string(static_cast<std::size_t>(-(count + x)), '0') + digits;
    }
  } else {
    rest = digits.substr(0, 1);
    if (count > 1) rest += "." + digits.substr(1);
    const int exponent = x + count - 1;
    const int magnitude = exponent < 0 ? -exponent : exponent;
    // Two exponent digits are enough, as singles run from about 2.9E-39 to 1.7E+38.
    rest += std::string("E") + (exponent < 0 ? "-" : "+") +
            static_cast<char>('0' + magnitude / 10) + static_cast<char>('0' + magnitude % 10);
  }
  return sign + rest;
}

// Undoes MakeBytes: the top bit of the third byte is taken as the sign, and the unstored bit 23 is
// put back in its place.
std::string ReferenceNumberText(const Bytes& b) {
  return ReferenceNumberText(
      (b[2] & 0x80) != 0,
      0x800000u | (std::uint32_t{b[2] & 0x7Fu} << 16) | (std::uint32_t{b[1]} << 8) | b[0], b[3]);
}

// The reference itself on values whose text is known.
TEST(ReferenceNumberText, AgreesWithKnownTexts) {
  EXPECT_EQ(ReferenceNumberText(false, 0x800000, 129), " 1");
  EXPECT_EQ(ReferenceNumberText(true, 0xC00000, 128), "-.75");
  EXPECT_EQ(ReferenceNumberText(false, 0xCCCCCD, 125), " .1");
  EXPECT_EQ(ReferenceNumberText(false, 0x800000, 153), " 1.677722E+07");
  EXPECT_EQ(ReferenceScale(1), 1);
  EXPECT_EQ(ReferenceScale(0), 0);
  EXPECT_EQ(ReferenceScale(-3), 0);
  EXPECT_EQ(ReferenceScale(-4), -1);
  EXPECT_EQ(ReferenceScale(152), 46);
}

std::string Hex(const Bytes& b) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X %02X", b[0], b[1], b[2], b[3]);
  return text;
}

// ---------------------------------------------------------------------------

struct ByteCase {
  Bytes bytes;
  double value;
};

const ByteCase kByteTable[] = {
    {{0x00, 0x00, 0x00, 0x81}, 1.0},   {{0x00, 0x00, 0x00, 0x82}, 2.0},
    {{0x00, 0x00, 0x00, 0x80}, 0.5},   {{0x00, 0x00, 0x80, 0x81}, -1.0},
    {{0x00, 0x00, 0x20, 0x84}, 10.0},  {{0x00, 0x00, 0x48, 0x87}, 100.0},
    {{0x00, 0x00, 0x16, 0x88}, 150.0}, {{0xCD, 0xCC, 0x4C, 0x7D}, 0.100000001490116119384765625},
};

TEST(DecodeSingle, ByteTable) {
  for (const auto& [bytes, value] : kByteTable) {
    EXPECT_EQ(DecodeSingle(bytes.data()), value) << Hex(bytes);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(DecodeSingle(std::string_view(text)), value) << Hex(bytes);
  }
}

TEST(DecodeSingle, ExponentByteZeroIsZeroWhateverTheRest) {
  for (const Bytes& b :
       {Bytes{0, 0, 0, 0}, Bytes{0x12, 0x34, 0x56, 0}, Bytes{0xFF, 0xFF, 0xFF, 0}}) {
    const double v = DecodeSingle(b.data());
    EXPECT_EQ(v, 0.0) << Hex(b);
    // Negative zero compares equal to 0.0, so the sign has to be tested separately.
    EXPECT_FALSE(std::signbit(v)) << Hex(b);
    EXPECT_EQ(NumberText(v), " 0");
  }
}

TEST(DecodeSingle, RangeEnds) {
  // The smallest significand, 2^23, with exponent byte 1 gives 2^23 * 2^-151 = 2^-128. The
  // largest, 2^24 - 1, with byte 255 gives 2^127 - 2^103.
  EXPECT_EQ(DecodeSingle(Bytes{0, 0, 0, 1}.data()), std::ldexp(1.0, -128));
  EXPECT_EQ(DecodeSingle(Bytes{0xFF, 0xFF, 0x7F, 0xFF}.data()),
            std::ldexp(1.0, 127) - std::ldexp(1.0, 103));
  EXPECT_EQ(DecodeSingle(Bytes{0xFF, 0xFF, 0xFF, 0xFF}.data()),
            -(std::ldexp(1.0, 127) - std::ldexp(1.0, 103)));
  EXPECT_EQ(DecodeSingle(Bytes{0x01, 0x00, 0x00, 0x81}.data()), 1.0 + std::ldexp(1.0, -23));
}

TEST(DecodeSingle, ShortTextRaisesError5) {
  for (const std::string_view text : {"", "\x01", "\x00\x00\x81"}) {
    try {
      DecodeSingle(text);
      ADD_FAILURE() << "no error for " << text.size() << " bytes";
    } catch (const NumberedError& e) {
      EXPECT_EQ(e.Number(), 5);
    }
  }
}

TEST(EncodeSingle, ByteTable) {
  for (const auto& [bytes, value] : kByteTable) EXPECT_EQ(EncodeSingle(value), bytes) << value;
  EXPECT_EQ(EncodeSingle(0.1), (Bytes{0xCD, 0xCC, 0x4C, 0x7D}));
  EXPECT_EQ(EncodeSingle(0.0), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(EncodeSingle(-0.0), (Bytes{0, 0, 0, 0}));
}

TEST(EncodeSingle, RoundsToNearestTiesToEven) {
  const double ulp = std::ldexp(1.0, -23);  // of values in [1, 2)
  const struct {
    double value;
    double expected;
  } cases[] = {
      {1.0 + ulp / 2, 1.0},                      // tie, even below
      {1.0 + 3 * ulp / 2, 1.0 + 2 * ulp},        // tie, even above
      {1.0 + ulp / 2 + ulp / 1024, 1.0 + ulp},   // just above the tie
      {2.0 - ulp / 4, 2.0},                      // carries into the exponent
      {-(1.0 + 3 * ulp / 2), -(1.0 + 2 * ulp)},  // the same for negatives
  };
  // Comparing decoded values instead of bytes lets the table state its results in units of the
  // last place.
  for (const auto& c : cases) EXPECT_EQ(DecodeSingle(EncodeSingle(c.value).data()), c.expected);
}

TEST(EncodeSingle, OutOfRangeMagnitudes) {
  const Bytes largest{0xFF, 0xFF, 0x7F, 0xFF};
  const Bytes most_negative{0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(EncodeSingle(std::ldexp(1.0, -128)), (Bytes{0, 0, 0, 1}));
  EXPECT_EQ(EncodeSingle(std::ldexp(1.0, -129)), (Bytes{0, 0, 0, 0}));
  // This lies below the smallest single by less than half a unit, so the rounding to 24 bits must
  // come before the test for underflow.
  EXPECT_EQ(EncodeSingle(std::ldexp(1.0, -128) * (1 - std::ldexp(1.0, -30))),
            (Bytes{0, 0, 0, 1}));  // rounds up into range
  EXPECT_EQ(EncodeSingle(1e-300), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(EncodeSingle(std::numeric_limits<double>::denorm_min()), (Bytes{0, 0, 0, 0}));
  // Too large magnitudes, infinities included, become the largest single of their sign rather than
  // an error.
  EXPECT_EQ(EncodeSingle(std::ldexp(1.0, 127)), largest);
  EXPECT_EQ(EncodeSingle(1e300), largest);
  EXPECT_EQ(EncodeSingle(-1e300), most_negative);
  EXPECT_EQ(EncodeSingle(std::numeric_limits<double>::infinity()), largest);
  EXPECT_EQ(EncodeSingle(-std::numeric_limits<double>::infinity()), most_negative);
  EXPECT_EQ(EncodeSingle(std::numeric_limits<double>::quiet_NaN()), (Bytes{0, 0, 0, 0}));
}

// Where IEEE singles are normal, their round-to-nearest-even conversion is an
// independent check of the encoder's rounding.
TEST(EncodeSingle, MatchesIeeeSingleRounding) {
  std::mt19937_64 random(20240601);
  // With fractions from 0.5 up to 1, magnitudes run from 2^-126 to 2^126, where an IEEE single is
  // normal and neither format overflows.
  std::uniform_int_distribution<int> exponent(-125, 126);
  std::uniform_real_distribution<double> fraction(0.5, 1.0);
  for (int i = 0; i < 20000; ++i) {
    double d = std::ldexp(fraction(random), exponent(random));
    if (i % 2) d = -d;
    const double single = static_cast<double>(static_cast<float>(d));
    ASSERT_EQ(DecodeSingle(EncodeSingle(d).data()), single) << d;
  }
}

TEST(NumberText, Integers) {
  const std::pair<int, const char*> cases[] = {
      {0, " 0"},     {61, " 61"},        {-1, "-1"},
      {5, " 5"},     {-32768, "-32768"}, {32767, " 32767"},
      {100, " 100"}, {-10, "-10"},       {std::numeric_limits<int>::min(), "-2147483648"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(NumberText(value), text) << value;
}

struct TextCase {
  double value;
  const char* text;
};

// The value is first made a single with EncodeSingle (as a data file holds it).
const TextCase kTextTable[] = {
    {0, " 0"},
    {1, " 1"},
    {-1, "-1"},
    {0.5, " .5"},
    {-0.75, "-.75"},
    {0.1, " .1"},
    {1.0 / 3, " .3333333"},
    {2.0 / 3, " .6666667"},
    {12.5, " 12.5"},
    {-3.5, "-3.5"},
    {150, " 150"},
    {123.45, " 123.45"},
    {9999999, " 9999999"},
    {10000000, " 1E+07"},
    {12345678, " 1.234568E+07"},
    {0.0000001, " .0000001"},
    {0.00000001, " 1E-08"},
    {0.000015, " .000015"},
    {0.01234567, " 1.234567E-02"},
    {0.1234567, " .1234567"},
    {1e38, " 1E+38"},
    // Both roundings: N = 38201885 ends in 5 although the value is below the half.
    {3820.1884765625, " 3820.189"},
    // Only the first dropped digit counts: N = 312798748.
    {31.279874801635742, " 31.27987"},
    // Layouts at their boundaries.
    {1234567, " 1234567"},
    {-9999999, "-9999999"},
    {16777215, " 1.677722E+07"},
    {20000000, " 2E+07"},
    {1.5, " 1.5"},
    {0.001, " .001"},
    {0.0001234567, " 1.234567E-04"},
    {0.0000012, " .0000012"},
    {0.00000012, " 1.2E-07"},
    {1234.5, " 1234.5"},
    {-0.0000001, "-.0000001"},
    {std::ldexp(1.0, -128), " 2.938736E-39"},
    {std::ldexp(1.0, 127) - std::ldexp(1.0, 103), " 1.701412E+38"},
    {-(std::ldexp(1.0, 127) - std::ldexp(1.0, 103)), "-1.701412E+38"},
    {9999999.5, " 1E+07"},  // an exact single: rounds up to 8 digits
    {999999.94, " 999999.9"},
    {0.99999994, " .9999999"},          // N = 99999994
    {0.009999999776482582, " .01"},     // N = 99999998: the carry past 7 nines
    {9.999999747378752e-05, " .0001"},  // N = 99999997
    {9.99999991097579e-38, " 1E-37"},   // N = 99999999, a 3-word product
};

TEST(NumberText, Singles) {
  for (const auto& [value, text] : kTextTable) {
    const Bytes bytes = EncodeSingle(value);
    const double single = DecodeSingle(bytes.data());
    EXPECT_EQ(NumberText(single), text) << value << " (" << Hex(bytes) << ")";
    EXPECT_EQ(ReferenceNumberText(bytes), text) << value << " (" << Hex(bytes) << ")";
    char buffer[16];
    // The text is rebuilt from the returned length, so the check does not rely on a terminating
    // zero. The longest texts in the table, such as "-1.701412E+38", take 13 of the 16 characters.
    const std::size_t length = NumberTextTo(buffer, single);
    EXPECT_EQ(std::string(buffer, length), text) << value;
  }
}

TEST(NumberText, WholeNumbersMatchIntegerText) {
  for (int v = -32768; v <= 32767; ++v)
    ASSERT_EQ(NumberText(static_cast<double>(v)), NumberText(v));
  // These are below 2^24, so a single holds them exactly, and have at most seven digits, so no
  // exponent layout appears. The values around 8388608 = 2^23 are where the spacing of singles
  // becomes one.
  for (int v : {99999, 1000000, 4194304, 8388607, 8388608, 8388609, 9999998, 9999999}) {
    EXPECT_EQ(NumberText(static_cast<double>(v)), NumberText(v));
    EXPECT_EQ(NumberText(static_cast<double>(-v)), NumberText(-v));
  }
}

// A double that is no single (a parsed number, say) is rounded to the nearest
// single first; so it gives the text of that single.
TEST(NumberText, DoublesAreRoundedToSinglesFirst) {
  const double cases[] = {0.1, 123.45, 3820.18847, 1.0 / 3, 2.7182818284590452, -1e-20, 1e20};
  for (double d : cases) EXPECT_EQ(NumberText(d), ReferenceNumberText(EncodeSingle(d))) << d;
  EXPECT_EQ(NumberText(-0.0), " 0");
  EXPECT_EQ(NumberText(1e-40), " 0");
  EXPECT_EQ(NumberText(1e39), " 1.701412E+38");
  EXPECT_EQ(NumberText(-std::numeric_limits<double>::infinity()), "-1.701412E+38");
  EXPECT_EQ(NumberText(std::numeric_limits<double>::quiet_NaN()), " 0");
}

// Every exponent byte, with significands at both ends, in the middle and a
// few patterns that round differently, in both signs.
TEST(NumberText, EveryExponentByte) {
  // Bit 23 is set in every pattern, as MakeBytes requires.
  const std::uint32_t significands[] = {0x800000, 0x800001, 0xFFFFFF, 0xFFFFFE, 0xC00000,
                                        0xCCCCCD, 0xAAAAAB, 0x9D2A41, 0xF0F0F1, 0xB504F3};
  for (int e = 1; e <= 255; ++e) {
    for (std::uint32_t s : significands) {
      for (bool negative : {false, true}) {
        const Bytes bytes = MakeBytes(negative, s, e);
        ASSERT_EQ(NumberText(DecodeSingle(bytes.data())), ReferenceNumberText(bytes)) << Hex(bytes);
      }
    }
  }
}

// Random bytes through decoder, encoder and number text.
TEST(NumberText, RandomRoundTrips) {
  std::mt19937 random(12345);
  for (int i = 0; i < 30000; ++i) {
    const auto word = random();
    Bytes bytes{static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    // With exponent byte zero all patterns decode to zero, which encodes as four zero bytes, so
    // the round trip could not return the original.
    if (bytes[3] == 0) bytes[3] = 1;
    const double value = DecodeSingle(bytes.data());
    ASSERT_EQ(EncodeSingle(value), bytes) << Hex(bytes);
    ASSERT_EQ(NumberText(value), ReferenceNumberText(bytes)) << Hex(bytes);
  }
}

// Values like those of data files: whole numbers and a few decimals, near the
// rounding boundaries of the 7-digit text.
TEST(NumberText, RandomDecimalValues) {
  std::mt19937 random(777);
  // Up to eight digits, one more than the text can show, so the 7-digit rounding is often put to
  // work.
  std::uniform_int_distribution<int> mantissa(0, 99999999);
  std::uniform_int_distribution<int> places(0, 12);
  for (int i = 0; i < 30000; ++i) {
    double value = mantissa(random) / std::pow(10.0, places(random));
    if (i % 3 == 0) value = -value;
    const Bytes bytes = EncodeSingle(value);
    ASSERT_EQ(NumberText(DecodeSingle(bytes.data())), ReferenceNumberText(bytes))
        << value << " " << Hex(bytes);
  }
}

// The longest numeric beginning counts and the rest is ignored. Leading spaces, tabs and line
// feeds are skipped, but a carriage return is not. E or D starts an exponent, and one without
// digits is dropped, so "1E+" is 1. Text without a number gives 0.
TEST(ParseNumber, Texts) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"7", 7},
      {"59", 59},
      {" 12", 12},
      {"3.5", 3.5},
      {"-2", -2},
      {"1E3", 1000},
      {"12ab", 12},
      {".", 0},
      {"-", 0},
      {"+", 0},
      {"E", 0},
      {"D", 0},
      {" ", 0},
      {"x", 0},
      {"", 0},
      {"+5", 5},
      {" \t\n 12", 12},
      {"1.5E+2", 150},
      {"2D2", 200},
      {"25E-1", 2.5},
      {"1e3", 1000},
      {"1E", 1},
      {"1E+", 1},
      {"1E-x", 1},
      {"1.2.3", 1.2},
      {"--1", 0},
      {"-.5", -0.5},
      {"5.", 5},
      {".5", 0.5},
      {"0.1", 0.1},
      {"1E-2", 0.01},
      {"00012", 12},
      {"12 34", 12},
      {"1,5", 1},
      {"\r12", 0},
      {"E5", 0},
      {"-0", 0},
      {"0E999999999999999", 0},
      {"1E0", 1},
      {"123456789012345678901234567890", 1.2345678901234568e29},
      {"0.000000000000000000000000000000000001", 1e-36},
  };
  for (const auto& c : cases) {
    const double v = ParseNumber(c.text);
    EXPECT_EQ(v, c.value) << '"' << c.text << '"';
    // "-0" must give plain zero; the equality above would accept negative zero.
    EXPECT_FALSE(std::signbit(v) && v == 0) << '"' << c.text << '"';
  }
}

TEST(ParseNumber, OutOfRangeSaturatesOrVanishes) {
  // The largest double below 2^127. It is more than the largest single, because parsing keeps
  // double precision and narrows nothing.
  const double largest = std::ldexp(1.0, 127) * (1 - std::ldexp(1.0, -53));
  EXPECT_EQ(ParseNumber("1E400"), largest);
  EXPECT_EQ(ParseNumber("-1E99999999999999999999"), -largest);
  EXPECT_EQ(ParseNumber("2E38"), largest);
  EXPECT_EQ(ParseNumber("1.7E38"), 1.7e38);
  EXPECT_EQ(ParseNumber("1E-400"), 0.0);
  EXPECT_EQ(ParseNumber("1E-39"), 0.0);  // below the smallest real, 2^-128
  EXPECT_EQ(ParseNumber("3E-39"), 3e-39);
  EXPECT_EQ(ParseNumber("0.00001E-99999999999999"), 0.0);
  EXPECT_EQ(ParseNumber(std::string(5000, '9')), largest);
  // The 5000 zeros and the exponent cancel: 10^-5001 * 10^5000 = 0.1. Neither may be cut off
  // before the two are combined.
  EXPECT_EQ(ParseNumber("0." + std::string(5000, '0') + "1E5000"), 0.1);
  EXPECT_EQ(ParseNumber(std::string(400, '0') + "1"), 1.0);
}

// The range applies to the rounded result, so 32767.49 is accepted. 0.49999999999999994 catches
// rounding done by adding 0.5, as that sum is 1.0 in double arithmetic.
TEST(RoundToInteger, HalfAwayFromZero) {
  const std::pair<double, int> cases[] = {
      {0.4999, 0},         {0.5, 1},       {1.5, 2},   {2.5, 3},
      {-0.5, -1},          {-2.5, -3},     {3.7, 4},   {32767.49, 32767},
      {-32768.49, -32768}, {0.0, 0},       {-0.4, 0},  {0.49999999999999994, 0},
      {-32768, -32768},    {32767, 32767}, {-3.7, -4},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(RoundToInteger(value), expected) << value;
}

TEST(RoundToInteger, OutsideTheRangeRaisesError6) {
  const double cases[] = {32767.5,
                          -32768.5,
                          40000,
                          -1e30,
                          1e300,
                          std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
  // NaN makes every ordered comparison false, so it needs a range check that fails unless the
  // value is shown to be inside.
  for (double value : cases) {
    try {
      RoundToInteger(value);
      ADD_FAILURE() << "no error for " << value;
    } catch (const NumberedError& e) {
      EXPECT_EQ(e.Number(), 6) << value;
    }
  }
}

}  // namespace
}  // namespace vaq
