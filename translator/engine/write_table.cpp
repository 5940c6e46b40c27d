#include "translator/engine/write_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/files/file_reads.h"
#include "services/files/staged_output.h"
#include "translator/engine/csv_writer.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/xlsx_writer.h"

namespace vaq {
namespace {

// Another's source, read through for a while.
class LentSource final : public RecordSource {
 public:
  explicit LentSource(RecordSource& source) : source_(source) {}
  long RecordCount() const override { return source_.RecordCount(); }
  std::string_view Record(long n) override { return source_.Record(n); }

 private:
  RecordSource& source_;
};

// A workbook for a sink other than a staged output: built in a temporary
// file, then copied to the sink.
struct WorkbookFile {
  std::string path;
  int fd = -1;
  WorkbookFile() {
    const char* folder = std::getenv("TMPDIR");
    if (folder == nullptr || *folder == '\0') folder = "/tmp";
    path = std::string(folder) + "/dftodif-XXXXXX.xlsx";
    fd = ::mkostemps(path.data(), 5, O_CLOEXEC);
    if (fd < 0) RaiseError(DiskErrorNumber(errno, DiskAccess::kCreate));
  }
  ~WorkbookFile() {
    ::unlink(path.c_str());
    if (fd >= 0) ::close(fd);
  }
  WorkbookFile(const WorkbookFile&) = delete;
  WorkbookFile& operator=(const WorkbookFile&) = delete;

  void CopyTo(ByteSink& out) const {
    std::vector<char> block(1 << 20);
    for (off_t offset = 0;;) {
      const ssize_t n = ReadFull(fd, block.data(), block.size(), offset);
      if (n < 0) RaiseError(DiskErrorNumber(errno, DiskAccess::kRead));
      if (n == 0) return;
      out.Write(std::string_view(block.data(), static_cast<std::size_t>(n)));
      offset += n;
    }
  }
};

WriteResult WriteWorkbook(RecordSource& source, const WriteOptions& options, ByteSink& out) {
  XlsxOptions xlsx;
  xlsx.sheet_rows = options.sheet_rows;
  std::optional<WorkbookFile> temporary;
  std::filesystem::path path;
  if (const auto* staged = dynamic_cast<const StagedOutput*>(&out)) {
    // The workbook is written over the staged temporary, its row data kept
    // beside it (the same file system, never a memory-backed /tmp).
    path = staged->TemporaryPath();
    xlsx.scratch_folder = path.parent_path();
    if (xlsx.scratch_folder.empty()) xlsx.scratch_folder = ".";
  } else {
    path = temporary.emplace().path;
  }
  XlsxWriter writer(path, xlsx);
  WriteResult result;
  result.metadata = Translate(source, writer, options.translate);
  if (temporary) temporary->CopyTo(out);
  result.sheets = writer.SheetCount();
  return result;
}

}  // namespace

WriteResult WriteTable(RecordSource& source, const WriteOptions& options, ByteSink& out) {
  if (options.format == OutputFormat::kXlsx) return WriteWorkbook(source, options, out);
  PartWriterMaker make;
  if (options.format == OutputFormat::kDif) {
    make = [](ByteSink& sink) {
      return std::make_unique<DifWriter>(sink, DifOptions{.end_of_file_block = true});
    };
  } else {
    make = [text = options.encoding](ByteSink& sink) {
      return std::make_unique<CsvWriter>(sink, CsvOptions{.text = text});
    };
  }
  // The first opening (the header, and a small file whole) reads through
  // source itself; each further worker through a source of its own.
  std::atomic<bool> lent{false};
  const SourceOpener open = [&]() -> std::unique_ptr<RecordSource> {
    if (!lent.exchange(true)) return std::make_unique<LentSource>(source);
    return options.reopen();
  };
  WriteResult result;
  result.metadata =
      TranslateInParts(open, out, make, options.reopen ? options.threads : 1, options.translate);
  return result;
}

}  // namespace vaq
