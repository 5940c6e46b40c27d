/*
 * Runs one planned input of a batch from opening to a finished but uncommitted output. RunJob
 * turns a refused plan or a failed open into an outcome at once; otherwise Translate sets the
 * options, creates the staged output where one is wanted and has WriteTable fill it. Translate
 * reports trouble by exceptions, which RunJob turns into message lines. Two variables they share,
 * the current step and read_failed, tell RunJob how to word a numbered error.
 */
#include "translator/batch/batch_job.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <system_error>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "translator/batch/batch_messages.h"
#include "translator/batch/batch_streams.h"
#include "translator/engine/diagnosis.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"
#include "translator/engine/write_table.h"
#include "translator/engine/xlsx_writer.h"

namespace vaq {
namespace {

// lines and data_lost are set after WriteTable returns, so a translation that throws leaves
// neither. step must be moved before the action it names, since RunJob reads it after an
// exception.
void Translate(FileSource& file, int fd, const PlannedOutput& planned, const JobSettings& settings,
               JobOutcome& outcome, JobStep& step, std::atomic<bool>& read_failed) {
  step = JobStep::kRead;
  WatchedSource source(file, read_failed);
  WriteOptions options;
  // Salvage: the rows and variables the diagnosis finds, a line per problem.
  std::vector<std::string> reports;
  if (settings.salvage) {
    const Metadata diagnosed = Diagnose(source);
    // Refused before the output is staged, so nothing has been created for a file that salvage
    // cannot use.
    if (!IsSalvageable(diagnosed.problems)) throw *RefusalFor(diagnosed);
    options.translate = SalvageOptions(diagnosed);
    for (const Problem& problem : diagnosed.problems) {
      if (problem.severity == Severity::kInfo) continue;
      reports.push_back(BatchMessage(planned.name, SalvageReport(problem)));
    }
  }
  options.format = settings.format;
  options.encoding = settings.encoding;
  options.header = settings.header;
  options.name = planned.input == "-" ? std::string() : planned.input;
  options.time = WorkbookTime(fd);
  // The callback gets a running total, so only the growth since the last call is added. With calls
  // at 16384 and 32768 records, each adds the bytes of 16384 records; for a file of 40000 records
  // the last 7232 are added after WriteTable.
  long reported = 0;
  if (settings.progress != nullptr) {
    options.translate.progress = [&reported, &settings](long read, long) {
      settings.progress->AddBytes(static_cast<std::uint64_t>(read - reported) * kRecordLength);
      reported = read;
    };
  }
  std::optional<DescriptorSink> stdout_sink;
  ByteSink* out = nullptr;
  // An empty output means standard output: nothing is staged, so what has been written there
  // cannot be taken back if the translation fails later.
  if (planned.output.empty()) {
    out = &stdout_sink.emplace(STDOUT_FILENO);
  } else {
    step = JobStep::kCreate;
    outcome.staged = std::make_unique<StagedOutput>(planned.output);
    out = outcome.staged.get();
  }
  step = JobStep::kWrite;
  // A large file is split across settings.translation_threads; each worker
  // reads through a descriptor of its own for the same file.
  options.threads = settings.translation_threads;
  options.reopen = [fd, &read_failed]() -> std::unique_ptr<RecordSource> {
    const int again = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (again < 0) {
      // Set by hand, because the failure comes before there is a WatchedSource for this
      // descriptor; RunJob then words the error as a read failure although step is kWrite.
      read_failed = true;
      RaiseDiskError(errno, DiskAccess::kOpen);
    }
    return std::make_unique<WatchedSource>(std::make_unique<FileSource>(again), read_failed);
  };
  const WriteResult written = WriteTable(source, options, *out);
  if (written.sheets > 1) {
    outcome.lines.push_back(BatchMessage(
        planned.name, std::to_string(written.metadata.rows) + " data rows: the table goes on in " +
                          std::to_string(written.sheets) + " sheets of at most " +
                          std::to_string(kXlsxMaxSheetRows) + " rows"));
  }
  outcome.data_lost = !reports.empty();
  outcome.lines.insert(outcome.lines.end(), reports.begin(), reports.end());
  if (settings.progress != nullptr) {
    // A callback total beyond RecordCount would make the difference negative and, once unsigned,
    // huge; it counts as 0 instead.
    settings.progress->AddBytes(static_cast<std::uint64_t>(source.RecordCount() - reported > 0
                                                               ? source.RecordCount() - reported
                                                               : 0) *
                                kRecordLength);
  }
}

}  // namespace

int OpenBatchInput(const std::string& input, const Text& drive_letter, std::string& failure) {
  if (input == "-") return SpoolStandardInput(failure);
  // Never blocks on a FIFO of that name.
  const int fd = ::open(input.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    failure = errno == ENOENT ? "no such file" : InputErrorText(errno, drive_letter);
    return -1;
  }
  struct stat info;
  // Tested on the open descriptor rather than on the name, so the answer holds for the very file
  // that is read, even if the name has since come to mean another.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    failure = "not a regular file";
    return -1;
  }
  return fd;
}

