/*
 * Returns prefixes of one static block, so nothing is allocated.
 */
#include "services/files/dos_text_end.h"

namespace vaq {
namespace {

constexpr char kEnd[kDosBlockSize] = {kEndOfFileMarker};

}  // namespace

std::string_view DosTextEnd(std::uint64_t length) {
  // Length 127 gives filler 128 % 128 = 0: the marker alone.
  const std::uint64_t filler = (kDosBlockSize - (length + 1) % kDosBlockSize) % kDosBlockSize;
  return std::string_view(kEnd, static_cast<std::size_t>(1 + filler));
}

}  // namespace vaq
