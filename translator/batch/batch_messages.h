// The batch tool's messages on standard error: "dftodif: NAME: message",
// names with their control characters escaped, and the system's reason in
// parentheses where a system error lies behind a message.
#pragma once

#include <string>
#include <string_view>

#include "services/text/escaped_text.h"  // EscapedForTerminal, DecodeUtf8

namespace vaq {

// "dftodif: NAME: message" (NAME and message escaped); without a name,
// "dftodif: message".
std::string BatchMessage(std::string_view name, std::string_view message);

// The system's text for errno_value: "Permission denied".
std::string SystemReason(int errno_value);

// message, then ": reason" when errno_value is not 0, as the other system
// failures are worded ("cannot replace X: Permission denied").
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
