// The formats a translated table is written in, and the encodings of the
// texts of those that carry bytes as they are (CSV).
#pragma once

#include <optional>
#include <string_view>

namespace vaq {

enum class OutputFormat { kDif, kCsv, kXlsx };

// Texts are code page 437 bytes in the data file. kUtf8 writes each as the
// character the PC showed for it; kCp437 writes the bytes as they are.
enum class TextEncoding { kUtf8, kCp437 };

// The heading of a CSV file. kThree: the three heading rows of the table, as
// in DIF. kSingle: one row of column names instead, and stand-ins as empty
// fields, for readers that take the first line for the names.
enum class CsvHeader { kThree, kSingle };

// "dif", "csv", "xlsx".
inline constexpr std::string_view kOutputFormatNames[] = {"dif", "csv", "xlsx"};
std::optional<OutputFormat> OutputFormatNamed(std::string_view name);
// "utf-8", "cp437".
std::optional<TextEncoding> TextEncodingNamed(std::string_view name);
// "three", "single".
std::optional<CsvHeader> CsvHeaderNamed(std::string_view name);

}  // namespace vaq
