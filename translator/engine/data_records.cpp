#include "translator/engine/data_records.h"

#include <cmath>

#include "services/numbers/numbers.h"

namespace vaq {

long RoundToWhole(double value) {
  // Saturates far outside any record number or count a file can hold.
  constexpr double kLimit = 1e18;
  if (value >= kLimit) return static_cast<long>(kLimit);
  if (value <= -kLimit) return -static_cast<long>(kLimit);
  const double magnitude = std::floor(std::fabs(value) + 0.5);
  return static_cast<long>(value < 0 ? -magnitude : magnitude);
}

namespace {

// Codes of seven slots from one codes value.
void CodesOf(double codes, std::uint8_t* out) {
  char text[32];
  std::size_t length;
  // A whole number below 10^7 has the integer's text: the cheaper formatter.
  if (codes == std::floor(codes) && std::fabs(codes) < 1e7) {
    length = NumberTextTo(text, static_cast<int>(codes));
  } else {
    length = NumberTextTo(text, codes);
  }
  for (std::size_t i = 0; i < 7; ++i) {
    // Position i + 2 of the text, counting from 1, is index i + 1.
    const std::size_t index = i + 1;
    const char c = index < length ? text[index] : ' ';
    out[i] = (c >= '0' && c <= '9') ? static_cast<std::uint8_t>(c - '0') : 0;
  }
}

}  // namespace

std::array<std::uint8_t, kSlotsPerRecord> SlotCodes(double codes_a, double codes_b) {
  std::array<std::uint8_t, kSlotsPerRecord> codes{};
  CodesOf(codes_a, codes.data());
  CodesOf(codes_b, codes.data() + 7);
  return codes;
}

}  // namespace vaq
