// Code page 437, the PC character set, and Unicode.
#pragma once

#include <cstdint>

namespace vaq {

// The Unicode character shown for a CP437 code: the PC's glyphs, including
// those of the control codes 1 to 31 and 127 (code 0 shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t code);

// The CP437 code of a Unicode character, or -1 when the PC set lacks it.
// ASCII maps to itself (code points 0 to 126).
int UnicodeToCp437(char32_t code_point);

}  // namespace vaq
