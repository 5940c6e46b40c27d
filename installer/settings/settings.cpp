#include "installer/settings/settings.h"

#include <algorithm>
#include <string>

#include "services/errors/errors.h"
#include "services/files/sequential_input.h"
#include "services/numbers/numbers.h"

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

// The four items in file order, each read by the caller's text or integer
// reader (which raise a numbered error when the file has no such item).
template <class TextItem, class IntegerItem>
InstallSettings ReadItems(TextItem text, IntegerItem integer) {
  InstallSettings read;
  read.programDrive = text();
  read.dataDrive = text();
  read.tones = integer();
  read.display = integer();
  return read;
}

InstallSettings Checked(const InstallSettings& read) {
  if (!UsableDriveText(read.programDrive) || !UsableDriveText(read.dataDrive)) return {};
  return read;
}

}  // namespace

InstallSettings ReadSettings(DiskFile& files, ErrorTrap& trap) {
  InstallSettings read;
  const bool done = RunUnderTrap(
      trap,
      [&] {
        files.OpenFile("I", kSettingsFileNumber, kSettingsFileName);
        read = ReadItems([&] { return files.InputText(kSettingsFileNumber); },
                         [&] { return files.InputInteger(kSettingsFileNumber); });
        files.CloseFile(kSettingsFileNumber);
      },
      [&](int) { trap.ResumeAt(); });
  if (!done) return {};
  return Checked(read);
}

InstallSettings ParseSettings(std::string_view bytes) {
  SequentialInput input(bytes);
  try {
    // As DiskFile's InputText and InputInteger read the items.
    return Checked(ReadItems([&] { return input.ReadItem(false); },
                             [&] { return RoundToInteger(ParseNumber(input.ReadItem(true))); }));
  } catch (const NumberedError&) {
    return {};
  }
}

Text SettingsLine(const InstallSettings& settings) {
  return "\"" + settings.programDrive + "\",\"" + settings.dataDrive + "\"," +
         std::to_string(settings.tones) + "," + std::to_string(settings.display);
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
