// How the batch tool names its output files.
#pragma once

#include <string_view>

#include "services/text/text.h"

namespace vaq {

// The input's file name up to its first ".", with the translator's name
// normalisation: characters of code 32 or less are dropped and the letters
// a to z become capitals. "data.2024.df" gives "DATA".
Text BatchBaseName(std::string_view file_name);

}  // namespace vaq
