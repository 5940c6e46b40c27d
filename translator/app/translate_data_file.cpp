// TranslateDataFile: the translator program's translation, with its file
// table (data file 3, output file 1), its error trap and its messages, around
// the engine core.
#include "services/errors/error_trap.h"
#include "translator/app/disk_file_source.h"
#include "translator/app/translator_state.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"

namespace vaq {

void LoadLayerNames(TranslatorState& state) { state.LayerNames = StandardLayerNames(); }

namespace {

// Discards every file the failed translation left open, so that an earlier
// output file stays as it was and no partial one is left.
void AbandonAll(DiskFile& files) {
  try {
    files.AbandonAllFiles();
  } catch (const NumberedError&) {
    // Nothing more can be undone.
  }
}

// Opens the data file as records of 64 bytes. It must exist: the record
// mode would create a missing one empty (a file removed after the listing
// would then be listed next time).
void OpenDataFile(DiskFile& files, const TranslatorState& state) {
  try {
    files.OpenExistingRecordFile(kDataFileNumber, state.InputFileName, kRecordLength);
  } catch (const NumberedError& error) {
    if (error.Number() != kFileNotFound) throw;
    throw DataFileRefusal{DataFileRefusal::Reason::kNotValid};
  }
}

void CopyVariables(const Metadata& metadata, TranslatorState& state) {
  for (const VariableInfo& variable : metadata.variables) {
    VariableEntry& entry = state.VariableTable[static_cast<std::size_t>(variable.number)];
    entry.isInput = variable.is_input ? -1 : 0;
    entry.isLayerCoded = variable.layer_coded ? -1 : 0;
    entry.name = variable.name;
    entry.subheading = variable.subheading;
  }
}

// Steps 1 to 14 with the trap armed: open both files, translate, close.
void Steps(TranslatorState& state, DiskFile& files) {
  state.TranslationFailed = 0;
  files.CloseAllFiles();
  // Each translation starts from an empty table, so its result depends only
  // on the file it reads.
  state.VariableTable.fill(VariableEntry{});
  OpenDataFile(files, state);
  DiskFileSource source(files, kDataFileNumber);
  TranslateOptions options;
  options.layer_names = &state.LayerNames;
  options.progress = state.Progress;
  options.progress_interval = state.ProgressInterval;
  files.OpenFile("O", kOutputFileNumber, state.OutputFileName);
  DifWriter dif(files.OutputSink(kOutputFileNumber));
  CopyVariables(Translate(source, dif, options), state);
  files.CloseAllFiles();
}

void Run(TranslatorState& state, DiskFile& files) {
  try {
    const bool done = RunUnderTrap(
        state.Trap, [&] { Steps(state, files); },
        [&](int number) {
          state.TranslationFailed = -1;
          state.Trap.ResumeAt();
          state.Trap.ClearErrorTrap();
          AbandonAll(files);
          state.MessageText = TranslationErrorMessage(number, state.DriveLetter);
        });
    if (done) state.Trap.ClearErrorTrap();
  } catch (const DataFileRefusal& refusal) {
    AbandonAll(files);
    state.Trap.ClearErrorTrap();
    state.TranslationFailed = -1;
    state.MessageText = RefusalMessage(refusal, state.BaseName);
  }
}

}  // namespace

void TranslateDataFile(TranslatorState& state, DiskFile& files) { Run(state, files); }

}  // namespace vaq
