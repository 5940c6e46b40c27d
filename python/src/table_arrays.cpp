#include "python/src/table_arrays.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vaqdf {

namespace {

constexpr std::string_view kMarkerTexts[] = {"", "* => ", "# => "};
constexpr std::size_t kInitialRows = 4096;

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
  // The columns stored: a skipped one takes no cell.
  std::vector<std::size_t> stored;
  for (std::size_t c = 0; c < columns_.size(); ++c) {
    if (columns_[c].Kind() != ColumnKind::kSkipped) stored.push_back(c);
  }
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
    for (const std::size_t c : stored) {
      columns_[c].Put(rows, c < cells.size() ? cells[c] : vaq::TableCell{});
    }
    ++rows;
  }
  return rows;
}

}  // namespace vaqdf
