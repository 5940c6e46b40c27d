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

namespace vaq {

struct JobSettings {
  OutputFormat format = OutputFormat::kDif;
  TextEncoding encoding = TextEncoding::kUtf8;
  Text drive_letter = "C";
  ProgressDisplay* progress = nullptr;
  // Threads that one large DIF or CSV translation is split across.
  int translation_threads = 1;
};

struct JobOutcome {
  bool failed = false;
  std::vector<std::string> lines;  // for standard error, in order
  // The complete output, waiting for its commit (RunBatch puts it in place
  // with the others of its group); none for standard output or after a failure.
  std::unique_ptr<StagedOutput> staged;
};

// Translates planned.input. Never raises: a failure is in the outcome.
JobOutcome RunJob(const PlannedOutput& planned, const JobSettings& settings);

// The message for a numbered error raised while a translation ran, with the
// system's reason when errno_value is the system error behind the number.
std::string NumberedErrorText(int number, int errno_value, const Text& drive_letter);

// Opens a data file of the batch ("-": standard input, spooled to a
// temporary file) for reading; -1 with the message in failure when it cannot.
int OpenBatchInput(const std::string& input, const Text& drive_letter, std::string& failure);

// The message for a data file that could not be opened: the disk messages
// for a failing device, else "cannot read the data file", with the reason.
std::string InputErrorText(int errno_value, const Text& drive_letter);

}  // namespace vaq
