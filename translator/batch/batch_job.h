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
};

struct JobOutcome {
  bool failed = false;
  std::vector<std::string> lines;  // for standard error, in order
  // The complete output, waiting for its commit; none for standard output
  // or after a failure.
  std::unique_ptr<StagedOutput> staged;
};

// Translates planned.input. Never raises: a failure is in the outcome.
JobOutcome RunJob(const PlannedOutput& planned, const JobSettings& settings);

// Puts a translated output in place (see StagedOutput::Commit); a failure
// is added to the outcome.
void CommitJob(JobOutcome& outcome, const PlannedOutput& planned, const JobSettings& settings,
               bool sync, bool sync_folder);

using JobStep = FailedStep;

// The message for a numbered error raised while a translation ran, in the
// system's terms: "cannot replace out/X.DIF: Permission denied", "cannot
// write out/X.DIF: No space left on device", "out/X.DIF is a directory",
// "cannot read the data file: Input/output error", always with the system's
// reason (errno_value where it is the error behind the number); a number no
// system error lies behind is "cannot translate the data file: " and its text.
// An empty output is standard output.
std::string JobFailureText(int number, int errno_value, JobStep step,
                           const std::filesystem::path& output);

// JobFailureText for a failure while reading (--info).
std::string NumberedErrorText(int number, int errno_value, const Text& drive_letter);

// Opens a data file of the batch ("-": standard input, spooled to a
// temporary file) for reading; -1 with the message in failure when it cannot.
int OpenBatchInput(const std::string& input, const Text& drive_letter, std::string& failure);

// The message for a data file that could not be opened: "cannot read the
// data file: " and the system's reason.
std::string InputErrorText(int errno_value, const Text& drive_letter);

}  // namespace vaq
