// The installer's settings file INSTALL.INS: one line of two quoted drive
// texts and two integers, read at start and replaced after the last answer.
#pragma once

#include <string_view>

#include "services/errors/error_trap.h"
#include "services/files/disk_file.h"
#include "services/text/text.h"

namespace vaq {

inline constexpr int kSettingsFileNumber = 1;
inline constexpr const char* kSettingsFileName = "INSTALL.INS";

// The four items, in file order, with the defaults of a first run.
struct InstallSettings {
  Text programDrive = "A:";
  Text dataDrive = "B:";
  int tones = -1;    // -1 tones normally on, 0 off
  int display = -1;  // -1 colour monitor, 1 black & white, 0 test line not legible
  bool operator==(const InstallSettings&) const = default;
};

// Reads INSTALL.INS under `trap`, which it arms. Never fails: any error gives
// all four defaults, silently, and so does a drive text that could not be
// shown or written back (a double quote, a control code, a text cut at the
// 255-character item limit). After a failure part-way the file may still be
// open.
InstallSettings ReadSettings(DiskFile& files, ErrorTrap& trap);

// ReadSettings over the bytes of a settings file in memory, item by item
// with the same reading rules and the same checks: the route of the fuzz
// target, which would otherwise create, sync and remove a file every run.
InstallSettings ParseSettings(std::string_view bytes);

// The line WriteSettings writes, without its line end: the four items in
// write form ("A:","B:",-1,-1).
Text SettingsLine(const InstallSettings& settings);

// Replaces INSTALL.INS with the settings. Raises the numbered error of any
// failing step; the earlier file then stays as it was, because the new one
// replaces it only when closed complete.
void WriteSettings(DiskFile& files, const InstallSettings& settings);

}  // namespace vaq
