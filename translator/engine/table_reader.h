// The engine core: reads a data file from a record source and hands out the
// translated table, by pulling rows (TableReader) or by pushing every row to
// a sink (Translate). Knows no file numbers, no screen and no messages.
//
// Failures: a file that cannot be translated throws DataFileRefusal (the
// caller words the message with translation_messages.h); a failing source
// raises its NumberedError; other numbered errors (63 for a first data
// record of 0, 5 below it) are raised as the steps meet them. The checks
// run in this order: signature, format, a count above 150 (too many), the
// variable records (too many; read up to the first data record or the last
// record of the file, whichever comes first), a count below 1 or data that
// would start past the end (not valid), the first data record (63, 5),
// every variable 1 to the count described (not valid); then, while the
// rows are read, a value stream that runs out of records (not valid).
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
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
  // Salvage of a diagnosed file (diagnosis.h): the data rows to read at
  // most, the table ending after them as at an end marker; -1 reads to the
  // end marker.
  long row_limit = -1;
  // The variables to read: 0 for the header's count; more than 0 in place of
  // it (salvage of a file whose count is above the variables it describes).
  long variable_count = 0;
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
  // Goes to the start of data row `row` (from 0; the heading rows count as
  // read), as if the rows before it had been read: for translating parts
  // of a table apart. A row that would start past the end of the file is
  // refused (not valid) when it is read.
  void Seek(long row);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The header and variable records checked as a translation checks them,
// with what a diagnosis needs to know of them. With diagnose set, a first
// data record below 1 is refused (kFirstRecord) rather than raising 63 or 5.
struct HeaderCheck {
  enum class Failure {
    kNone,
    kSignature,       // record 1 lacks "$DF"
    kFormat,          // format above kMaxFormatVersion
    kCount,           // the header's count above 150
    kVariableNumber,  // a variable record's number above 150 (failing_record, failing_number)
    kNoVariables,     // a count below 1
    kDataPastEnd,     // the first data record lies past the last record
    kFirstRecord,     // the first data record rounds below 1
    kUndescribed,     // variable failing_number has no variable record
  };
  Metadata metadata;  // complete when refusal is empty
  std::optional<DataFileRefusal::Reason> refusal;
  Failure failure = Failure::kNone;
  double format_version = 0;
  double variable_count = 0;     // as used: the header's, or the override
  double first_data_record = 0;  // as decoded
  long variable_records = 0;     // records read as variable records
  long described = 0;            // distinct variables they describe
  long described_run = 0;        // k for which 1 to k are all described
  long failing_record = 0;
  double failing_number = 0;
};
HeaderCheck CheckHeader(RecordSource& source, long variable_count_override, bool diagnose);

// Translates the whole table into sink; returns the metadata with rows counted.
Metadata Translate(RecordSource& source, CellSink& sink, const TranslateOptions& options = {});

// The metadata alone, rows included, without decoding the values: the end
// marker is looked for at each row start. Throws as the translation would.
Metadata ReadMetadata(RecordSource& source);

// The checks of the first record alone (signature, format, a count above
// 150), the first the translation makes: throws DataFileRefusal as it would.
// For input that arrives as a stream, before the rest is taken.
void CheckFirstRecord(std::string_view record);

}  // namespace vaq
