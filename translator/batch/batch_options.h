// The batch tool's command line.
#pragma once

#include <string>
#include <vector>

#include "translator/engine/table_format.h"

namespace vaq {

struct BatchOptions {
  enum class Action { kTranslate, kInfo, kCheck, kHelp, kVersion };
  Action action = Action::kTranslate;
  std::vector<std::string> inputs;  // "-" is standard input
  std::string output_folder;        // empty: beside each input
  bool to_stdout = false;           // -o -
  OutputFormat format = OutputFormat::kDif;
  TextEncoding encoding = TextEncoding::kUtf8;  // of CSV texts
  CsvHeader header = CsvHeader::kThree;         // of CSV files
  bool json = false;                            // --info --json
  int jobs = 0;                                 // 0: one per processor
  bool quiet = false;
  bool force = false;    // -f: a workbook to standard output even on a terminal
  bool salvage = false;  // write the complete rows of a damaged file
};

struct ParsedCommandLine {
  BatchOptions options;
  std::string error;  // a usage error when not empty
};

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Processors this process may run on (at least 1).
int ProcessorCount();

extern const char* const kBatchUsage;
extern const char* const kBatchHelp;

}  // namespace vaq
