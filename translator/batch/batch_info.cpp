/*
 * Turns the metadata of one data file into text for people or a JSON object for programs. Names
 * and subheadings arrive as code page 437 bytes and are first converted to UTF-8; the text form
 * then escapes them for the terminal, while the JSON form passes them through JsonString. Each
 * function builds and returns a string and prints nothing itself.
 */
#include "translator/batch/batch_info.h"

#include <cstdio>

#include "services/numbers/shortest_text.h"
#include "services/text/cp437.h"
#include "translator/batch/batch_messages.h"
#include "translator/engine/diagnosis.h"

namespace vaq {
namespace {

// The shortest text that reads back as the value ("2", "1.5"). A data
// file's format version is a 4-byte real, always finite.
std::string NumberJson(double value) { return ShortestNumberText(value); }

// Both words are plain letters, so InfoJson puts them between quotes without JsonString.
const char* Role(const VariableInfo& variable) { return variable.is_input ? "input" : "output"; }

}  // namespace

std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t code_point = 0;
    const std::size_t length = DecodeUtf8(utf8, i, code_point);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // a stray byte
      ++i;
      continue;
    }
    if (code_point == '"' || code_point == '\\') {
      out += '\\';
      out += static_cast<char>(code_point);
    } else if (code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F)) {
      // JSON demands this escape only below 0x20; DEL and the codes 0x80 to 0x9F get it too. The
      // code is at most 0x9F here, so the escape is six characters and fits the buffer with its
      // terminator.
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code_point));
      out += escape;
    } else {
      out.append(utf8.substr(i, length));
    }
    i += length;
  }
  return out + "\"";
}

std::string InfoText(std::string_view file, const Metadata& metadata) {
  std::string out = EscapedForTerminal(file) + "\n";
  // The fixed buffer takes only numbers and the role; the file name, whose length has no limit
  // here, is appended to out directly.
  char line[256];
  std::snprintf(line, sizeof line,
                "  format version     %s\n  first data record  %ld\n  rows               %ld\n"
                "  columns            %d\n  variables          %zu\n",
                NumberJson(metadata.format_version).c_str(), metadata.first_data_record,
                metadata.rows, metadata.column_count, metadata.variables.size());
  out += line;
  if (!metadata.variables.empty()) out += "  number  role    name          subheading\n";
  for (const VariableInfo& variable : metadata.variables) {
    std::snprintf(line, sizeof line, "  %6d  %-6s  ", variable.number, Role(variable));
    out += line;
    out += '"';
    out += EscapedForTerminal(Cp437ToUtf8(variable.name));
    out += "\"  \"";
    out += EscapedForTerminal(Cp437ToUtf8(variable.subheading));
    out += '"';
    if (variable.layer_coded) out += "  layer-coded";
    out += "\n";
  }
  if (!metadata.problems.empty()) out += "  problems\n";
  for (const Problem& problem : metadata.problems) {
    out += "    " + std::string(SeverityName(problem.severity)) + ": " + problem.message + "\n";
  }
  return out;
}

std::string InfoJson(std::string_view file, const Metadata& metadata) {
  std::string out = "{\"file\": " + JsonString(file) +
                    ", \"format_version\": " + NumberJson(metadata.format_version) +
                    ", \"first_data_record\": " + std::to_string(metadata.first_data_record) +
                    ", \"record_count\": " + std::to_string(metadata.record_count) +
                    ", \"rows\": " + std::to_string(metadata.rows) +
                    ", \"columns\": " + std::to_string(metadata.column_count) +
                    ", \"variables\": [";
  bool first = true;
  for (const VariableInfo& variable : metadata.variables) {
    if (!first) out += ", ";
    first = false;
    out += "{\"number\": " + std::to_string(variable.number) + ", \"role\": \"" + Role(variable) +
           "\", \"name\": " + JsonString(Cp437ToUtf8(variable.name)) +
           ", \"subheading\": " + JsonString(Cp437ToUtf8(variable.subheading)) +
           ", \"layer_coded\": " + (variable.layer_coded ? "true" : "false") + "}";
  }
  return out + "], \"problems\": " + ProblemsJson(metadata.problems) + "}";
}

std::string InfoJsonError(std::string_view file, std::string_view message,
                          const std::vector<Problem>* problems) {
  std::string out = "{\"file\": " + JsonString(file) + ", \"error\": " + JsonString(message);
  // A null pointer leaves the member out; a diagnosis with an empty list still writes it.
  if (problems != nullptr) out += ", \"problems\": " + ProblemsJson(*problems);
  return out + "}";
}

}  // namespace vaq
