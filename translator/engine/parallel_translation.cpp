#include "translator/engine/parallel_translation.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "translator/engine/data_records.h"

namespace vaq {
namespace {

// Data records per run of rows: its text stays within one part writer's
// buffer (the cells of a 4-byte slot are at most about 40 bytes of DIF,
// fewer of CSV).
constexpr long kRunRecords = 1024;
// Below this many data records one thread does it all.
constexpr long kParallelRecords = 4 * kRunRecords;
static_assert(kRunRecords * kSlotsPerRecord * 40 < PartWriter::kPartCapacity);

// The runs' turns at the sink and how the translation ends.
class Runs {
 public:
  explicit Runs(ByteSink& out) : out_(out) {}

  long Take() {
    std::lock_guard lock(mutex_);
    return stopped_ ? -1 : next_++;
  }

  // Waits for run k's turn; false when the translation ended before it.
  bool AwaitTurn(long k) {
    std::unique_lock lock(mutex_);
    turn_changed_.wait(lock, [&] { return turn_ == k || (stopped_ && end_run_ < k); });
    return !(stopped_ && end_run_ < k);
  }
  // Run k's bytes; only during its turn.
  void Write(std::string_view bytes) {
    out_.Write(bytes);
    written_ += bytes.size();
  }
  // Ends run k's turn: rows it held, whether it reached the end marker or
  // failed (error set).
  void Finish(long k, long rows, bool ended, std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    rows_ += rows;
    if (ended || error) {
      stopped_ = true;
      end_run_ = k;
      error_ = error;
    }
    turn_ = k + 1;
    turn_changed_.notify_all();
  }
  // A worker that cannot start: the translation fails unless it has ended.
  void Fail(std::exception_ptr error) {
    std::lock_guard lock(mutex_);
    if (!stopped_) {
      stopped_ = true;
      end_run_ = -1;
      error_ = error;
    }
    turn_changed_.notify_all();
  }

  // The record of the last progress report; only during a run's turn.
  long& last_report() { return last_report_; }

  long rows() const { return rows_; }
  std::uint64_t written() const { return written_; }
  std::exception_ptr error() const { return error_; }

 private:
  ByteSink& out_;
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  long next_ = 0;
  long turn_ = 0;
  bool stopped_ = false;
  long end_run_ = 0;
  long rows_ = 0;
  long last_report_ = 0;
  std::uint64_t written_ = 0;
  std::exception_ptr error_;
};

// A worker's sink: the bytes of its run k go out only during the run's turn.
class RunSink final : public ByteSink {
 public:
  explicit RunSink(Runs& runs) : runs_(runs) {}
  void Start(long k) {
    k_ = k;
    has_turn_ = false;
  }
  void Write(std::string_view bytes) override {
    if (!has_turn_) {
      has_turn_ = runs_.AwaitTurn(k_);
      if (!has_turn_) throw Dropped{};
    }
    runs_.Write(bytes);
  }
  bool has_turn() const { return has_turn_; }
  struct Dropped {};

 private:
  Runs& runs_;
  long k_ = 0;
  bool has_turn_ = false;
};

void Worker(const SourceOpener& open, const PartWriterMaker& make, const TranslateOptions& options,
            long rows_per_run, Runs& runs) {
  RunSink sink(runs);
  std::unique_ptr<RecordSource> source;
  std::unique_ptr<TableReader> reader;
  std::unique_ptr<PartWriter> writer;
  try {
    source = open();
    // Progress is reported here, in the file's order, never by the reader.
    TranslateOptions reader_options = options;
    reader_options.progress = nullptr;
    reader = std::make_unique<TableReader>(*source, reader_options);
    writer = make(sink);
    writer->BeginPart();
  } catch (...) {
    runs.Fail(std::current_exception());
    return;
  }
  const Metadata& meta = reader->metadata();
  const long variables = static_cast<long>(meta.variables.size());
  const long interval = options.progress_interval > 0 ? options.progress_interval : 16384;
  for (;;) {
    const long k = runs.Take();
    if (k < 0) return;
    sink.Start(k);
    bool ended = false;
    std::exception_ptr error;
    const long first_row = k * rows_per_run;
    try {
      reader->Seek(first_row);
      RowKind kind;
      std::span<const TableCell> cells;
      long row = 0;
      for (; row < rows_per_run; ++row) {
        if (!reader->Next(kind, cells)) {
          ended = true;
          break;
        }
        writer->Row(kind, cells);
      }
      writer->Flush();
    } catch (const RunSink::Dropped&) {
      return;  // the translation ended before this run: so it did before any later one
    } catch (...) {
      error = std::current_exception();
    }
    if (!sink.has_turn() && !runs.AwaitTurn(k)) return;
    if (!error && options.progress) {
      const long record =
          meta.first_data_record + (first_row + rows_per_run) * variables / kSlotsPerRecord;
      if (record - runs.last_report() >= interval) {
        options.progress(std::min(record, meta.record_count), meta.record_count);
        runs.last_report() = record;
      }
    }
    runs.Finish(k, reader->metadata().rows - first_row, ended, error);
    if (ended || error) return;
  }
}

}  // namespace

int DefaultTranslationThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(n, 1u, 6u));
}

Metadata TranslateInParts(const SourceOpener& open, ByteSink& out, const PartWriterMaker& make,
                          int threads, const TranslateOptions& options) {
  std::unique_ptr<RecordSource> source = open();
  const std::unique_ptr<PartWriter> writer = make(out);
  TranslateOptions own = options;
  own.number_text = options.number_text && writer->WantsNumberText();
  TableReader reader(*source, own);
  writer->Begin(reader.metadata());
  RowKind kind;
  std::span<const TableCell> cells;
  for (int heading = 0; heading < 3; ++heading) {
    reader.Next(kind, cells);
    writer->Row(kind, cells);
  }
  const Metadata& meta = reader.metadata();
  const long data_records = meta.record_count - meta.first_data_record + 1;
  if (threads <= 1 || data_records < kParallelRecords) {
    while (reader.Next(kind, cells)) writer->Row(kind, cells);
    writer->End();
    return reader.metadata();
  }
  writer->Flush();
  source.reset();

  const long variables = static_cast<long>(meta.variables.size());
  const long rows_per_run = std::max(1L, kRunRecords * kSlotsPerRecord / variables);
  Runs runs(out);
  runs.last_report() = meta.first_data_record;
  {
    // Fewer threads than asked only make it slower: the translation goes on
    // with the workers that started, or on this thread when none did.
    std::vector<std::jthread> workers;
    workers.reserve(static_cast<std::size_t>(threads));
    for (int i = 0; i < threads; ++i) {
      try {
        workers.emplace_back([&] { Worker(open, make, own, rows_per_run, runs); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (workers.empty()) Worker(open, make, own, rows_per_run, runs);
  }
  if (runs.error()) std::rethrow_exception(runs.error());
  writer->AddPartBytes(runs.written());
  writer->End();
  Metadata result = meta;
  result.rows = runs.rows();
  return result;
}

}  // namespace vaq
