#include "python/src/table_arrays.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "services/numbers/numbers.h"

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

TableColumn::TableColumn(ColumnKind kind, std::span<const std::string_view> seed_categories)
    : kind_(kind),
      categories_(seed_categories.begin(), seed_categories.end()),
      seed_count_(seed_categories.size()) {}

void TableColumn::Reserve(std::size_t rows) {
  if (kind_ == ColumnKind::kNumbers) {
    numbers_.Reserve(rows);
  } else {
    codes_.Reserve(rows);
  }
}

std::int32_t TableColumn::CodeOf(std::string_view text) {
  for (std::size_t i = 0; i < seed_count_; ++i) {
    if (categories_[i] == text) return static_cast<std::int32_t>(i);
  }
  std::string key(text);
  const auto found = later_.find(key);
  if (found != later_.end()) return found->second;
  const auto code = static_cast<std::int32_t>(categories_.size());
  categories_.push_back(key);
  later_.emplace(std::move(key), code);
  return code;
}

void TableColumn::Put(std::size_t row, const vaq::TableCell& cell) {
  if (kind_ == ColumnKind::kNumbers) {
    numbers_.Data()[row] = cell.kind == vaq::CellKind::kNumber
                               ? static_cast<float>(cell.value)
                               : std::numeric_limits<float>::quiet_NaN();
    return;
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
      // A layer code outside the table of names shows as the number it is.
      std::string text = vaq::NumberText(cell.value);
      if (!text.empty() && text.front() == ' ') text.erase(0, 1);
      code = CodeOf(text);
      break;
    }
    default:
      break;
  }
  codes_.Data()[row] = code;
}

TableArrays::TableArrays(const vaq::Metadata& metadata) : metadata_(metadata) {
  static const std::vector<std::string_view> layer_seeds = LayerNameSeeds();
  columns_.reserve(static_cast<std::size_t>(metadata.column_count));
  for (int c = 0; c < metadata.column_count; ++c) {
    const auto role = metadata.column_role[static_cast<std::size_t>(c)];
    const auto& variable = metadata.variables[static_cast<std::size_t>(
        metadata.column_variable[static_cast<std::size_t>(c)])];
    if (role == vaq::ColumnRole::kOutputMarker) {
      columns_.emplace_back(ColumnKind::kCategories, kMarkerTexts);
    } else if (variable.layer_coded) {
      columns_.emplace_back(ColumnKind::kCategories, layer_seeds);
    } else {
      columns_.emplace_back(ColumnKind::kNumbers, std::span<const std::string_view>());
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

}  // namespace vaqdf
