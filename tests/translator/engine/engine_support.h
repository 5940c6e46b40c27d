// Helpers of the engine tests: a private temporary folder, whole-file reads
// and writes, the DIF text of a list of lines, and one translation.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/disk_file.h"
#include "translator/engine/translator_state.h"

namespace vaq::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // The names of the files in the folder (hidden ones included).
  std::set<std::string> Names() const;

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);

// The bytes of a DIF file of these lines: each with CR LF, then 1Ah and zero
// bytes up to the next multiple of 128.
std::string DifBytes(const std::vector<std::string>& lines);
// The lines of a DIF file's text up to its 1Ah byte.
std::vector<std::string> DifLines(std::string_view bytes);

// The nine header lines of a table whose tuples have `columns` cells.
std::vector<std::string> DifHeader(int columns);

// A translation of NAME.DF in a folder, as the translator program runs it.
struct Translator {
  explicit Translator(const std::filesystem::path& folder, char drive = 'A');
  // Writes bytes as NAME.DF (unless bytes is empty and write is false) and
  // translates it; returns TranslationFailed.
  int Translate(std::string_view name, std::string_view bytes);
  int TranslateExisting(std::string_view name);

  std::filesystem::path folder;
  TranslatorState state;
  DiskFile files;
};

}  // namespace vaq::testing
