// 4-byte binary reals: byte 0 and 1 the low mantissa bits, byte 2 the sign
// and the high mantissa bits, byte 3 the exponent biased by 128 (0: zero).
#include "services/errors/errors.h"
#include "services/numbers/numbers.h"
#include "services/numbers/single_parts.h"

namespace vaq {

using numbers_detail::JoinSingle;
using numbers_detail::kHiddenBit;
using numbers_detail::SplitSingle;

double DecodeSingle(const std::uint8_t* bytes) {
  const int exponent = bytes[3];
  if (exponent == 0) return 0.0;  // whatever bytes 0 to 2 hold
  const std::uint32_t significand = kHiddenBit | (std::uint32_t{bytes[2] & 0x7Fu} << 16) |
                                    (std::uint32_t{bytes[1]} << 8) | bytes[0];
  return JoinSingle((bytes[2] & 0x80) != 0, significand, exponent);
}

double DecodeSingle(std::string_view four_bytes) {
  if (four_bytes.size() < 4) RaiseError(kIllegalFunctionCall);
  return DecodeSingle(reinterpret_cast<const std::uint8_t*>(four_bytes.data()));
}

std::array<std::uint8_t, 4> EncodeSingle(double value) {
  const auto parts = SplitSingle(value);
  if (parts.exponent == 0) return {0, 0, 0, 0};
  const std::uint32_t s = parts.significand;
  return {static_cast<std::uint8_t>(s & 0xFF), static_cast<std::uint8_t>((s >> 8) & 0xFF),
          static_cast<std::uint8_t>(((s >> 16) & 0x7F) | (parts.negative ? 0x80 : 0)),
          static_cast<std::uint8_t>(parts.exponent)};
}

}  // namespace vaq
