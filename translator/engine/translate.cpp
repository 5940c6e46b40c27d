// TranslateDataFile: the error trap around the opening and checking of the
// data file, the variable table, and the writing of the table.
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <span>

#include "services/errors/errors.h"
#include "services/numbers/numbers.h"
#include "translator/engine/csv_writer.h"
#include "translator/engine/data_file.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/translation_messages.h"
#include "translator/engine/translator_state.h"

namespace vaq {

// A name's place in this list is the code that WriteValueCell looks up, so 5 gives HARD ROCK;
// reordering changes the output. Run does not load the names, so this must be called before a
// translation.
void LoadLayerNames(TranslatorState& state) {
  state.LayerNames = {"NO LAYER PRESENT", "DRY SOIL",  "WET SOIL",         "WET SOFT ROCK",
                      "DRY SOFT ROCK",    "HARD ROCK", "NORMAL RADIATION", "HIGH RADIATION"};
}

namespace {

// The translation stops without a numbered error: the message says why.
struct Refusal {
  Text message;
};

// The headings are padded to 12 characters, the width of the name and subheading fields cut from a
// variable record.
constexpr std::string_view kInputHeading = "INPUT       ";
constexpr std::string_view kOutputHeading = "OUTPUT      ";
constexpr std::string_view kBlankHeading = "            ";

// Compares the full 12-character field, padding included, so a trimmed name would not match.
bool IsSpecialLayerName(std::string_view name) {
  return name == "MAT#1       " || name == "MAT#2       " || name == "MAT#3       " ||
         name == "RADOUT      ";
}

// One translation from opening to last row. A null request means that the file names come from
// state_ and the output is DIF.
class Translation {
 public:
  Translation(TranslatorState& state, DiskFile& files, const TranslationRequest* request)
      : state_(state), files_(files), request_(request) {}

  void Run();

 private:
  void Open();
  void ReadVariables(double format_version, double first_data_record, long variable_count);
  void WriteTable(DataFile& data, long variable_count);
  void WriteValueCell(const VariableEntry& entry, double value);

