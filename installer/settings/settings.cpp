#include "installer/settings/settings.h"

#include <algorithm>

namespace vaq {
namespace {

// The reader ends an item after this many characters; a text that long may
// have been cut, and written back in quotes it would not read back whole.
constexpr std::size_t kItemLimit = 255;

// A drive text is shown by its first character and written back between
// double quotes: a quote would break the file's line, and a control code
// would move the cursor or clear the screen when shown.
bool UsableDriveText(const Text& text) {
  if (text.size() >= kItemLimit) return false;
  return std::none_of(text.begin(), text.end(), [](char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < 32 || c == '"';
  });
}

}  // namespace

InstallSettings ReadSettings(DiskFile& files, ErrorTrap& trap) {
  InstallSettings read;
  const bool done = RunUnderTrap(
      trap,
      [&] {
        files.OpenFile("I", kSettingsFileNumber, kSettingsFileName);
        read.programDrive = files.InputText(kSettingsFileNumber);
        read.dataDrive = files.InputText(kSettingsFileNumber);
        read.tones = files.InputInteger(kSettingsFileNumber);
        read.display = files.InputInteger(kSettingsFileNumber);
        files.CloseFile(kSettingsFileNumber);
      },
      [&](int) { trap.ResumeAt(); });
  if (!done || !UsableDriveText(read.programDrive) || !UsableDriveText(read.dataDrive)) return {};
  return read;
}

void WriteSettings(DiskFile& files, const InstallSettings& settings) {
  // A file left open by a failed read or an earlier failed attempt is
  // dropped, never completed: a partial settings file must not replace the
  // earlier one.
  files.AbandonFile(kSettingsFileNumber);
  files.OpenFile("O", kSettingsFileNumber, kSettingsFileName);
  files.FileWrite(kSettingsFileNumber,
                  {settings.programDrive, settings.dataDrive, settings.tones, settings.display});
  files.CloseFile(kSettingsFileNumber);
}

}  // namespace vaq
