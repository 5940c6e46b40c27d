// Plain ASCII stand-ins for the code page 437 glyphs, for terminals whose
// locale cannot show Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace vaq {

// A printable ASCII character (32 to 126) that looks most like the glyph.
char Cp437ToAscii(std::uint8_t code);

}  // namespace vaq
