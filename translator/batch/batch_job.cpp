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
#include "translator/engine/csv_writer.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/parallel_translation.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"
#include "translator/engine/xlsx_writer.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;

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

// Another's source, read through for a while.
class LentSource final : public RecordSource {
 public:
  explicit LentSource(RecordSource& source) : source_(source) {}
  long RecordCount() const override { return source_.RecordCount(); }
  std::string_view Record(long n) override { return source_.Record(n); }

 private:
  RecordSource& source_;
};

// A workbook for standard output: written to a temporary file, then copied.
struct WorkbookForStdout {
  std::string path;
  int fd = -1;
  WorkbookForStdout() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    path = std::string(folder) + "/dftodif-XXXXXX.xlsx";
    fd = ::mkostemps(path.data(), 5, O_CLOEXEC);
    if (fd < 0) RaiseError(DiskErrorNumber(errno, DiskAccess::kCreate));
  }
  ~WorkbookForStdout() {
    ::unlink(path.c_str());
    if (fd >= 0) ::close(fd);
  }
};

void Translate(int fd, const PlannedOutput& planned, const JobSettings& settings,
               JobOutcome& outcome) {
  FileSource source(fd);
  TranslateOptions options;
  long reported = 0;
  if (settings.progress != nullptr) {
    options.progress = [&reported, &settings](long read, long) {
      settings.progress->AddBytes(static_cast<std::uint64_t>(read - reported) * kRecordLength);
      reported = read;
    };
  }
  const bool to_stdout = planned.output.empty();
  std::optional<DescriptorSink> stdout_sink;
  ByteSink* out = nullptr;
  if (to_stdout) {
    out = &stdout_sink.emplace(STDOUT_FILENO);
  } else {
    outcome.staged = std::make_unique<StagedOutput>(planned.output);
    out = outcome.staged.get();
  }
  // DIF and CSV: a large file is split across settings.translation_threads;
  // each worker reads through a descriptor of its own for the same file.
  // The first opening (the header, and a small file whole) reads through
  // source itself.
  std::atomic<bool> lent{false};
  const SourceOpener open = [&source, &lent, fd]() -> std::unique_ptr<RecordSource> {
    if (!lent.exchange(true)) return std::make_unique<LentSource>(source);
    const int again = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (again < 0) RaiseError(DiskErrorNumber(errno, DiskAccess::kOpen));
    return std::make_unique<FileSource>(again);
  };
  switch (settings.format) {
    case OutputFormat::kDif:
      TranslateDif(open, *out, DifOptions{.end_of_file_block = true}, settings.translation_threads,
                   options);
      break;
    case OutputFormat::kCsv:
      TranslateCsv(open, *out,
                   CsvOptions{.text = settings.encoding == TextEncoding::kCp437 ? CsvText::kCp437
                                                                                : CsvText::kUtf8},
                   settings.translation_threads, options);
      break;
    case OutputFormat::kXlsx: {
      std::optional<WorkbookForStdout> temporary;
      fs::path path;
      XlsxOptions xlsx;
      if (to_stdout) {
        path = temporary.emplace().path;
      } else {
        path = outcome.staged->TemporaryPath();
        xlsx.scratch_folder = planned.output.parent_path();
      }
      XlsxWriter writer(path, xlsx);
      vaq::Translate(source, writer, options);
      if (to_stdout) CopyFileTo(temporary->fd, *out);
      if (writer.SheetCount() > 1) {
        outcome.lines.push_back(BatchMessage(
            planned.name, std::to_string(writer.DataRows()) + " data rows: the table goes on in " +
                              std::to_string(writer.SheetCount()) + " sheets of at most " +
                              std::to_string(kXlsxMaxSheetRows) + " rows"));
      }
      break;
    }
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
  if (input == "-") {
    const int fd = SpoolStandardInput();
    if (fd < 0) failure = WithReason("cannot read standard input", errno);
    return fd;
  }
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
    fail(RefusalMessage(refusal, planned.base_name));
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
