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
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"
#include "translator/engine/write_table.h"
#include "translator/engine/xlsx_writer.h"

namespace vaq {
namespace {

// errno as a failing step left it is the reason behind a numbered error only
// when it maps to that number.
bool ExplainsNumber(int errno_value, int number) {
  if (errno_value == 0) return false;
  for (DiskAccess access : {DiskAccess::kOpen, DiskAccess::kCreate, DiskAccess::kRead,
                            DiskAccess::kWrite, DiskAccess::kDelete}) {
    if (DiskErrorNumber(errno_value, access) == number) return true;
  }
  return false;
}

void Translate(int fd, const PlannedOutput& planned, const JobSettings& settings,
               JobOutcome& outcome) {
  FileSource source(fd);
  WriteOptions options;
  options.format = settings.format;
  options.encoding = settings.encoding;
  long reported = 0;
  if (settings.progress != nullptr) {
    options.translate.progress = [&reported, &settings](long read, long) {
      settings.progress->AddBytes(static_cast<std::uint64_t>(read - reported) * kRecordLength);
      reported = read;
    };
  }
  std::optional<DescriptorSink> stdout_sink;
  ByteSink* out = nullptr;
  if (planned.output.empty()) {
    out = &stdout_sink.emplace(STDOUT_FILENO);
  } else {
    outcome.staged = std::make_unique<StagedOutput>(planned.output);
    out = outcome.staged.get();
  }
  // A large file is split across settings.translation_threads; each worker
  // reads through a descriptor of its own for the same file.
  options.threads = settings.translation_threads;
  options.reopen = [fd]() -> std::unique_ptr<RecordSource> {
    const int again = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (again < 0) RaiseError(DiskErrorNumber(errno, DiskAccess::kOpen));
    return std::make_unique<FileSource>(again);
  };
  const WriteResult written = WriteTable(source, options, *out);
  if (written.sheets > 1) {
    outcome.lines.push_back(BatchMessage(
        planned.name, std::to_string(written.metadata.rows) + " data rows: the table goes on in " +
                          std::to_string(written.sheets) + " sheets of at most " +
                          std::to_string(kXlsxMaxSheetRows) + " rows"));
  }
  if (settings.progress != nullptr) {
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
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    failure = "not a regular file";
    return -1;
  }
  return fd;
}

std::string InputErrorText(int errno_value, const Text& drive_letter) {
  const int number = DiskErrorNumber(errno_value, DiskAccess::kOpen);
  if (number == kDiskFull || number == kTooManyFiles || number == kDiskWriteProtect ||
      number == kDiskNotReady || number == kDiskMediaError) {
    return WithReason(TranslationErrorMessage(number, drive_letter), errno_value);
  }
  return WithReason("cannot read the data file", errno_value);
}

std::string NumberedErrorText(int number, int errno_value, const Text& drive_letter) {
  int reason = ExplainsNumber(errno_value, number) ? errno_value : 0;
  // A name longer than the folder takes is refused before any system call.
  if (reason == 0 && number == kBadFileName) reason = ENAMETOOLONG;
  return WithReason(TranslationErrorMessage(number, drive_letter), reason);
}

JobOutcome RunJob(const PlannedOutput& planned, const JobSettings& settings) {
  JobOutcome outcome;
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
  try {
    Translate(fd, planned, settings, outcome);
  } catch (const NumberedError& error) {
    const int errno_value = errno;
    fail(NumberedErrorText(error.Number(), errno_value, settings.drive_letter));
  } catch (const DataFileRefusal& refusal) {
    fail(BatchRefusalMessage(refusal, planned.input, planned.base_name));
  } catch (const std::bad_alloc&) {
    fail(TranslationErrorMessage(7, settings.drive_letter));
  } catch (const std::system_error& error) {
    // The translation falls back to fewer threads; this is what is left
    // when not even that could be had.
    fail(WithReason("cannot translate the data file", error.code().value()));
  }
  if (settings.progress != nullptr) settings.progress->FileDone();
  return outcome;
}

}  // namespace vaq
