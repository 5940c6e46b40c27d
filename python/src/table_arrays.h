// The data rows of a translated table as column arrays: what the Python
// package hands to NumPy and pandas. The engine's cells are written straight
// into the arrays, row by row, with no Python code per cell.
//
// A column holds numbers (float64 by default, where every stored single is
// exact; float32 on request; NaN where the slot holds no value or a
// stand-in) or category codes (int32 index into the column's category
// texts, -1 for no value): layer names and markers. The categories of a
// layer-coded column are the eight layer names, fixed, whatever the rows
// hold: a value whose code lies outside the table has no category (-1) and
// is counted. With layer codes requested such a column holds the stored
// values as numbers instead. Columns not selected are not stored at all.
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

enum class ColumnKind { kDoubles, kSingles, kCategories, kSkipped };

class TableColumn {
 public:
  TableColumn(ColumnKind kind, std::span<const std::string_view> seed_categories,
              bool fixed_categories);

  ColumnKind Kind() const { return kind_; }
  // Code page 437 texts, in code order; the seeds first, then texts met in
  // the data (never for a fixed set).
  const std::vector<std::string>& Categories() const { return categories_; }
  // Values of a fixed set's column that had no category (layer codes outside
  // the table of names), over every Fill.
  std::size_t Uncategorised() const { return uncategorised_; }

  void Reserve(std::size_t rows);
  void Put(std::size_t row, const vaq::TableCell& cell);
  // Put for a cell that changes nothing but its own row (a number, or a
  // category among the seeds); false, with nothing stored, for one that
  // Put must take (a text still to be given a code, a value to count).
  // Safe from several threads on different rows.
  bool PutFixed(std::size_t row, const vaq::TableCell& cell);

  ColumnBuffer<double>& Doubles() { return doubles_; }
  ColumnBuffer<float>& Singles() { return singles_; }
  ColumnBuffer<std::int32_t>& Codes() { return codes_; }

 private:
  std::int32_t CodeOf(std::string_view text);
  double NumberOf(const vaq::TableCell& cell) const;

  ColumnKind kind_;
  std::vector<std::string> categories_;
  std::size_t seed_count_;
  bool fixed_;
  std::size_t uncategorised_ = 0;
  std::unordered_map<std::string, std::int32_t> later_;  // texts beyond the seeds
  ColumnBuffer<double> doubles_;
  ColumnBuffer<float> singles_;
  ColumnBuffer<std::int32_t> codes_;
};

struct ArrayOptions {
  bool singles = false;      // numbers as float32 (rounding the smallest values) over float64
  bool layer_codes = false;  // layer-coded columns as their stored values, not layer names
  std::vector<bool> wanted;  // per table column: stored or skipped (empty: every column)
};

class TableArrays {
 public:
  // Plans one column per table column of metadata.
  TableArrays(const vaq::Metadata& metadata, const ArrayOptions& options);

  std::vector<TableColumn>& Columns() { return columns_; }

  // Reads data rows from reader into fresh column buffers, at most max_rows
  // of them (all when max_rows is negative). Returns the rows read; Finished
  // tells whether the end marker was reached.
  std::size_t Fill(vaq::TableReader& reader, long max_rows);
  // Fill(reader, -1) for a reader that has read nothing yet, with the same
  // arrays, codes, counts and errors; a large file is split across up to
  // threads threads, each reading through a source of its own from open.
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
