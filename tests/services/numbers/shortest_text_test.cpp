/*
 * Checks ShortestNumberText against fixed texts and against std::to_chars, the reference for the
 * shortest text that reads back as the same double. The fixed table pins the choice of notation
 * and the spelling of special values; two sampling tests then feed random bit patterns, as singles
 * widened to double and as doubles. The seeds are constant, so a failure recurs with the same
 * values.
 */
#include "services/numbers/shortest_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "services/numbers/numbers.h"

namespace vaq {
namespace {

std::string ToChars(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

TEST(ShortestNumberText, KnownTexts) {
  // Plain notation gives way only to a shorter exponent form: 1e-04 has 5 characters against 6 for
  // 0.0001, while 0.00015 ties with 1.5e-04 at 7 and stays plain.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {2, "2"},
      {1.5, "1.5"},
      {0, "0"},
      {-0.0, "-0"},
      {-3.25, "-3.25"},
      {0.001, "0.001"},
      {1e-4, "1e-04"},
      {1.5e-4, "0.00015"},
      {1e-5, "1e-05"},
      {1e20, "1e+20"},
      {123456, "123456"},
      {1e16, "1e+16"},
      {9866990959382757376.0, "9866990959382757376"},
      {1.2999999523162842, "1.2999999523162842"},
      {100, "100"},
      {1234567.0, "1234567"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortestNumberText(c.value), c.text) << c.text;
  EXPECT_EQ(ShortestNumberText(std::nan("")), "nan");
  EXPECT_EQ(ShortestNumberText(-std::numeric_limits<double>::infinity()), "-inf");
}

// The data files' format versions are 4-byte reals: every value DecodeSingle
// can give, sampled, reads as to_chars writes it.
TEST(ShortestNumberText, AgreesWithToCharsOnSingles) {
  std::mt19937 random(18);
  for (int i = 0; i < 200000; ++i) {
    const auto bits = static_cast<std::uint32_t>(random());
    std::uint8_t bytes[4];
    std::memcpy(bytes, &bits, 4);
    const double value = DecodeSingle(bytes);
    ASSERT_EQ(ShortestNumberText(value), ToChars(value)) << bits;
  }
}

TEST(ShortestNumberText, AgreesWithToCharsOnDoubles) {
  std::mt19937_64 random(18);
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Random bits also hit infinities and NaNs; KnownTexts covers their spelling.
    if (!std::isfinite(value)) continue;
    ASSERT_EQ(ShortestNumberText(value), ToChars(value)) << bits;
  }
  for (double value : {0.1, 0.3, 2.0 / 3, 1e22, 1e23, 9007199254740993.0, 4.35, 1e-7}) {
    EXPECT_EQ(ShortestNumberText(value), ToChars(value));
  }
}

}  // namespace
}  // namespace vaq
