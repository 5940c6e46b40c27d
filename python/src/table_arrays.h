// The data rows of a translated table as column arrays: what the Python
// package hands to NumPy and pandas. The engine's cells are written straight
// into the arrays, row by row, with no Python code per cell.
//
// A column holds numbers (float32: the exact stored singles, NaN where the
// slot holds no value or a stand-in) or category codes (int32 index into the
// column's category texts, -1 for no value): layer names and markers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "python/src/column_buffer.h"
#include "translator/engine/table_cells.h"
#include "translator/engine/table_reader.h"

namespace vaqdf {

enum class ColumnKind { kNumbers, kCategories };

class TableColumn {
 public:
  TableColumn(ColumnKind kind, std::span<const std::string_view> seed_categories);

  ColumnKind Kind() const { return kind_; }
  // Code page 437 texts, in code order; the seeds first, then texts met in the data.
  const std::vector<std::string>& Categories() const { return categories_; }

  void Reserve(std::size_t rows);
  void Put(std::size_t row, const vaq::TableCell& cell);
  // Put for a cell whose code is fixed (a number, or a category among the
  // seeds); false, with nothing stored, for a text the column has still to
  // give a code. Safe from several threads on different rows.
  bool PutFixed(std::size_t row, const vaq::TableCell& cell);

  ColumnBuffer<float>& Numbers() { return numbers_; }
  ColumnBuffer<std::int32_t>& Codes() { return codes_; }

 private:
  std::int32_t CodeOf(std::string_view text);

  ColumnKind kind_;
  std::vector<std::string> categories_;
  std::size_t seed_count_;
  std::unordered_map<std::string, std::int32_t> later_;  // texts beyond the seeds
  ColumnBuffer<float> numbers_;
  ColumnBuffer<std::int32_t> codes_;
};

class TableArrays {
 public:
  // Plans one column per table column of metadata.
  explicit TableArrays(const vaq::Metadata& metadata);

  std::vector<TableColumn>& Columns() { return columns_; }

  // Reads data rows from reader into fresh column buffers, at most max_rows
  // of them (all when max_rows is negative). Returns the rows read; Finished
  // tells whether the end marker was reached.
  std::size_t Fill(vaq::TableReader& reader, long max_rows);
  // Fill(reader, -1) for a reader that has read nothing yet, with the same
  // arrays, codes and errors; a large file is split across up to threads
  // threads, each reading through a source of its own from open.
  std::size_t FillAll(vaq::TableReader& reader,
                      const std::function<std::unique_ptr<vaq::RecordSource>()>& open,
                      const vaq::TranslateOptions& options, int threads);
  bool Finished() const { return finished_; }

 private:
  std::size_t RowBound(long max_rows) const;

  const vaq::Metadata& metadata_;
  std::vector<TableColumn> columns_;
  bool finished_ = false;
};

}  // namespace vaqdf
