// The batch tool's messages on standard error: "dftodif: NAME: message",
// names with their control characters escaped, and the system's reason in
// parentheses where a system error lies behind a message.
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
// a command or show itself in another order.
std::string EscapedForTerminal(std::string_view text);

// "dftodif: NAME: message" (NAME and message escaped); without a name,
// "dftodif: message".
std::string BatchMessage(std::string_view name, std::string_view message);

// The system's text for errno_value: "Permission denied".
std::string SystemReason(int errno_value);

// message, then " (reason)" when errno_value is not 0.
std::string WithReason(std::string_view message, int errno_value);

struct DataFileRefusal;

// A refused data file read from standard input, which has no file name for
// vaqdif's texts: "not a valid data file" and the like.
std::string StdinRefusalText(const DataFileRefusal& refusal);

// The message of a refused data file: vaqdif's text naming base_name, or for
// standard input (input "-") StdinRefusalText.
std::string BatchRefusalMessage(const DataFileRefusal& refusal, std::string_view input,
                                std::string_view base_name);

}  // namespace vaq
