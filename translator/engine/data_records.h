// The fields of a data file's records: singles at fixed offsets, whole
// numbers rounded from them, and the slot codes of a data record.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/numbers/numbers.h"

namespace vaq {

inline constexpr int kFirstSlot = 2;
inline constexpr int kLastSlot = 15;
inline constexpr int kSlotsPerRecord = kLastSlot - kFirstSlot + 1;

// The codes of slots 2 to 15 of a data record, from its two codes values:
// the digit at position ((slot - 2) mod 7) + 2 of the codes value's number
// text; a character that is not a digit, or no character, is code 0.
std::array<std::uint8_t, kSlotsPerRecord> SlotCodes(double codes_a, double codes_b);

// The single-precision value in the 4 bytes at offset of a record.
inline double SingleAt(std::string_view record, std::size_t offset) {
  return DecodeSingle(reinterpret_cast<const std::uint8_t*>(record.data() + offset));
}

// The end marker "EOD " in the 4 bytes at cell.
inline bool IsEndMarker(const char* cell) {
  return cell[0] == 'E' && cell[1] == 'O' && cell[2] == 'D' && cell[3] == ' ';
}

// Rounds half away from zero (record numbers, counts, indexes); values
// beyond +-10^18 give +-10^18.
long RoundToWhole(double value);

}  // namespace vaq
