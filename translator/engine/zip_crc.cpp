/*
 * Computes a CRC-32 from tables built at compile time: eight bytes a round, then the last zero to
 * seven bytes singly through the first table. Both loops advance the same 32-bit state, so data
 * split over several calls gives the same result as one call.
 */
#include "translator/engine/zip_crc.h"

#include <array>
#include <cstring>

namespace vaq {
namespace {

// Eight tables: eight bytes at a time (slicing by eight).
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables MakeTables() {
  CrcTables tables{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    tables[0][n] = c;
  }
  for (std::size_t t = 1; t < 8; ++t) {
    for (std::size_t n = 0; n < 256; ++n) {
      const std::uint32_t previous = tables[t - 1][n];
      // Table t holds the effect of a byte with t zero bytes after it, which is why the first byte
      // of a block of eight uses table 7 and the last table 0.
      tables[t][n] = (previous >> 8) ^ tables[0][previous & 0xFF];
    }
  }
  return tables;
}

constexpr CrcTables kTables = MakeTables();

}  // namespace

std::uint32_t Crc32(std::uint32_t crc, std::string_view bytes) {
  // Undoes the inversion made on return, so a call goes on from the last result; 0 starts with all
  // bits set.
  std::uint32_t c = ~crc;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  while (n >= 8) {
    // Built by shifts, so neither the machine's byte order nor the alignment of p matters.
    const std::uint32_t low = c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                   std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    const std::uint32_t high = std::uint32_t{p[4]} | std::uint32_t{p[5]} << 8 |
                               std::uint32_t{p[6]} << 16 | std::uint32_t{p[7]} << 24;
    c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^ kTables[5][(low >> 16) & 0xFF] ^
        kTables[4][low >> 24] ^ kTables[3][high & 0xFF] ^ kTables[2][(high >> 8) & 0xFF] ^
        kTables[1][(high >> 16) & 0xFF] ^ kTables[0][high >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) c = kTables[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace vaq
