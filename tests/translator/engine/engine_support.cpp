/*
 * Converts between lists of lines and padded DIF bytes, and drives one translation at a time on a
 * folder. Translate() stores the input file and hands over to TranslateExisting(), which sets the
 * file names in the shared state before the translator runs.
 */
#include "tests/translator/engine/engine_support.h"

namespace vaq::testing {

std::string DifBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  bytes += '\x1a';
  // Rounds up after the 1Ah byte is counted: 130 bytes become 256, while 128 stay 128.
  bytes.resize((bytes.size() + 127) / 128 * 128, '\0');
  return bytes;
}

std::vector<std::string> DifLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    lines.emplace_back(bytes.substr(0, end));
    // Text after the last CR LF is kept as a line, but a closing CR LF adds no empty one.
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 2);
  }
  return lines;
}

std::vector<std::string> DifHeader(int columns) {
  return {"TABLE", "0,1",  "\"\"", "TUPLES", "0, " + std::to_string(columns) + " ",
          "\"\"",  "DATA", "0,0",  "\"\""};
}

Translator::Translator(const std::filesystem::path& dir, char drive)
    : folder(dir), files(dir, drive) {
  state.DriveLetter = std::string(1, drive);
  LoadLayerNames(state);
}

int Translator::Translate(std::string_view name, std::string_view bytes) {
  WriteFile(folder / (std::string(name) + ".DF"), bytes);
  return TranslateExisting(name);
}

int Translator::TranslateExisting(std::string_view name) {
  state.BaseName = std::string(name);
  state.InputFileName = state.BaseName + ".DF";
  state.OutputFileName = state.BaseName + ".DIF";
  TranslateDataFile(state, files);
  return state.TranslationFailed;
}

}  // namespace vaq::testing
