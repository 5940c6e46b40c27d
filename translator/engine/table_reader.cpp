// The reading steps of a translation over a record source: the header, the
// variable records, and the value stream turned into rows of typed cells.
#include "translator/engine/table_reader.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "services/errors/errors.h"
#include "translator/engine/data_records.h"

namespace vaq {

const LayerNameTable& StandardLayerNames() {
  static const LayerNameTable names = {"NO LAYER PRESENT", "DRY SOIL",      "WET SOIL",
                                       "WET SOFT ROCK",    "DRY SOFT ROCK", "HARD ROCK",
                                       "NORMAL RADIATION", "HIGH RADIATION"};
  return names;
}

namespace {

constexpr std::string_view kInputHeading = "INPUT       ";
constexpr std::string_view kOutputHeading = "OUTPUT      ";
constexpr std::string_view kBlankHeading = "            ";
constexpr std::size_t kNumberTextRoom = 16;

[[noreturn]] void Refuse(DataFileRefusal::Reason reason) { throw DataFileRefusal{reason}; }

bool IsSpecialLayerName(std::string_view name) {
  return name == "MAT#1       " || name == "MAT#2       " || name == "MAT#3       " ||
         name == "RADOUT      ";
}

}  // namespace

HeaderCheck CheckHeader(RecordSource& source, long variable_count_override, bool diagnose) {
  HeaderCheck check;
  Metadata& meta = check.metadata;
  const auto refuse = [&check](DataFileRefusal::Reason reason, HeaderCheck::Failure failure) {
    check.refusal = reason;
    check.failure = failure;
    return check;
  };
  meta.record_count = source.RecordCount();
  const std::string_view header = source.Record(1);
  if (header.substr(0, 3) != "$DF") {
    return refuse(DataFileRefusal::Reason::kNotValid, HeaderCheck::Failure::kSignature);
  }
  const double format_version = SingleAt(header, 4);
  check.format_version = format_version;
  if (format_version > kMaxFormatVersion) {
    return refuse(DataFileRefusal::Reason::kUnknownFormat, HeaderCheck::Failure::kFormat);
  }
  const double variable_count_value = variable_count_override > 0
                                          ? static_cast<double>(variable_count_override)
                                          : SingleAt(header, 8);
  const double first_data_record = SingleAt(header, 12);
  check.variable_count = variable_count_value;
  check.first_data_record = first_data_record;
  meta.format_version = format_version;
  // The count is rounded once and used as that whole number everywhere.
  if (variable_count_value >= kMaxVariables + 0.5) {
    return refuse(DataFileRefusal::Reason::kTooManyVariables, HeaderCheck::Failure::kCount);
  }

  // The variable records come before any check of where the data lies, so
  // a file with too many variables says so. Records past the end of the
  // file would read as zero bytes, which describe no variable: the loop
  // stops at the last record.
  // Plain entries: no allocation per variable record.
  struct Entry {
    bool described;
    bool is_input;
    bool layer_coded;
    char name[12];
    char subheading[12];
  };
  std::array<Entry, kMaxVariables + 1> table{};
  const auto last_record = static_cast<double>(meta.record_count);
  for (double r = 3; r < first_data_record && r <= last_record; r += 2) {
    const std::string_view record = source.Record(static_cast<long>(r));
    ++check.variable_records;
    const double variable_number = SingleAt(record, 3);
    if (std::fabs(variable_number) > kMaxVariables) {
      check.failing_record = static_cast<long>(r);
      check.failing_number = variable_number;
      return refuse(DataFileRefusal::Reason::kTooManyVariables,
                    HeaderCheck::Failure::kVariableNumber);
    }
    const long k = RoundToWhole(std::fabs(variable_number));
    if (k == 0) continue;  // a number that rounds to 0 describes no variable
    Entry& entry = table[static_cast<std::size_t>(k)];
    entry.described = true;
    entry.is_input = variable_number > 0;
    std::memcpy(entry.name, record.data() + 7, 12);
    std::memcpy(entry.subheading, record.data() + 19, 12);
    if (format_version == 1) {
      entry.layer_coded = IsSpecialLayerName(record.substr(7, 12));
    } else if (format_version > 1) {
      entry.layer_coded = SingleAt(record, 31) < 0;
    } else {
      entry.layer_coded = false;  // no layer-coded variables before format 1
    }
  }
  for (long k = 1; k <= kMaxVariables; ++k) {
    if (!table[static_cast<std::size_t>(k)].described) continue;
    ++check.described;
    if (check.described == k) check.described_run = k;
  }

  if (variable_count_value < 0.5) {
    return refuse(DataFileRefusal::Reason::kNotValid, HeaderCheck::Failure::kNoVariables);
  }
  const long variable_count = RoundToWhole(variable_count_value);
  // Data that would start wholly beyond the end of the file cannot hold the
  // end marker.
  if (first_data_record >= last_record + 0.5) {
    return refuse(DataFileRefusal::Reason::kNotValid, HeaderCheck::Failure::kDataPastEnd);
  }
  meta.first_data_record = RoundToWhole(first_data_record);
  if (diagnose && meta.first_data_record < 1) {
    // The translation raises 63 (or 5) here; a diagnosis names it.
    return refuse(DataFileRefusal::Reason::kNotValid, HeaderCheck::Failure::kFirstRecord);
  }
  source.Record(meta.first_data_record);  // 63 for record 0, 5 below it
  meta.variables.reserve(static_cast<std::size_t>(variable_count));
  meta.column_variable.reserve(2 * static_cast<std::size_t>(variable_count));
  meta.column_role.reserve(2 * static_cast<std::size_t>(variable_count));
  for (long i = 1; i <= variable_count; ++i) {
    Entry& entry = table[static_cast<std::size_t>(i)];
    if (!entry.described) {
      check.failing_number = static_cast<double>(i);
      meta.variables.clear();
      meta.column_variable.clear();
      meta.column_role.clear();
      return refuse(DataFileRefusal::Reason::kNotValid, HeaderCheck::Failure::kUndescribed);
    }
    VariableInfo info;
    info.number = static_cast<int>(i);
    info.is_input = entry.is_input;
    info.layer_coded = entry.layer_coded;
    info.name.assign(entry.name, 12);
    info.subheading.assign(entry.subheading, 12);
    const int index = static_cast<int>(meta.variables.size());
    meta.variables.push_back(std::move(info));
    if (!entry.is_input) {
      meta.column_variable.push_back(index);
      meta.column_role.push_back(ColumnRole::kOutputMarker);
    }
    meta.column_variable.push_back(index);
    meta.column_role.push_back(entry.is_input ? ColumnRole::kInput : ColumnRole::kOutputValue);
  }
  meta.column_count = static_cast<int>(meta.column_role.size());
  return check;
}

namespace {

// The header and variable records: the metadata, the data file checked as
// the translation checks it, in the same order.
Metadata ReadHeader(RecordSource& source, long variable_count_override = 0) {
  HeaderCheck check = CheckHeader(source, variable_count_override, false);
  if (check.refusal) throw DataFileRefusal{*check.refusal};
  return std::move(check.metadata);
}

}  // namespace

void CheckFirstRecord(std::string_view header) {
  if (header.substr(0, 3) != "$DF") Refuse(DataFileRefusal::Reason::kNotValid);
  if (SingleAt(header, 4) > kMaxFormatVersion) Refuse(DataFileRefusal::Reason::kUnknownFormat);
  // The count is rounded once and used as that whole number everywhere.
  if (SingleAt(header, 8) >= kMaxVariables + 0.5) {
    Refuse(DataFileRefusal::Reason::kTooManyVariables);
  }
}

struct TableReader::Impl {
  Impl(RecordSource& s, const TranslateOptions& o)
      : source(s), options(o), meta(ReadHeader(s, o.variable_count)) {
    layers = options.layer_names != nullptr ? options.layer_names : &StandardLayerNames();
    cells.resize(static_cast<std::size_t>(meta.column_count));
    number_texts.resize(cells.size() * kNumberTextRoom);
    interval = options.progress_interval > 0 ? options.progress_interval : 16384;
    current = meta.first_data_record;
    next_report = current + interval;
    LoadRecord(current);
  }

