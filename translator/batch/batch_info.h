// A data file's metadata as the batch tool shows it (--info): plain text for
// people, or a JSON object for programs.
//
// JSON: {"file": NAME, "format_version": 2, "first_data_record": 7,
// "record_count": 7, "rows": 2, "columns": 3, "variables": [{"number": 1,
// "role": "input", "name": "DIST        ", "subheading": "FT          ",
// "layer_coded": false}, ...]}; a file that cannot be read gives
// {"file": NAME, "error": MESSAGE}. dftodif adds "problems" (diagnosis.h)
// to both, for a file it could open. The text ends with a line per problem. Texts are decoded from
// code page 437 and keep their trailing blanks; file names that are not UTF-8 have their stray
// bytes replaced by U+FFFD.
#pragma once

#include <string>
#include <string_view>

#include "translator/engine/table_cells.h"

namespace vaq {

std::string InfoText(std::string_view file, const Metadata& metadata);
std::string InfoJson(std::string_view file, const Metadata& metadata);
std::string InfoJsonError(std::string_view file, std::string_view message);

// A JSON string literal of UTF-8 text (stray bytes become U+FFFD).
std::string JsonString(std::string_view utf8);

}  // namespace vaq