  TranslatorState& state_;
  DiskFile& files_;
  const TranslationRequest* request_;
  // Points into dif_ or csv_, whichever Open filled, so it is null until Open has run and must not
  // outlive this object.
  CellSink* sink_ = nullptr;
  std::optional<DifWriter> dif_;
  std::optional<CsvWriter> csv_;
};

// The data file is opened first, so a failure there leaves the output untouched. CSV output
// returns early because its writer takes the path itself rather than a file number of files_.
void Translation::Open() {
  if (request_ != nullptr) {
    files_.OpenPath("R", kDataFileNumber, request_->input, kRecordLength);
  } else {
    files_.OpenFile("R", kDataFileNumber, state_.InputFileName, kRecordLength);
  }
  if (request_ != nullptr && request_->kind == OutputKind::kCsv) {
    sink_ = &csv_.emplace(request_->output);
    return;
  }
  if (request_ != nullptr) {
    files_.OpenPath("O", kOutputFileNumber, request_->output);
  } else {
    files_.OpenFile("O", kOutputFileNumber, state_.OutputFileName);
  }
  sink_ = &dif_.emplace(files_, kOutputFileNumber);
}

// Checks the header, fills the variable table, then writes. Refusals and numbered errors leave as
// exceptions, which Translate turns into a message.
void Translation::Run() {
  state_.TranslationFailed = 0;
  files_.CloseAllFiles();
  // Each translation starts from an empty table, so its result depends only
  // on the file it reads.
  state_.VariableTable.fill(VariableEntry{});
  Open();

  DataFile data(files_, kDataFileNumber);
  const std::string_view header = data.ReadRecord(1);
  if (header.substr(0, 3) != "$DF") throw Refusal{NotValidDataFileMessage(state_.BaseName)};
  const double format_version = SingleAt(header, 4);
  if (format_version > kMaxFormatVersion) {
    throw Refusal{UnknownFormatMessage(state_.BaseName)};
  }
  const double variable_count_value = SingleAt(header, 8);
  const double first_data_record = SingleAt(header, 12);
  // The count is rounded once and used as that whole number everywhere.
  if (variable_count_value >= kMaxVariables + 0.5) {
    throw Refusal{TooManyVariablesMessage(state_.BaseName)};
  }
  if (variable_count_value < 0.5) throw Refusal{NotValidDataFileMessage(state_.BaseName)};
  const long variable_count = RoundToWhole(variable_count_value);
  // Data that would start wholly beyond the end of the file cannot hold the
  // end marker.
  if (first_data_record >= static_cast<double>(data.RecordCount()) + 0.5) {
    throw Refusal{NotValidDataFileMessage(state_.BaseName)};
  }

  // Records which numbers had a variable record, since a cleared table entry cannot be told from a
  // described one by its flags alone.
  std::array<bool, kMaxVariables + 1> described{};
  // Variable records are every second record from 3 up to the data: a first data record of 9 reads
  // 3, 5 and 7. The check above keeps r within the record count.
  for (double r = 3; r < first_data_record; r += 2) {
    const std::string_view record = data.ReadRecord(static_cast<long>(r));
    const double variable_number = SingleAt(record, 3);
    // Tested before rounding, so that k stays a valid index into both tables. Unlike the header's
    // count, where 150.4 passes as 150, a variable number of 150.4 is refused.
    if (std::fabs(variable_number) > kMaxVariables) {
      throw Refusal{TooManyVariablesMessage(state_.BaseName)};
    }
    const long k = RoundToWhole(std::fabs(variable_number));
    // A number that rounds to 0 describes no variable.
    if (k == 0) continue;
    VariableEntry& entry = state_.VariableTable[static_cast<std::size_t>(k)];
    // The sign tells the kind: 7 describes input variable 7, -7 output variable 7. A later record
    // for the same number overwrites the earlier one.
    entry.isInput = variable_number > 0 ? -1 : 0;
    entry.name = Text(record.substr(7, 12));
    entry.subheading = Text(record.substr(19, 12));
    // Format 1 marks layer-coded variables by name alone; anything above it, 1.5 included, uses
    // the sign of a field in the record.
    if (format_version == 1) {
      entry.isLayerCoded = IsSpecialLayerName(entry.name) ? -1 : 0;
    } else if (format_version > 1) {
      entry.isLayerCoded = SingleAt(record, 31) < 0 ? -1 : 0;
    } else {
      entry.isLayerCoded = 0;  // no layer-coded variables before format 1
    }
    described[static_cast<std::size_t>(k)] = true;
  }

  // Runs before the loop below, so an error raised for the first data record takes precedence over
  // the refusal of an undescribed variable.
  data.StartValues(RoundToWhole(first_data_record));
  // The table is written from entries 1 to the count, so there may be no gap: a count of 3 with
  // records for 1, 2 and 4 is refused. Described variables above the count are ignored.
  for (long i = 1; i <= variable_count; ++i) {
    if (!described[static_cast<std::size_t>(i)]) {
      throw Refusal{NotValidDataFileMessage(state_.BaseName)};
    }
  }
  WriteTable(data, variable_count);
  // Reached only once the whole table is written; a throw on the way skips the commit. DIF output
  // is finished by CloseAllFiles in Translate.
  if (csv_) csv_->Commit();
}

// Writes exactly one cell. For a layer-coded variable 4.6 rounds to 5 and gives HARD ROCK, while 8
// lies outside the names and is written as a number, unrounded.
void Translation::WriteValueCell(const VariableEntry& entry, double value) {
  if (entry.isLayerCoded != 0) {
    const double index = std::round(value);
    if (index >= 0 && index < kLayerNameCount) {
      sink_->QuotedText(state_.LayerNames[static_cast<std::size_t>(index)]);
      return;
    }
    // A code outside the table is shown as the number it is.
  }
  sink_->Number(value);
}

void Translation::WriteTable(DataFile& data, long variable_count) {
  // Entry 0 is skipped because variables are numbered from 1.
  const auto table =
      std::span(state_.VariableTable).subspan(1, static_cast<std::size_t>(variable_count));
  int column_count = 0;
  // An output variable takes two columns, a mark and a value, so two inputs and one output make 4.
  // Each heading and data row below must write just this many cells.
  for (const VariableEntry& entry : table) column_count += entry.isInput != 0 ? 1 : 2;
  sink_->Header(column_count);

  sink_->StartTuple();
  for (const VariableEntry& entry : table) {
    if (entry.isInput != 0) {
      sink_->QuotedText(kInputHeading);
    } else {
      sink_->QuotedText(kBlankHeading);
      sink_->QuotedText(kOutputHeading);
    }
  }
  sink_->StartTuple();
  for (const VariableEntry& entry : table) {
    if (entry.isInput == 0) sink_->QuotedText(kBlankHeading);
    sink_->QuotedText(entry.name);
  }
  sink_->StartTuple();
  for (const VariableEntry& entry : table) {
    if (entry.isInput == 0) sink_->QuotedText(kBlankHeading);
    sink_->QuotedText(entry.subheading);
  }

  const long total = data.RecordCount();
  const long interval = state_.ProgressInterval > 0 ? state_.ProgressInterval : 16384;
  long next_report = data.CurrentRecord() + interval;
  for (;;) {
    // The row is started before its first slot is read, so an end marker at a row start makes
    // EndOfData follow a StartTuple without cells. A sink has to cope with that.
    sink_->StartTuple();
    bool first = true;
    for (const VariableEntry& entry : table) {
      // The argument is true only for the first slot of a row, which lets the reader tell a row
      // start from the slots after it.
      const SlotValue slot = data.NextValue(first);
      first = false;
      if (slot.end) {
        sink_->EndOfData();
        sink_->Flush();
        return;
      }
      if (entry.isInput != 0) {
        if (slot.code <= 2) {
          WriteValueCell(entry, slot.value);
        } else {
          sink_->QuotedText("");  // the slot holds no value
        }
        continue;
      }
      // Each case writes both cells, the mark and then the value; one cell fewer would shift the
      // rest of the row. Codes 3 and 4 write a fixed filler and ignore slot.value.
      switch (slot.code) {
        case 0:
        case 1:
          sink_->QuotedText("");
          WriteValueCell(entry, slot.value);
          break;
        case 2:
          sink_->QuotedText("* => ");
          WriteValueCell(entry, slot.value);
          break;
        case 3:
          sink_->QuotedText("* => ");
          sink_->PlainText("*******");
          break;
        case 4:
          sink_->QuotedText("# => ");
          sink_->PlainText("#######");
          break;
        default:
          sink_->QuotedText("");
          sink_->QuotedText("");
          break;
      }
    }
    // Checked between rows only, and the next report is counted from the record reached: with an
    // interval of 100, one due at 110 but made at 113 puts the next at 213.
    if (state_.Progress && data.CurrentRecord() >= next_report) {
      state_.Progress(data.CurrentRecord(), total);
      next_report = data.CurrentRecord() + interval;
    }
  }
}

// Discards every file the failed translation left open, so that an earlier
// output file stays as it was and no partial one is left.
void AbandonAll(DiskFile& files) {
  // This runs inside Translate's handlers, where a second error would escape and the message of
  // the first would be lost.
  try {
    files.AbandonAllFiles();
  } catch (const NumberedError&) {
    // Nothing more can be undone.
  }
}

void Translate(TranslatorState& state, DiskFile& files, const TranslationRequest* request) {
  state.Trap.SetErrorTrap();
  try {
    // The inner try turns NotValidDataFile into a Refusal, because a handler cannot catch what a
    // sibling handler of the same try throws.
    try {
      Translation(state, files, request).Run();
    } catch (const NotValidDataFile&) {
      throw Refusal{NotValidDataFileMessage(state.BaseName)};
    }
    // Closing stays inside the try, so that an error raised while closing the output also counts
    // as a failed translation.
    files.CloseAllFiles();
    state.Trap.ClearErrorTrap();
  } catch (const Refusal& refusal) {
    AbandonAll(files);
    state.Trap.ClearErrorTrap();
    state.TranslationFailed = -1;
    state.MessageText = refusal.message;
  } catch (const NumberedError& error) {
    state.Trap.Enter(error);  // fatal when no trap is armed or an error is being handled
    state.TranslationFailed = -1;
    state.Trap.ResumeAt();
    state.Trap.ClearErrorTrap();
    AbandonAll(files);
    state.MessageText = TranslationErrorMessage(error.Number(), state.DriveLetter);
  }
}

}  // namespace

void TranslateDataFile(TranslatorState& state, DiskFile& files) {
  Translate(state, files, nullptr);
}

void TranslateDataFile(TranslatorState& state, DiskFile& files, const TranslationRequest& request) {
  Translate(state, files, &request);
}

}  // namespace vaq
