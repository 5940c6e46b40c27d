// A data file's metadata as the batch tool shows it (--info): plain text for
// people, or a JSON object for programs.
//
// JSON: {"file": NAME, "format_version": 2, "first_data_record": 7,
// "record_count": 7, "rows": 2, "columns": 3, "variables": [{"number": 1,
// "role": "input", "name": "DIST        ", "subheading": "FT          ",
// "layer_coded": false}, ...]}; a file that cannot be read gives
// {"file": NAME, "error": MESSAGE}. "problems" (diagnosis.h) follows the
// variables, and the error of a file that was diagnosed; the text ends with
// a line per problem. Texts are decoded from
// code page 437 and keep their trailing blanks; file names that are not UTF-8 have their stray
// bytes replaced by U+FFFD.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "translator/engine/table_cells.h"

namespace vaq {

std::string InfoText(std::string_view file, const Metadata& metadata);
std::string InfoJson(std::string_view file, const Metadata& metadata);
// problems: the file's, when it was diagnosed.
std::string InfoJsonError(std::string_view file, std::string_view message,
                          const std::vector<Problem>* problems = nullptr);

// A JSON string literal of UTF-8 text (stray bytes become U+FFFD).
std::string JsonString(std::string_view utf8);

}  // namespace vaq
