// The one-line messages of a failed translation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "services/text/text.h"
#include "translator/engine/table_reader.h"

namespace vaq {

// The message for an error number raised during a translation.
Text TranslationErrorMessage(int error_number, std::string_view drive_letter);

Text NotValidDataFileMessage(std::string_view base_name);
Text UnknownFormatMessage(std::string_view base_name);
Text TooManyVariablesMessage(std::string_view base_name);

// The message of a data file the engine refused.
Text RefusalMessage(const DataFileRefusal& refusal, std::string_view base_name);

// What a translation was doing when a numbered error came: reading the data
// file, creating (or replacing) the output, or writing it.
enum class FailedStep { kRead, kCreate, kWrite };

// A numbered error in the system's own terms, for the callers that speak to
// a Linux user (dftodif, the Python package) rather than vaqdif's DOS texts:
// "cannot replace out/X.DIF: Permission denied", "cannot write out/X.DIF:
// No space left on device", "out/X.DIF is a directory", "cannot read the
// data file: Input/output error". The reason is always given: errno_value
// where it is the system error behind the number, else the one the number
// stands for. A number no system error lies behind (63, 6, ...) gives
// "cannot translate the data file: " and its text. An empty output is
// standard output.
std::string SystemTermsMessage(int number, int errno_value, FailedStep step,
                               const std::filesystem::path& output);

}  // namespace vaq
