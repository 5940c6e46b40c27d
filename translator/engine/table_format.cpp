/*
 * Turns option names into enum values by exact, case-sensitive comparison; a name that matches
 * none, such as "CSV" or an empty one, gives nullopt, so the caller decides how to refuse it.
 */
#include "translator/engine/table_format.h"

namespace vaq {

std::optional<OutputFormat> OutputFormatNamed(std::string_view name) {
  if (name == "dif") return OutputFormat::kDif;
  if (name == "csv") return OutputFormat::kCsv;
  if (name == "xlsx") return OutputFormat::kXlsx;
  return std::nullopt;
}

std::optional<TextEncoding> TextEncodingNamed(std::string_view name) {
  if (name == "utf-8") return TextEncoding::kUtf8;
  if (name == "cp437") return TextEncoding::kCp437;
  return std::nullopt;
}

std::optional<CsvHeader> CsvHeaderNamed(std::string_view name) {
  if (name == "three") return CsvHeader::kThree;
  if (name == "single") return CsvHeader::kSingle;
  return std::nullopt;
}

}  // namespace vaq
