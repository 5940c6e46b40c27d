// How a DOS text file ends: one 1Ah byte, then zeros up to a whole 128-byte
// block. DiskFile's output files and every DIF file end so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vaq {

inline constexpr char kEndOfFileMarker = 0x1A;
inline constexpr std::size_t kDosBlockSize = 128;

// The bytes that follow a text of `length` bytes: 1Ah and the zeros that
// fill its last block (1 to 128 bytes in all).
std::string_view DosTextEnd(std::uint64_t length);

}  // namespace vaq
