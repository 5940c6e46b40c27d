// Names and messages made safe to show: the one escaping routine of every
// message that holds a name (dftodif's, the Python package's).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vaq {

// The length of the valid UTF-8 character at text[i] (its code point in
// code_point), or 0 for a byte that does not start one.
std::size_t DecodeUtf8(std::string_view text, std::size_t i, char32_t& code_point);

// The text with every control character (C0, DEL, C1), every bidirectional
// control (U+202A-202E, U+2066-2069) and every byte that is not part of a
// valid UTF-8 character written as \xHH, so that no name can send a terminal
// a command or show itself in another order. The result is valid UTF-8.
std::string EscapedForTerminal(std::string_view text);

}  // namespace vaq
