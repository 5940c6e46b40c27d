// The one-line messages of a failed translation.
#pragma once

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

}  // namespace vaq
