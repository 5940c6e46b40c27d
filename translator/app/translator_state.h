// The translator's state shared by the main flow and the translation engine,
// and the translation of one data file (.DF) into a DIF file.
#pragma once

#include <array>

#include "services/errors/error_trap.h"
#include "services/files/disk_file.h"
#include "services/text/text.h"
#include "translator/engine/table_reader.h"

namespace vaq {

// File numbers a translation uses.
inline constexpr int kOutputFileNumber = 1;
inline constexpr int kDataFileNumber = 3;

// One variable of the data file being translated.
struct VariableEntry {
  int isInput = 0;       // -1 true, 0 false
  int isLayerCoded = 0;  // -1 true, 0 false: values are layer codes, written as LayerNames
  Text name;             // 12 characters, as in the file
  Text subheading;       // 12 characters, as in the file
};

struct TranslatorState {
  Text DriveLetter = "C";     // one letter
  Text BaseName;              // at most 8 characters: used in messages
  Text InputFileName;         // BaseName + ".DF"
  Text OutputFileName;        // BaseName + ".DIF"
  LayerNameTable LayerNames;  // set by LoadLayerNames
  int TranslationFailed = 0;  // 0 after success, -1 after a failure
  Text MessageText;           // the failure message (at most 80 characters)
  std::array<VariableEntry, kMaxVariables + 1> VariableTable;  // entries 0 to 150

  // The program's error state; a translation arms it as its first action and
  // disarms it before it returns.
  ErrorTrap Trap;

  // Optional: called about every ProgressInterval data records, so the
  // program can keep its screen alive during a long translation.
  ProgressCallback Progress;
  long ProgressInterval = 16384;
};

// Loads the eight layer names (index 0 to 7) into state.LayerNames.
void LoadLayerNames(TranslatorState& state);

// Translates state.InputFileName into state.OutputFileName through files.
// Always returns; TranslationFailed is 0 when the output was written and -1
// otherwise, with MessageText set. A failed translation leaves an earlier
// output file as it was and no new or partial file. Writes nothing on the screen.
void TranslateDataFile(TranslatorState& state, DiskFile& files);

}  // namespace vaq
