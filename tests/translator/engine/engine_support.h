// Helpers of the engine tests: the DIF text of a list of lines, and one
// translation (with the shared temporary folder and file helpers).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/disk_file.h"
#include "tests/support/temp_dir.h"
#include "translator/app/translator_state.h"

namespace vaq::testing {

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
