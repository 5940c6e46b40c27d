// One input of a batch: its translation into a staged output (or standard
// output), and the commit that puts the output in place.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/files/staged_output.h"
#include "services/text/text.h"
#include "translator/batch/batch_names.h"
#include "translator/batch/batch_options.h"
#include "translator/batch/progress_display.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"

namespace vaq {

struct JobSettings {
  OutputFormat format = OutputFormat::kDif;
  TextEncoding encoding = TextEncoding::kUtf8;
  CsvHeader header = CsvHeader::kThree;
  Text drive_letter = "C";
  ProgressDisplay* progress = nullptr;
  // Threads that one large DIF or CSV translation is split across.
  int translation_threads = 1;
  // Damaged files: write their complete rows (the problems go to lines).
  bool salvage = false;
};

struct JobOutcome {
  bool failed = false;
  // Written by salvage, with a problem above info (rows left out or suspect).
  bool data_lost = false;
  std::vector<std::string> lines;  // for standard error, in order
  // The complete output, waiting for its commit (RunBatch puts it in place
  // with the others of its group); none for standard output or after a failure.
  std::unique_ptr<StagedOutput> staged;
};

// Translates planned.input. Never raises: a failure is in the outcome.
JobOutcome RunJob(const PlannedOutput& planned, const JobSettings& settings);

using JobStep = FailedStep;

// The message for a numbered error raised while a translation ran, in the
// system's terms: "cannot replace out/X.DIF: Permission denied", "cannot
// write out/X.DIF: No space left on device", "out/X.DIF is a directory",
// "cannot read the data file: Input/output error", always with the system's
// reason (errno_value, the error's SystemError, where it explains the
// number); a number no system error lies behind is "cannot translate the data
// file: " and its text.
// An empty output is standard output.
std::string JobFailureText(int number, int errno_value, JobStep step,
                           const std::filesystem::path& output);

// JobFailureText for a failure while reading (--info).
std::string NumberedErrorText(int number, int errno_value, const Text& drive_letter);

// Opens a data file of the batch ("-": standard input, spooled to a
// temporary file) for reading; -1 with the message in failure when it cannot.
int OpenBatchInput(const std::string& input, const Text& drive_letter, std::string& failure);

// The message of a data file refused by the engine, with the problem the
// diagnosis found and the way forward where salvage can read it.
// input "-" is standard input, worded as BatchRefusalMessage does.
std::string DiagnosedRefusalText(const DataFileRefusal& refusal, const Metadata& diagnosed,
                                 std::string_view input, const Text& base_name);

// The message for a data file that could not be opened: "cannot read the
// data file: " and the system's reason.
std::string InputErrorText(int errno_value, const Text& drive_letter);

}  // namespace vaq
