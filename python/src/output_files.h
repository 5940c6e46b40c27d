// The output files of the batch tool, written from Python: a data file into
// DIF, CSV or XLSX, through the one staged output (the earlier file is
// replaced only by a complete new one).
#pragma once

#include <string>
#include <vector>

namespace vaqdf {

enum class OutputFormat { kDif, kCsv, kXlsx };
enum class CsvEncoding { kUtf8, kCp437 };
enum class CsvHeaderRows { kThree, kSingle };

// "dif", "csv", "xlsx".
std::vector<std::string> OutputFormatNames();
// Throw std::invalid_argument (ValueError) for an unknown name.
OutputFormat ParseOutputFormat(const std::string& name);
CsvEncoding ParseCsvEncoding(const std::string& name);  // "utf-8" or "cp437"
CsvHeaderRows ParseCsvHeader(const std::string& name);  // "three" or "single"

// Translates the data file at path into out; throws what the engine throws.
void WriteOutputFile(const std::string& path, const std::string& out, OutputFormat format,
                     CsvEncoding encoding, CsvHeaderRows header = CsvHeaderRows::kThree);

}  // namespace vaqdf
