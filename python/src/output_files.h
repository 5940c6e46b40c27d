// The output files of the batch tool, written from Python: a data file into
// DIF, CSV or XLSX, through the one staged output (the earlier file is
// replaced only by a complete new one).
#pragma once

#include <string>
#include <vector>

namespace vaqdf {

enum class OutputFormat { kDif, kCsv, kXlsx };

// "dif", "csv" (and "xlsx" where the build has the XLSX writer).
std::vector<std::string> OutputFormatNames();
// Throws std::invalid_argument (ValueError) for a name not in OutputFormatNames.
OutputFormat ParseOutputFormat(const std::string& name);

// Translates the data file at path into out; throws what the engine throws.
void WriteOutputFile(const std::string& path, const std::string& out, OutputFormat format);

}  // namespace vaqdf
