// The engine core: reads a data file from a record source and hands out the
// translated table, by pulling rows (TableReader) or by pushing every row to
// a sink (Translate). Knows no file numbers, no screen and no messages.
//
// Failures: a file that cannot be translated throws DataFileRefusal (the
// caller words the message with translation_messages.h); a failing source
// raises its NumberedError; other numbered errors (63 for a first data
// record of 0) are raised as the steps meet them.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <span>

#include "translator/engine/record_source.h"
#include "translator/engine/table_cells.h"

namespace vaq {

inline constexpr int kMaxVariables = 150;       // highest variable number a data file may use
inline constexpr double kMaxFormatVersion = 2;  // newest data-file format this engine reads
inline constexpr int kLayerNameCount = 8;

using LayerNameTable = std::array<Text, kLayerNameCount>;
// "NO LAYER PRESENT", "DRY SOIL", ... "HIGH RADIATION".
const LayerNameTable& StandardLayerNames();

struct DataFileRefusal {
  enum class Reason { kNotValid, kUnknownFormat, kTooManyVariables };
  Reason reason;
};

// Called now and then while data rows are read: records read and in the file.
using ProgressCallback = std::function<void(long records_read, long records_total)>;

struct TranslateOptions {
  const LayerNameTable* layer_names = nullptr;  // nullptr: StandardLayerNames()
  ProgressCallback progress;
  long progress_interval = 16384;  // data records between progress calls
  bool number_text = true;         // fill TableCell::text of number cells (Translate: and
                                   // the sink WantsNumberText)
};

// Pulls the table row by row: the three heading rows, then the data rows.
class TableReader {
 public:
  // Reads the header and variable records (throws or raises as above).
  TableReader(RecordSource& source, const TranslateOptions& options = {});
  ~TableReader();
  TableReader(const TableReader&) = delete;
  TableReader& operator=(const TableReader&) = delete;

  // Metadata::rows counts the data rows handed out so far; ReadMetadata
  // gives the total before any row is read.
  const Metadata& metadata() const;
  // The next row, or false at the end marker. The cells stay valid until the
  // next call.
  bool Next(RowKind& kind, std::span<const TableCell>& cells);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Translates the whole table into sink; returns the metadata with rows counted.
Metadata Translate(RecordSource& source, CellSink& sink, const TranslateOptions& options = {});

// The metadata alone, rows included, without decoding the values: the end
// marker is looked for at each row start. Throws as the translation would.
Metadata ReadMetadata(RecordSource& source);

}  // namespace vaq