  void LoadRecord(long n) {
    record = source.Record(n);
    codes = SlotCodes(SingleAt(record, 0), SingleAt(record, 4));
    slot = kFirstSlot;
  }

  void NextRecord() {
    // Records past the end would read as zero bytes for ever: a stream that
    // runs out of records before its end marker is not a valid data file.
    if (current >= meta.record_count) Refuse(DataFileRefusal::Reason::kNotValid);
    LoadRecord(++current);
  }

  void HeadingRow(int row) {
    std::size_t c = 0;
    for (const VariableInfo& variable : meta.variables) {
      if (row == 0) {
        if (variable.is_input) {
          cells[c++] = TableCell{CellKind::kHeading, kInputHeading, 0};
        } else {
          cells[c++] = TableCell{CellKind::kHeading, kBlankHeading, 0};
          cells[c++] = TableCell{CellKind::kHeading, kOutputHeading, 0};
        }
        continue;
      }
      if (!variable.is_input) cells[c++] = TableCell{CellKind::kHeading, kBlankHeading, 0};
      cells[c++] = TableCell{CellKind::kHeading, row == 1 ? variable.name : variable.subheading, 0};
    }
  }

  void ValueCell(std::size_t c, const VariableInfo& variable, double value) {
    if (variable.layer_coded) {
      const double index = std::round(value);
      if (index >= 0 && index < kLayerNameCount) {
        cells[c] =
            TableCell{CellKind::kLayerName, (*layers)[static_cast<std::size_t>(index)], value};
        return;
      }
      // A code outside the table is shown as the number it is.
    }
    std::string_view text;
    if (options.number_text) {
      char* out = number_texts.data() + c * kNumberTextRoom;
      text = std::string_view(out, NumberTextTo(out, value));
    }
    cells[c] = TableCell{CellKind::kNumber, text, value};
  }

