// How the batch tool names its output files, and which inputs of a batch it
// refuses before anything is written: two inputs whose outputs would be the
// same file, an output that would replace a data file of the batch.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/text/text.h"
#include "translator/batch/batch_options.h"

namespace vaq {

// The input's file name up to its first ".", with the translator's name
// normalisation: characters of code 32 or less are dropped and the letters
// a to z become capitals. "data.2024.df" gives "DATA".
Text BatchBaseName(std::string_view file_name);

// ".DIF", ".csv" or ".xlsx".
const char* OutputExtension(OutputFormat format);

// The name messages give standard input ("-"), and its BaseName.
inline constexpr const char* kStdinName = "standard input";

struct PlannedOutput {
  std::string input;             // as named on the command line ("-": standard input)
  std::string name;              // the input's name in messages
  Text base_name;                // BaseName of the messages of the translation
  std::filesystem::path output;  // empty: standard output
  // Set when the input is refused before anything is written.
  std::string refusal;
  int refusal_errno = 0;  // the system error behind the refusal, or 0
};

// One entry per input, in order. Refuses what cannot be translated, and each
// later input whose output is the same file as an earlier one's (the same
// base name in the same folder) or whose output would replace a data file
// of the batch; the first of a colliding set keeps its output.
std::vector<PlannedOutput> PlanOutputs(const BatchOptions& options);

}  // namespace vaq
