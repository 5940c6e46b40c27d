// The output files of the batch tool, written from Python: a data file into
// DIF, CSV or XLSX, through the one staged output (the earlier file is
// replaced only by a complete new one).
#pragma once

#include <string>
#include <vector>

#include "translator/engine/table_format.h"

namespace vaqdf {

// "dif", "csv", "xlsx".
std::vector<std::string> OutputFormatNames();
// Throw std::invalid_argument (ValueError) for an unknown name.
vaq::OutputFormat ParseOutputFormat(const std::string& name);
vaq::TextEncoding ParseTextEncoding(const std::string& name);  // "utf-8" or "cp437"
vaq::CsvHeader ParseCsvHeader(const std::string& name);        // "three" or "single"

// Translates the data file at path into out; throws what the engine throws.
void WriteOutputFile(const std::string& path, const std::string& out, vaq::OutputFormat format,
                     vaq::TextEncoding encoding, vaq::CsvHeader header = vaq::CsvHeader::kThree);

}  // namespace vaqdf
