// The translated table as a stream of typed cells, row by row: what every
// writer (DIF, CSV, XLSX, NumPy arrays) renders. The kind of a cell decides
// its DIF form: headings, layer names, markers and empty cells are quoted
// text cells, stand-ins plain text cells, numbers numeric cells.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "services/text/text.h"

namespace vaq {

enum class CellKind : std::uint8_t {
  kHeading,    // a heading text: "INPUT       ", "OUTPUT      ", 12 blanks, a name, a subheading
  kNumber,     // a value: value, and its number text when the sink wants it
  kLayerName,  // a layer-coded value shown as its layer name; value holds the code
  kMarker,     // an output variable's marker: "", "* => " or "# => "
  kStandIn,    // an output variable with no value: "*******" or "#######"
  kEmpty,      // a slot that holds no value (quoted empty text in DIF)
};

// What a column holds: an input variable's value, or an output variable's
// marker or value column.
enum class ColumnRole : std::uint8_t { kInput, kOutputMarker, kOutputValue };

struct TableCell {
  CellKind kind = CellKind::kEmpty;
  // Code page 437 bytes of text cells; for kNumber the number text (sign
  // position and digits, as Part of the number formats: " 100", "-3.5"),
  // empty when the sink does not want number texts.
  std::string_view text;
  // kNumber: the decoded single (exact as a double); kLayerName: the code.
  double value = 0;
};

struct VariableInfo {
  int number = 0;            // 1 to the variable count
  bool is_input = false;     // input variable (one column) or output (two)
  bool layer_coded = false;  // values are layer codes, shown as layer names
  Text name;                 // 12 bytes as stored
  Text subheading;           // 12 bytes as stored
};

// What a diagnosis found wrong with a data file (diagnosis.h). Kinds, with
// their usual severity:
enum class ProblemKind : std::uint8_t {
  kNotDataFile,       // fatal: record 1 does not start with "$DF" (an empty file too)
  kUnknownFormat,     // fatal: a format newer than this engine reads
  kTooManyVariables,  // fatal: a count or variable number above 150
  kBadHeader,         // fatal: no variables, no first data record, a variable not described
  kCountMismatch,     // suspect: the header's count disagrees with the variable records
  kCutShort,          // data-lost: the file ends inside the value stream (fatal before it)
  kNoEndMarker,       // data-lost: the file ends at a record boundary with no end marker
  kZeroedRecords,     // suspect: a run of data records of 64 zero bytes (a lost sector)
  kTrailingBytes,     // info: records after the one holding the end marker
};

// In rising order of harm.
enum class Severity : std::uint8_t {
  kInfo,      // harmless
  kSuspect,   // rows are read but may not be what was stored
  kDataLost,  // some rows or values cannot be recovered
  kFatal,     // nothing can be read
};

struct Problem {
  ProblemKind kind = ProblemKind::kNotDataFile;
  Severity severity = Severity::kFatal;
  long record = 0;           // where it was found, from 1 (0: the file as a whole)
  std::uint64_t offset = 0;  // the byte offset of that place
  // The data rows it concerns, from 1, first to last; none when last < first.
  long first_row = 1;
  long last_row = 0;
  // kCutShort, kNoEndMarker: the complete rows before the end of the file,
  // and the row cut in two by it (0 or 1); -1 for other kinds.
  long complete_rows = -1;
  long incomplete_rows = -1;
  // A translation refuses the file for this problem (salvage may read around it).
  bool refuses = false;
  std::string message;  // one line of English, no file name: "cut short at record 355: ..."
};

struct Metadata {
  double format_version = 0;
  long first_data_record = 0;
  long record_count = 0;                // whole or partial 64-byte records of the file
  long rows = 0;                        // data rows before the end marker
  std::vector<VariableInfo> variables;  // variables 1 to the count, in order
  int column_count = 0;                 // variables + output variables
  std::vector<int> column_variable;     // per column: the index into variables
  std::vector<ColumnRole> column_role;  // per column
  // What Diagnose found, in the file's order (empty from the other readers).
  std::vector<Problem> problems;
};

enum class RowKind : std::uint8_t { kHeading1, kHeading2, kHeading3, kData };

// Receives the table. The views in cells are valid during the call only.
class CellSink {
 public:
  virtual ~CellSink() = default;
  // False when number cells need no text (saves its formatting).
  virtual bool WantsNumberText() const { return true; }
  // Before the first row: the table's shape and its variables.
  virtual void Begin(const Metadata& metadata) = 0;
  // One complete row of metadata.column_count cells.
  virtual void Row(RowKind kind, std::span<const TableCell> cells) = 0;
  // The end marker was reached: every row has been handed over.
  virtual void End() = 0;
};

}  // namespace vaq