  void Seek(long row) {
    headings_done = 3;
    ended = false;
    meta.rows = row;
    const long variables = static_cast<long>(meta.variables.size());
    const long start = row * variables;
    const long target = meta.first_data_record + start / kSlotsPerRecord;
    past_end = target > meta.record_count;
    if (!past_end) {
      current = target;
      LoadRecord(current);
      slot = kFirstSlot + static_cast<int>(start % kSlotsPerRecord);
    }
    next_report = current + interval;
  }

  // One data row, or false at the end marker.
  bool DataRow() {
    if (options.row_limit >= 0 && meta.rows >= options.row_limit) return false;
    if (past_end) Refuse(DataFileRefusal::Reason::kNotValid);
    std::size_t c = 0;
    bool first = true;
    for (const VariableInfo& variable : meta.variables) {
      if (slot > kLastSlot) NextRecord();
      const char* cell = record.data() + 4 * slot;
      if (first && IsEndMarker(cell)) return false;
      first = false;
      const int code = codes[static_cast<std::size_t>(slot - kFirstSlot)];
      const double value = code <= 2 ? SingleAt(record, 4 * static_cast<std::size_t>(slot)) : 0;
      ++slot;
      if (variable.is_input) {
        if (code <= 2) {
          ValueCell(c, variable, value);
        } else {
          cells[c] = TableCell{CellKind::kEmpty, "", 0};  // the slot holds no value
        }
        ++c;
        continue;
      }
      switch (code) {
        case 0:
        case 1:
          cells[c] = TableCell{CellKind::kMarker, "", 0};
          ValueCell(c + 1, variable, value);
          break;
        case 2:
          cells[c] = TableCell{CellKind::kMarker, "* => ", 0};
          ValueCell(c + 1, variable, value);
          break;
        case 3:
          cells[c] = TableCell{CellKind::kMarker, "* => ", 0};
          cells[c + 1] = TableCell{CellKind::kStandIn, "*******", 0};
          break;
        case 4:
          cells[c] = TableCell{CellKind::kMarker, "# => ", 0};
          cells[c + 1] = TableCell{CellKind::kStandIn, "#######", 0};
          break;
        default:
          cells[c] = TableCell{CellKind::kMarker, "", 0};
          cells[c + 1] = TableCell{CellKind::kEmpty, "", 0};
          break;
      }
      c += 2;
    }
    ++meta.rows;
    if (options.progress && current >= next_report) {
      options.progress(current, meta.record_count);
      next_report = current + interval;
    }
    return true;
  }

  RecordSource& source;
  TranslateOptions options;
  const LayerNameTable* layers = nullptr;
  Metadata meta;
  std::vector<TableCell> cells;
  std::vector<char> number_texts;
  int headings_done = 0;
  bool ended = false;
  bool past_end = false;  // Seek went to a row beyond the last record
  long interval = 0;
  long next_report = 0;
  // The reading position of the value stream.
  std::string_view record;
  long current = 0;
  int slot = kFirstSlot;
  std::array<std::uint8_t, kSlotsPerRecord> codes{};
};

TableReader::TableReader(RecordSource& source, const TranslateOptions& options)
    : impl_(std::make_unique<Impl>(source, options)) {}

TableReader::~TableReader() = default;

const Metadata& TableReader::metadata() const { return impl_->meta; }

bool TableReader::Next(RowKind& kind, std::span<const TableCell>& cells) {
  Impl& impl = *impl_;
  if (impl.headings_done < 3) {
    impl.HeadingRow(impl.headings_done);
    kind = static_cast<RowKind>(static_cast<int>(RowKind::kHeading1) + impl.headings_done);
    ++impl.headings_done;
  } else {
    if (impl.ended) return false;
    if (!impl.DataRow()) {
      impl.ended = true;
      return false;
    }
    kind = RowKind::kData;
  }
  cells = impl.cells;
  return true;
}

void TableReader::Seek(long row) { impl_->Seek(row); }

Metadata Translate(RecordSource& source, CellSink& sink, const TranslateOptions& options) {
  TranslateOptions own = options;
  own.number_text = options.number_text && sink.WantsNumberText();
  TableReader reader(source, own);
  sink.Begin(reader.metadata());
  RowKind kind;
  std::span<const TableCell> cells;
  while (reader.Next(kind, cells)) sink.Row(kind, cells);
  sink.End();
  return reader.metadata();
}

Metadata ReadMetadata(RecordSource& source) {
  Metadata meta = ReadHeader(source);
  // Row r starts at slot r * n of the stream (n variables, 14 slots to a
  // record); the data ends at the first row start that holds the end marker.
  const auto variables = static_cast<long>(meta.variables.size());
  for (long start = 0;; start += variables) {
    const long record = meta.first_data_record + start / kSlotsPerRecord;
    if (record > meta.record_count) Refuse(DataFileRefusal::Reason::kNotValid);
    const int slot = kFirstSlot + static_cast<int>(start % kSlotsPerRecord);
    if (IsEndMarker(source.Record(record).data() + 4 * slot)) break;
    ++meta.rows;
  }
  return meta;
}

}  // namespace vaq
