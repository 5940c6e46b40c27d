// CRC-32 as ZIP entries carry it (the polynomial of IEEE 802.3), with no
// dependency on zlib.
#pragma once

#include <cstdint>
#include <string_view>

namespace vaq {

// The CRC-32 of the bytes that gave crc, followed by bytes (start with 0).
std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes);

}  // namespace vaq
