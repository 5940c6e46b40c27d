#include "python/src/table_arrays.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <exception>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

namespace vaqdf {

namespace {

constexpr std::string_view kMarkerTexts[] = {"", "* => ", "# => "};
constexpr std::size_t kInitialRows = 4096;
// Rows of a run that one thread decodes at a time, in slots of the file.
constexpr long kRunSlots = 1 << 18;
// Below this many data records one thread reads it all.
constexpr long kParallelRecords = 1 << 14;

std::vector<std::string_view> LayerNameSeeds() {
  std::vector<std::string_view> seeds;
  for (const vaq::Text& name : vaq::StandardLayerNames()) seeds.emplace_back(name);
  return seeds;
}

}  // namespace

TableColumn::TableColumn(ColumnKind kind, std::span<const std::string_view> seed_categories,
                         bool fixed_categories)
    : kind_(kind),
      categories_(seed_categories.begin(), seed_categories.end()),
      seed_count_(seed_categories.size()),
      fixed_(fixed_categories) {}

void TableColumn::Reserve(std::size_t rows) {
  switch (kind_) {
    case ColumnKind::kDoubles:
      doubles_.Reserve(rows);
      break;
    case ColumnKind::kSingles:
      singles_.Reserve(rows);
      break;
    case ColumnKind::kCategories:
      codes_.Reserve(rows);
      break;
    case ColumnKind::kSkipped:
      break;
  }
}

std::int32_t TableColumn::CodeOf(std::string_view text) {
  for (std::size_t i = 0; i < seed_count_; ++i) {
    if (categories_[i] == text) return static_cast<std::int32_t>(i);
  }
  if (fixed_) {
    ++uncategorised_;
    return -1;
  }
  std::string key(text);
  const auto found = later_.find(key);
  if (found != later_.end()) return found->second;
  const auto code = static_cast<std::int32_t>(categories_.size());
  categories_.push_back(key);
  later_.emplace(std::move(key), code);
  return code;
}

// The stored value of a number or layer-name cell (a layer name's cell holds
// its code), NaN for a stand-in or an empty slot.
double TableColumn::NumberOf(const vaq::TableCell& cell) const {
  if (cell.kind == vaq::CellKind::kNumber || cell.kind == vaq::CellKind::kLayerName) {
    return cell.value;
  }
  return std::numeric_limits<double>::quiet_NaN();
}

bool TableColumn::PutFixed(std::size_t row, const vaq::TableCell& cell) {
  if (kind_ != ColumnKind::kCategories) {
    Put(row, cell);
    return true;
  }
  std::int32_t code = -1;
  switch (cell.kind) {
    case vaq::CellKind::kLayerName:
    case vaq::CellKind::kMarker: {
      const double index = std::round(cell.value);
      if (cell.kind == vaq::CellKind::kLayerName && index >= 0 &&
          index < static_cast<double>(seed_count_) &&
          categories_[static_cast<std::size_t>(index)] == cell.text) {
        code = static_cast<std::int32_t>(index);
        break;
      }
      std::size_t i = 0;
      while (i < seed_count_ && categories_[i] != cell.text) ++i;
      if (i == seed_count_) return false;
      code = static_cast<std::int32_t>(i);
      break;
    }
    case vaq::CellKind::kNumber:
      return false;
    default:
      break;
  }
  codes_.Data()[row] = code;
  return true;
}

void TableColumn::Put(std::size_t row, const vaq::TableCell& cell) {
  switch (kind_) {
    case ColumnKind::kDoubles:
      doubles_.Data()[row] = NumberOf(cell);
      return;
    case ColumnKind::kSingles:
      singles_.Data()[row] = static_cast<float>(NumberOf(cell));
      return;
    case ColumnKind::kSkipped:
      return;
    case ColumnKind::kCategories:
      break;
  }
  std::int32_t code = -1;
  switch (cell.kind) {
    case vaq::CellKind::kLayerName: {
      // Layer names come from the standard table: the code is the index.
      const double index = std::round(cell.value);
      if (index >= 0 && index < static_cast<double>(seed_count_) &&
          categories_[static_cast<std::size_t>(index)] == cell.text) {
        code = static_cast<std::int32_t>(index);
      } else {
        code = CodeOf(cell.text);
      }
      break;
    }
    case vaq::CellKind::kMarker:
      code = CodeOf(cell.text);
      break;
    case vaq::CellKind::kNumber: {
      // A layer code outside the table of names: no category of the fixed
      // set, and counted so the caller can say so.
      ++uncategorised_;
      break;
    }
    default:
      break;
  }
  codes_.Data()[row] = code;
}

TableArrays::TableArrays(const vaq::Metadata& metadata, const ArrayOptions& options)
    : metadata_(metadata) {
  static const std::vector<std::string_view> layer_seeds = LayerNameSeeds();
  const ColumnKind numbers = options.singles ? ColumnKind::kSingles : ColumnKind::kDoubles;
  columns_.reserve(static_cast<std::size_t>(metadata.column_count));
  for (int c = 0; c < metadata.column_count; ++c) {
    const auto index = static_cast<std::size_t>(c);
    const auto role = metadata.column_role[index];
    const auto& variable =
        metadata.variables[static_cast<std::size_t>(metadata.column_variable[index])];
    if (!options.wanted.empty() && (index >= options.wanted.size() || !options.wanted[index])) {
      columns_.emplace_back(ColumnKind::kSkipped, std::span<const std::string_view>(), false);
    } else if (role == vaq::ColumnRole::kOutputMarker) {
      columns_.emplace_back(ColumnKind::kCategories, kMarkerTexts, false);
    } else if (variable.layer_coded && !options.layer_codes) {
      columns_.emplace_back(ColumnKind::kCategories, layer_seeds, true);
    } else {
      columns_.emplace_back(numbers, std::span<const std::string_view>(), false);
    }
  }
}

// Rows the data records can hold at most: each row takes one slot per
// variable, fourteen slots to a record. Reserving that much up front (or a
// chunk's worth) saves growing the buffers; they still grow if a source
// should hand out more.
std::size_t TableArrays::RowBound(long max_rows) const {
  const long variables = std::max<long>(1, static_cast<long>(metadata_.variables.size()));
  const long records = std::max<long>(0, metadata_.record_count - metadata_.first_data_record + 1);
  long bound = records * 14 / variables + 1;
  if (max_rows >= 0) bound = std::min(bound, max_rows);
  return static_cast<std::size_t>(std::max<long>(bound, 1));
}

std::size_t TableArrays::Fill(vaq::TableReader& reader, long max_rows) {
  std::size_t capacity = RowBound(max_rows);
  for (TableColumn& column : columns_) column.Reserve(capacity);
  std::size_t rows = 0;
  vaq::RowKind kind;
  std::span<const vaq::TableCell> cells;
  while (max_rows < 0 || rows < static_cast<std::size_t>(max_rows)) {
    if (finished_ || !reader.Next(kind, cells)) {
      finished_ = true;
      break;
    }
    if (kind != vaq::RowKind::kData) continue;
    if (rows == capacity) {
      capacity = std::max(capacity * 2, kInitialRows);
      for (TableColumn& column : columns_) column.Reserve(capacity);
    }
    const std::size_t n = std::min(cells.size(), columns_.size());
    for (std::size_t c = 0; c < n; ++c) columns_[c].Put(rows, cells[c]);
    for (std::size_t c = n; c < columns_.size(); ++c) columns_[c].Put(rows, vaq::TableCell{});
    ++rows;
  }
  return rows;
}

namespace {

// A cell that PutFixed left to the column, kept for its turn.
struct LaterCell {
  std::size_t row;
  std::size_t column;
  vaq::CellKind kind;
  std::string text;
  double value;
};

// What one run of rows found.
struct RunOutcome {
  long rows = 0;
  bool ended = false;  // reached the end marker
  std::exception_ptr error;
  int error_errno = 0;
  std::vector<LaterCell> later;
};

}  // namespace

std::size_t TableArrays::FillAll(vaq::TableReader& reader,
                                 const std::function<std::unique_ptr<vaq::RecordSource>()>& open,
                                 const vaq::TranslateOptions& options, int threads) {
  const long variables = std::max<long>(1, static_cast<long>(metadata_.variables.size()));
  const long data_records = metadata_.record_count - metadata_.first_data_record + 1;
  // The row after the last that the records can hold is read too (its start
  // is the end marker or lies past the records), so it has room as well.
  const std::size_t capacity = RowBound(-1) + 1;
  if (threads <= 1 || data_records < kParallelRecords || columns_.empty()) {
    return Fill(reader, -1);
  }
  for (TableColumn& column : columns_) column.Reserve(capacity);
  // Rows past the bound cannot be in the file: the runs cover the bound.
  const long rows_per_run = std::max(1L, kRunSlots / variables);
  const auto runs = static_cast<std::size_t>(static_cast<long>(capacity) / rows_per_run + 1);
  std::vector<RunOutcome> outcomes(runs);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> last_run{runs};  // no run after the one that ended is needed

  const auto work = [&] {
    std::unique_ptr<vaq::RecordSource> source;
    std::unique_ptr<vaq::TableReader> own;
    for (std::size_t k = next++; k < runs && k <= last_run.load(); k = next++) {
      RunOutcome& outcome = outcomes[k];
      try {
        if (own == nullptr) {
          source = open();
          own = std::make_unique<vaq::TableReader>(*source, options);
        }
        const long first = static_cast<long>(k) * rows_per_run;
        const long end = std::min(first + rows_per_run, static_cast<long>(capacity));
        own->Seek(first);
        vaq::RowKind kind;
        std::span<const vaq::TableCell> cells;
        for (long row = first; row < end; ++row) {
          if (!own->Next(kind, cells)) {
            outcome.ended = true;
            break;
          }
          const auto r = static_cast<std::size_t>(row);
          const std::size_t n = std::min(cells.size(), columns_.size());
          for (std::size_t c = 0; c < n; ++c) {
            if (!columns_[c].PutFixed(r, cells[c])) {
              outcome.later.push_back(
                  LaterCell{r, c, cells[c].kind, std::string(cells[c].text), cells[c].value});
            }
          }
          for (std::size_t c = n; c < columns_.size(); ++c) columns_[c].Put(r, vaq::TableCell{});
          ++outcome.rows;
        }
      } catch (...) {
        outcome.error_errno = errno;
        outcome.error = std::current_exception();
      }
      if (outcome.ended || outcome.error) {
        std::size_t seen = last_run.load();
        while (k < seen && !last_run.compare_exchange_weak(seen, k)) {
        }
      }
    }
  };
  {
    // Fewer threads than asked only make it slower.
    std::vector<std::jthread> helpers;
    for (int t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;
      }
    }
    work();
  }
  // The runs in the file's order: the first failure is the one raised, as
  // when one reader goes through the file; the run that ended is the last.
  std::size_t rows = 0;
  for (RunOutcome& outcome : outcomes) {
    // Texts that get their codes now, in the order one reader meets them.
    for (const LaterCell& cell : outcome.later) {
      columns_[cell.column].Put(cell.row, vaq::TableCell{cell.kind, cell.text, cell.value});
    }
    rows += static_cast<std::size_t>(outcome.rows);
    if (outcome.error) {
      errno = outcome.error_errno;
      std::rethrow_exception(outcome.error);
    }
    if (outcome.ended) {
      finished_ = true;
      return rows;
    }
  }
  // A row past the bound starts past the last record: some run ended or
  // failed before it.
  throw std::logic_error("data rows past the records' bound");
}

}  // namespace vaqdf
