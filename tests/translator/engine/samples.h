// Data files shared by the tests, the sample folder and the fuzz corpus:
// the worked example of the DIF writer, and a few larger sample files.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tests/translator/engine/df_builder.h"

namespace vaq::testing {

// The worked example's data file, written out byte by byte.
std::string WorkedExampleBytes();
// The same file, described for the builder.
DfBuilder WorkedExample();
// The lines of its DIF file.
const std::vector<std::string>& WorkedExampleOutput();

// The sample data files of examples/: name and bytes.
std::vector<std::pair<std::string, std::string>> SampleFiles();

// Seeds for the engine's fuzz corpus: the samples and a few edge cases.
std::vector<std::pair<std::string, std::string>> FuzzSeeds();

}  // namespace vaq::testing
