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
#include "translator/engine/xlsx_parallel.h"
#include "translator/engine/xlsx_writer.h"
#if !defined(__EMSCRIPTEN__)
#include "translator/engine/zlib_deflater.h"
#endif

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

// The workbook streamed into out: a staged output gets its entries' headers
// patched in place, any other sink data descriptors.
WriteResult WriteWorkbook(const SourceOpener& open, const WriteOptions& options, ByteSink& out) {
  XlsxOptions xlsx;
  xlsx.sheet_rows = options.sheet_rows;
  xlsx.sheet_name = options.name.empty() ? std::string() : XlsxSheetName(options.name);
  xlsx.time = options.time;
  // The threads: a third render rows to XML (one: the calling thread), the
  // rest deflate it, which takes about three times as long.
  const int threads = options.reopen ? std::max(1, options.threads) : 1;
  const int render = std::max(1, threads / 3);
  std::unique_ptr<Deflater> own;
  Deflater* deflater = options.deflater;
  if (deflater == nullptr) {
#if defined(__EMSCRIPTEN__)
    RaiseError(kDiskMediaError);  // the web module brings its own deflate
#else
    own = MakeZlibDeflater(threads == 1 ? 1 : threads - render + 1);
    deflater = own.get();
#endif
  }
  std::optional<DescriptorPatcher> patcher;
  if (const auto* staged = dynamic_cast<const StagedOutput*>(&out)) {
    patcher.emplace(staged->Descriptor());
  }
  XlsxWriter writer(out, *deflater, patcher ? &*patcher : nullptr, xlsx);
  WriteResult result;
  result.metadata = TranslateXlsx(open, writer, threads == 1 ? 1 : render, options.translate);
  result.sheets = writer.SheetCount();
  return result;
}

}  // namespace

WriteResult WriteTable(RecordSource& source, const WriteOptions& options, ByteSink& out) {
  // The first opening (the header, and a small file whole) reads through
  // source itself; each further worker through a source of its own.
  std::atomic<bool> lent{false};
  const SourceOpener open = [&]() -> std::unique_ptr<RecordSource> {
    if (!lent.exchange(true)) return std::make_unique<LentSource>(source);
    return options.reopen();
  };
  if (options.format == OutputFormat::kXlsx) return WriteWorkbook(open, options, out);
  PartWriterMaker make;
  if (options.format == OutputFormat::kDif) {
    make = [](ByteSink& sink) {
      return std::make_unique<DifWriter>(sink, DifOptions{.end_of_file_block = true});
    };
  } else {
    make = [csv = CsvOptions{.text = options.encoding, .header = options.header}](ByteSink& sink) {
      return std::make_unique<CsvWriter>(sink, csv);
    };
  }
  WriteResult result;
  result.metadata =
      TranslateInParts(open, out, make, options.reopen ? options.threads : 1, options.translate);
  return result;
}

}  // namespace vaq
