#include "tests/translator/engine/engine_support.h"

#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace vaq::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vaq-engine-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  std::filesystem::remove_all(path_, error);
}

std::set<std::string> TempDir::Names() const {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string DifBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\r\n";
  bytes += '\x1a';
  bytes.resize((bytes.size() + 127) / 128 * 128, '\0');
  return bytes;
}

std::vector<std::string> DifLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1a'));
  std::vector<std::string> lines;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find("\r\n");
    lines.emplace_back(bytes.substr(0, end));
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