std::string DiagnosedRefusalText(const DataFileRefusal& refusal, const Metadata& diagnosed,
                                 std::string_view input, const Text& base_name) {
  std::string message = BatchRefusalMessage(refusal, input, base_name);
  // An unknown format or too many variables keep the plain refusal, without a hint at salvage.
  if (refusal.reason == DataFileRefusal::Reason::kNotValid) {
    message += RefusalDetail(diagnosed, "--salvage writes");
  }
  return message;
}

std::string InputErrorText(int errno_value, const Text& drive_letter) {
  (void)drive_letter;  // the batch tool names no DOS drive
  return "cannot read the data file: " + SystemReason(errno_value != 0 ? errno_value : EIO);
}

std::string JobFailureText(int number, int errno_value, JobStep step,
                           const std::filesystem::path& output) {
  return SystemTermsMessage(number, errno_value, step, output);
}

std::string NumberedErrorText(int number, int errno_value, const Text& drive_letter) {
  (void)drive_letter;  // the batch tool names no DOS drive
  return JobFailureText(number, errno_value, JobStep::kRead, {});
}

JobOutcome RunJob(const PlannedOutput& planned, const JobSettings& settings) {
  JobOutcome outcome;
  // Dropping the staged output here leaves a failed job with nothing to commit.
  const auto fail = [&](const std::string& message) {
    outcome.failed = true;
    outcome.staged.reset();
    outcome.lines.push_back(BatchMessage(planned.name, message));
  };
  if (!planned.refusal.empty()) {
    fail(WithReason(planned.refusal, planned.refusal_errno));
    return outcome;
  }
  std::string failure;
  const int fd = OpenBatchInput(planned.input, settings.drive_letter, failure);
  if (fd < 0) {
    fail(failure);
    return outcome;
  }
  JobStep step = JobStep::kRead;
  // Atomic because translation workers on other threads can set it too.
  std::atomic<bool> read_failed{false};
  std::unique_ptr<FileSource> file;
  try {
    file = std::make_unique<FileSource>(fd);
    Translate(*file, fd, planned, settings, outcome, step, read_failed);
  } catch (const NumberedError& error) {
    // Reading goes on while step is already kWrite, so step alone would blame the output for a
    // read error; read_failed overrides it.
    fail(JobFailureText(error.Number(), error.SystemError(), read_failed ? JobStep::kRead : step,
                        planned.output));
  } catch (const DataFileRefusal& refusal) {
    std::string message = BatchRefusalMessage(refusal, planned.input, planned.base_name);
    // The diagnosis reads the file again, so it needs the source, which is declared outside the
    // try block to outlive the failed translation.
    if (file != nullptr && refusal.reason == DataFileRefusal::Reason::kNotValid) {
      try {
        message += RefusalDetail(Diagnose(*file), "--salvage writes");
      } catch (const NumberedError&) {
        // The refusal stands as it is.
      }
    }
    fail(message);
  } catch (const std::bad_alloc&) {
    fail("cannot translate the data file: " + SystemReason(ENOMEM));
  } catch (const std::system_error& error) {
    // The translation falls back to fewer threads; this is what is left
    // when not even that could be had.
    fail("cannot translate the data file: " + SystemReason(error.code().value()));
  }
  if (settings.progress != nullptr) settings.progress->FileDone();
  return outcome;
}

}  // namespace vaq
