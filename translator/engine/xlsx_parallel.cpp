#include "translator/engine/xlsx_parallel.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "translator/engine/data_records.h"

namespace vaq {
namespace {

constexpr long kRunRecords = 1024;                  // data records per run of rows, at most
constexpr long kRunBytes = 512 * 1024;              // sheet XML per run, about
constexpr long kParallelRecords = 4 * kRunRecords;  // below this, one thread

// One run's XML: a segment per sheet it touches.
struct Segment {
  int sheet = 0;
  std::string xml;
  long rows = 0;
};
struct Run {
  std::vector<Segment> segments;
  bool ended = false;  // the end marker was reached in this run
  std::exception_ptr error;
  bool done = false;
};

class Runs {
 public:
  Runs(const XlsxWriter& writer, long rows_per_run, long window, std::size_t reserve)
      : writer_(writer), rows_per_run_(rows_per_run), window_(window), reserve_(reserve) {}

  // A worker's loop: takes runs while there are, within the window ahead of
  // the writer.
  void Work(const SourceOpener& open, const TranslateOptions& options) {
    std::unique_ptr<RecordSource> source;
    std::unique_ptr<TableReader> reader;
    std::exception_ptr failure;
    try {
      source = open();
      TranslateOptions own = options;
      own.progress = nullptr;
      reader = std::make_unique<TableReader>(*source, own);
    } catch (...) {
      failure = std::current_exception();
    }
    for (;;) {
      long k = 0;
      {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [this] { return stopped_ || next_ < taken_ + window_; });
        if (stopped_) return;
        k = next_++;
        runs_.emplace_back();
      }
      Run run;
      if (failure) {
        run.error = failure;
      } else {
        Render(*reader, k, run);
      }
      {
        std::lock_guard lock(mutex_);
        runs_[static_cast<std::size_t>(k - taken_)] = std::move(run);
        runs_[static_cast<std::size_t>(k - taken_)].done = true;
      }
      ready_.notify_all();
      if (failure) return;
    }
  }

  // The writer's side: the next run in order, once rendered.
  Run Next() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return !runs_.empty() && runs_.front().done; });
    Run run = std::move(runs_.front());
    runs_.pop_front();
    ++taken_;
    space_.notify_all();
    return run;
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stopped_ = true;
    }
    space_.notify_all();
  }

 private:
  void Render(TableReader& reader, long k, Run& run) {
    try {
      const long first = k * rows_per_run_;
      reader.Seek(first);
      RowKind kind;
      std::span<const TableCell> cells;
      for (long i = 0; i < rows_per_run_; ++i) {
        if (!reader.Next(kind, cells)) {
          run.ended = true;
          break;
        }
        const long row = first + i;
        const int sheet = writer_.SheetOfRow(row);
        if (run.segments.empty() || run.segments.back().sheet != sheet) {
          run.segments.emplace_back().sheet = sheet;
          run.segments.back().xml.reserve(reserve_);
        }
        writer_.RenderRow(row, cells, run.segments.back().xml);
        ++run.segments.back().rows;
      }
    } catch (...) {
      run.error = std::current_exception();
    }
  }

  const XlsxWriter& writer_;
  const long rows_per_run_;
  const long window_;
  const std::size_t reserve_;  // bytes of XML a run is expected to take
  std::mutex mutex_;
  std::condition_variable space_;
  std::condition_variable ready_;
  std::deque<Run> runs_;  // runs taken_ onwards, in order
  long next_ = 0;         // the next run to render
  long taken_ = 0;        // runs handed to the writer
  bool stopped_ = false;
};

}  // namespace

Metadata TranslateXlsx(const SourceOpener& open, XlsxWriter& writer, int threads,
                       const TranslateOptions& options) {
  std::unique_ptr<RecordSource> source = open();
  TranslateOptions own = options;
  own.number_text = true;
  TableReader reader(*source, own);
  writer.Begin(reader.metadata());
  RowKind kind;
  std::span<const TableCell> cells;
  const Metadata& meta = reader.metadata();
  const long data_records = meta.record_count - meta.first_data_record + 1;
  if (threads <= 1 || data_records < kParallelRecords) {
    while (reader.Next(kind, cells)) writer.Row(kind, cells);
    writer.End();
    return reader.metadata();
  }
  for (int heading = 0; heading < 3; ++heading) {
    if (reader.Next(kind, cells)) writer.Row(kind, cells);
  }
  const long variables = std::max(1L, static_cast<long>(meta.variables.size()));
  // Runs of about kRunBytes of XML however wide the rows (about 40 bytes a
  // cell): the memory in flight stays the same for any table.
  const long columns = std::max(1, meta.column_count);
  const long rows_per_run =
      std::max(1L, std::min(kRunRecords * kSlotsPerRecord / variables, kRunBytes / (40 * columns)));
  Runs runs(writer, rows_per_run, threads + 2L,
            static_cast<std::size_t>(rows_per_run * columns * 48 + 4096));
  std::vector<std::thread> workers;
  struct Stopper {
    Runs& runs;
    std::vector<std::thread>& workers;
    ~Stopper() {
      runs.Stop();
      for (std::thread& worker : workers) worker.join();
    }
  } stopper{runs, workers};
  try {
    for (int i = 0; i < threads; ++i) workers.emplace_back([&] { runs.Work(open, own); });
  } catch (const std::system_error&) {
    // As many workers as could be started; with none, the calling thread.
  }
  if (workers.empty()) {
    while (reader.Next(kind, cells)) writer.Row(kind, cells);
    writer.End();
    return reader.metadata();
  }
  const long interval = options.progress_interval > 0 ? options.progress_interval : 16384;
  long last_report = meta.first_data_record;
  for (long k = 0;; ++k) {
    Run run = runs.Next();
    if (run.error) {
      runs.Stop();
      for (std::thread& worker : workers) worker.join();
      workers.clear();
      std::rethrow_exception(run.error);
    }
    for (const Segment& segment : run.segments) {
      writer.AddRenderedRows(segment.sheet, segment.xml, segment.rows);
    }
    if (options.progress) {
      const long record =
          std::min(meta.record_count,
                   meta.first_data_record + (k + 1) * rows_per_run * variables / kSlotsPerRecord);
      if (record - last_report >= interval || run.ended) {
        options.progress(record, meta.record_count);
        last_report = record;
      }
    }
    if (run.ended) break;
  }
  writer.End();
  Metadata result = meta;
  result.rows = writer.DataRows();
  return result;
}

}  // namespace vaq
