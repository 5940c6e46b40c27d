// Code page 437, the PC character set, and Unicode.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vaq {

// The Unicode character shown for a CP437 code: the PC's glyphs, including
// those of the control codes 1 to 31 and 127 (code 0 shows as a blank).
char32_t Cp437ToUnicode(std::uint8_t code);

// The CP437 code of a Unicode character, or -1 when the PC set lacks it.
// ASCII maps to itself (code points 0 to 126).
int UnicodeToCp437(char32_t code_point);

// Appends the UTF-8 encoding of a Unicode scalar value.
void AppendUtf8(std::string& out, char32_t c);

// Appends the characters of a CP437 text as UTF-8 (from a table made once,
// so a long text costs a lookup per byte).
void AppendCp437AsUtf8(std::string& out, std::string_view cp437);
std::string Cp437ToUtf8(std::string_view cp437);

}  // namespace vaq
