// Fuzzes the settings reader: any bytes as INSTALL.INS, read in memory
// through the reader's own rules (no file is created, synced or removed, so
// a run costs microseconds). Reading must never fail, must give either the
// file's items or all four defaults, and what it gives must survive being
// written back and read a second time unchanged. That the memory route reads
// as the file route does, and writes what WriteSettings writes, is checked
// by the settings tests.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "installer/settings/settings.h"

namespace {

bool ShowableDrive(const vaq::Text& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == '"') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const vaq::InstallSettings read =
      vaq::ParseSettings(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!ShowableDrive(read.programDrive) || !ShowableDrive(read.dataDrive)) std::abort();
  // The file WriteSettings writes: the line, CR LF and the end-of-file byte.
  const std::string written = vaq::SettingsLine(read) + "\r\n\x1a";
  if (!(vaq::ParseSettings(written) == read)) std::abort();
  return 0;
}
