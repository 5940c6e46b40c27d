// Damaged data files, made here from healthy ones: what the diagnosis finds
// (kind, record, rows) and what salvage reads, which must be the healthy
// table's rows and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/samples.h"
#include "translator/engine/data_records.h"
#include "translator/engine/diagnosis.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"

namespace vaq::testing {
namespace {

constexpr long kRecord = 64;

// A table as rows of cells, each cell its kind and text or value.
using Table = std::vector<std::string>;

// Numbers are written from their value with six decimals, not from the cell's text, so the
// comparison does not depend on number formatting. The kind in front keeps a number apart from a
// text that looks alike, and the closing bar keeps cells from running together.
std::string RowText(std::span<const TableCell> cells) {
  std::string row;
  for (const TableCell& cell : cells) {
    row += std::to_string(static_cast<int>(cell.kind)) + ":";
    row += cell.kind == CellKind::kNumber ? std::to_string(cell.value) : std::string(cell.text);
    row += "|";
  }
  return row;
}

// Collects data rows only, so tables compare by their rows and the three headings do not shift the
// indices. The ended flag lets a test see that the translation ran to its proper end, not merely
// that rows came.
class TableSink final : public CellSink {
 public:
  void Begin(const Metadata&) override {}
  void Row(RowKind kind, std::span<const TableCell> cells) override {
    if (kind == RowKind::kData) rows.push_back(RowText(cells));
  }
  void End() override { ended = true; }
  Table rows;
  bool ended = false;
};

// The data rows as a normal translation reads them; nullopt when refused.
std::optional<Table> Read(std::string_view bytes) {
  MemorySource source(bytes);
  TableSink sink;
  try {
    Translate(source, sink);
  } catch (const DataFileRefusal&) {
    // Rows that reached the sink before the refusal are dropped, so a refused file never looks
    // like a short table. Numbered errors are not caught here and fail the calling test.
    return std::nullopt;
  }
  return sink.rows;
}

struct Salvaged {
  Metadata diagnosed;
  std::optional<Table> rows;  // nullopt when the diagnosis found it fatal
};

// Follows the two steps salvage consists of: the diagnosis decides whether and how the file can be
// read, then a second translation uses options made from that diagnosis. The order is forced,
// since SalvageOptions needs the finished metadata. The rows the diagnosis counted must equal
// those the translation then delivers.
Salvaged Salvage(std::string_view bytes) {
  MemorySource source(bytes);
  Salvaged result;
  result.diagnosed = Diagnose(source);
  if (!IsSalvageable(result.diagnosed.problems)) return result;
  MemorySource again(bytes);
  TableSink sink;
  const Metadata read = Translate(again, sink, SalvageOptions(result.diagnosed));
  EXPECT_TRUE(sink.ended);
  EXPECT_EQ(read.rows, result.diagnosed.rows);
  result.rows = sink.rows;
  return result;
}

// Caps the count at the table's length, so asking for more rows than exist gives the whole table
// instead of running past its end.
Table Prefix(const Table& table, long rows) {
  return Table(table.begin(), table.begin() + std::min<long>(rows, std::ssize(table)));
}

// Keeps the order in which the diagnosis lists its problems, and duplicates too. A comparison with
// a one-element vector therefore also proves that nothing else was reported.
std::vector<ProblemKind> Kinds(const Metadata& meta) {
  std::vector<ProblemKind> kinds;
  for (const Problem& p : meta.problems) kinds.push_back(p.kind);
  return kinds;
}

// Gives the first problem of the kind, or null. The pointer leads into the metadata's own list, so
// the metadata must outlive it; a call on a temporary would leave it dangling.
const Problem* Find(const Metadata& meta, ProblemKind kind) {
  for (const Problem& p : meta.problems) {
    if (p.kind == kind) return &p;
  }
  return nullptr;
}

// Healthy files with rows that cross record boundaries at varied places.
// Every value's first byte is not zero, so that any byte of a row left in
// a cut file shows.
std::string Healthy(int inputs, int outputs, int rows) {
  DfBuilder builder;
  for (int i = 0; i < inputs; ++i) builder.Input("IN" + std::to_string(i), "U");
  for (int i = 0; i < outputs; ++i) builder.Output("OUT" + std::to_string(i), "V");
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < inputs + outputs; ++c) {
      // The steps 0.37 and 1.13 make neighbouring rows and columns differ, so a table read with a
      // shifted slot or row does not match. For row 1, column 2 the value is 1.1 + 0.37 + 2.26 =
      // 3.73, before any step needed to avoid a zero first byte.
      double value = 1.1 + r * 0.37 + c * 1.13;
      while (SingleBytes(value)[0] == 0) value += 0.01;
      // In every third row the outputs carry code 2 instead of 1, so the compared tables also
      // contain marked cells.
      builder.Slot(Value(value, c >= inputs && r % 3 == 0 ? 2 : 1));
    }
  }
  return builder.Bytes();
}

struct HealthyFile {
  const char* name;
  std::string bytes;
  long variables;
  long first_data_record;
};

// The first data record is 2 + 2 * variables: 8, 12, 30 and 42. With 14 slots to a record, rows of
// 3 and 5 cross records at changing places, a row of 14 fills one exactly, and a row of 20 never
// fits in one. In the last two files the rows end exactly with a record, so the end marker opens
// the next.
std::vector<HealthyFile> HealthyFiles() {
  return {{"three", Healthy(2, 1, 60), 3, 8},
          {"five", Healthy(3, 2, 41), 5, 12},
          {"fourteen", Healthy(10, 4, 9), 14, 30},
          {"twenty", Healthy(15, 5, 7), 20, 42}};
}

// The byte offset of the slot at stream index i.
std::uint64_t SlotOffset(long first, long i) {
  // Records count from 1 and slots from 0. With first = 8 and i = 151, 151 / 14 is 10 and the
  // remainder 11, so the slot lies in record 18, eleven slots after that record's first.
  // kFirstSlot skips the part of a record that comes before its slots.
  return static_cast<std::uint64_t>(first - 1 + i / kSlotsPerRecord) * kRecord +
         4 * static_cast<std::uint64_t>(kFirstSlot + i % kSlotsPerRecord);
}

// ---- healthy files

TEST(Diagnosis, HealthyFilesHaveNoProblemAndSalvageChangesNothing) {
  std::vector<std::pair<std::string, std::string>> files = SampleFiles();
  for (const HealthyFile& file : HealthyFiles()) files.emplace_back(file.name, file.bytes);
  files.emplace_back("worked", WorkedExampleBytes());
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const Salvaged salvaged = Salvage(bytes);
    // The message reads problems[0], which would be out of range on an empty list. It is evaluated
    // only when the expectation fails, that is, when the list has an entry.
    EXPECT_TRUE(salvaged.diagnosed.problems.empty()) << salvaged.diagnosed.problems[0].message;
    MemorySource source(bytes);
    EXPECT_EQ(salvaged.diagnosed.rows, ReadMetadata(source).rows);
    ASSERT_TRUE(salvaged.rows.has_value());
    EXPECT_EQ(*salvaged.rows, *Read(bytes));
  }
}

// ---- cut short

// Every length from three records before the end marker to the end of the
// file: the complete rows before the cut, whether a row was cut in two, and
// the salvaged rows, which are the healthy table's first rows.
TEST(Diagnosis, CutAtEveryByteOfTheLastRecords) {
  for (const HealthyFile& file : HealthyFiles()) {
    SCOPED_TRACE(file.name);
    const Table healthy = *Read(file.bytes);
    const long rows = std::ssize(healthy);
    const std::uint64_t marker = SlotOffset(file.first_data_record, rows * file.variables);
    // Checks SlotOffset against the real file before anything is derived from it. If the layout
    // and the helper disagreed, all the cuts below would be judged by wrong offsets.
    ASSERT_EQ(file.bytes.substr(marker, 4), "EOD ");
    // The offsets are unsigned, so the subtraction is made only when it cannot fall below zero and
    // wrap.
    const std::uint64_t from = marker > 3 * kRecord ? marker - 3 * kRecord : 0;
    for (std::uint64_t cut = from; cut < file.bytes.size(); ++cut) {
      SCOPED_TRACE(cut);
      const std::string bytes = file.bytes.substr(0, cut);
      const Salvaged salvaged = Salvage(bytes);
      ASSERT_TRUE(salvaged.rows.has_value());
      // Once the four bytes of the marker are there, the file counts as whole even if the rest of
      // its last record is missing: what follows the marker is not needed.
      if (cut >= marker + 4) {
        EXPECT_TRUE(salvaged.diagnosed.problems.empty());
        EXPECT_EQ(*salvaged.rows, healthy);
        continue;
      }
      // Row r is complete when its last slot is wholly in the file.
      long complete = 0;
      while (complete < rows &&
             SlotOffset(file.first_data_record, (complete + 1) * file.variables - 1) + 4 <= cut) {
        // Found from the layout alone, independently of the diagnosis. In the file of three
        // variables row 0 ends with slot 2, so it counts from the moment all four bytes of that
        // slot lie before the cut.
        ++complete;
      }
      // A row counts as cut when at least one of its bytes is left. A cut exactly at a row's start
      // leaves none, and once all rows are complete what remains can only be part of the marker.
      const bool row_cut =
          complete < rows && SlotOffset(file.first_data_record, complete * file.variables) < cut;
      ASSERT_EQ(salvaged.diagnosed.problems.size(), 1u);
      const Problem& problem = salvaged.diagnosed.problems[0];
      // A cut at a multiple of 64 leaves only whole records, so nothing shows that the file was
      // shortened; it is reported as lacking its end marker. Any other length gives itself away
      // through a partial record.
      EXPECT_EQ(problem.kind,
                cut % kRecord == 0 ? ProblemKind::kNoEndMarker : ProblemKind::kCutShort);
      EXPECT_EQ(problem.severity, Severity::kDataLost);
      // Rounded up, so it names the last record of which something remains. A cut at byte 1090
      // gives (1090 + 63) / 64 = 18, and one at 1088, a record boundary, gives 17.
      EXPECT_EQ(problem.record, static_cast<long>((cut + kRecord - 1) / kRecord));
      EXPECT_EQ(problem.offset, cut);
      EXPECT_EQ(problem.complete_rows, complete);
      EXPECT_EQ(problem.incomplete_rows, row_cut ? 1 : 0);
      EXPECT_EQ(salvaged.diagnosed.rows, complete);
      EXPECT_EQ(*salvaged.rows, Prefix(healthy, complete));
      // The translation refuses it as it always has.
      EXPECT_FALSE(Read(bytes).has_value());
    }
  }
}

TEST(Diagnosis, CutShortWordsTheProblemAndTheWayForward) {
  const HealthyFile file = HealthyFiles()[0];
  // Into the second slot of row 51 (row starts at stream index 150).
  const std::uint64_t cut = SlotOffset(file.first_data_record, 151) + 2;
  const std::string bytes = file.bytes.substr(0, cut);
  MemorySource source(bytes);
  const Metadata diagnosed = Diagnose(source);
  ASSERT_EQ(diagnosed.problems.size(), 1u);
  // The cut is inside a slot and so never on a record boundary, which makes dividing and adding 1
  // right here. With index 151 in a file whose data starts at record 8 this is record 18.
  const long record = static_cast<long>(cut / kRecord + 1);
  const std::string at = "cut short at record " + std::to_string(record);
  EXPECT_EQ(diagnosed.problems[0].message, at + ": 50 complete rows, 1 row incomplete");
  // The diagnosis says "50 complete rows", the report after salvage "50 complete rows written".
  // The refusal names only the place and the way forward, leaving out the incomplete row. The
  // three wordings share the phrase held in at.
  EXPECT_EQ(SalvageReport(diagnosed.problems[0]),
            at + ": 50 complete rows written, 1 row incomplete");
  EXPECT_EQ(
      DiagnosedRefusalMessage(DataFileRefusal{DataFileRefusal::Reason::kNotValid}, "CUT", diagnosed,
                              "--salvage writes"),
      "File CUT is not a valid data file (" + at + "; --salvage writes the 50 complete rows)");
  EXPECT_EQ(diagnosed.problems[0].first_row, 1);
  EXPECT_EQ(diagnosed.problems[0].last_row, 50);
}

// ---- the end marker

TEST(Diagnosis, EndMarkerRemoved) {
  for (const HealthyFile& file : HealthyFiles()) {
    SCOPED_TRACE(file.name);
    const Table healthy = *Read(file.bytes);
    const long rows = std::ssize(healthy);
    const std::uint64_t marker = SlotOffset(file.first_data_record, rows * file.variables);
    // Its four bytes zeroed: the zero slots after the last row are filler.
    std::string zeroed = file.bytes;
    zeroed.replace(marker, 4, std::string(4, '\0'));
    const Salvaged a = Salvage(zeroed);
    EXPECT_EQ(Kinds(a.diagnosed), std::vector<ProblemKind>{ProblemKind::kNoEndMarker});
    EXPECT_EQ(a.diagnosed.problems[0].complete_rows, rows);
    EXPECT_EQ(a.diagnosed.problems[0].incomplete_rows, 0);
    // The whole file was searched for the marker in vain, so the problem is placed at its last
    // record, not at the one where the marker used to be looked up.
    EXPECT_EQ(a.diagnosed.problems[0].record, static_cast<long>(file.bytes.size() / kRecord));
    ASSERT_TRUE(a.rows.has_value());
    EXPECT_EQ(*a.rows, healthy);
    // The file ending where the marker was.
    const Salvaged b = Salvage(std::string_view(file.bytes).substr(0, marker));
    // Unlike the zeroed file, this one ends inside a record, even where the marker was the
    // record's first slot, because a record has bytes before its slots. So it is reported as cut
    // short, yet no row is incomplete.
    EXPECT_EQ(Kinds(b.diagnosed), std::vector<ProblemKind>{ProblemKind::kCutShort});
    EXPECT_EQ(b.diagnosed.problems[0].incomplete_rows, 0);
    EXPECT_EQ(*b.rows, healthy);
    EXPECT_FALSE(Read(zeroed).has_value());
  }
}

TEST(Diagnosis, CutInsideTheEndMarkerIsNoRowCut) {
  const HealthyFile file = HealthyFiles()[1];
  const Table healthy = *Read(file.bytes);
  const std::uint64_t marker =
      SlotOffset(file.first_data_record, std::ssize(healthy) * file.variables);
  // Two of the marker's four bytes remain, at the start of what could be another row. The message
  // leaves open which it is, and the rows are counted as if it were the marker: none incomplete,
  // all healthy ones kept.
  const Salvaged cut = Salvage(std::string_view(file.bytes).substr(0, marker + 2));
  ASSERT_EQ(cut.diagnosed.problems.size(), 1u);
  EXPECT_EQ(cut.diagnosed.problems[0].incomplete_rows, 0);
  EXPECT_NE(cut.diagnosed.problems[0].message.find("what may be the end marker"),
            std::string::npos);
  EXPECT_EQ(*cut.rows, healthy);
}

TEST(Diagnosis, BytesAfterTheEndMarkerAreInformation) {
  for (const HealthyFile& file : HealthyFiles()) {
    SCOPED_TRACE(file.name);
    // One stray byte, one whole record of zeros and a long run. The zeros are the telling case:
    // behind the marker they are trailing bytes, not zeroed records, since no row can lie there.
    for (const std::string& garbage :
         {std::string(1, 'x'), std::string(64, '\0'), std::string(1000, '\x5A')}) {
      const Salvaged salvaged = Salvage(file.bytes + garbage);
      ASSERT_EQ(Kinds(salvaged.diagnosed), std::vector<ProblemKind>{ProblemKind::kTrailingBytes});
      const Problem& problem = salvaged.diagnosed.problems[0];
      EXPECT_EQ(problem.severity, Severity::kInfo);
      EXPECT_EQ(problem.record, static_cast<long>(file.bytes.size() / kRecord + 1));
      EXPECT_EQ(problem.offset, file.bytes.size());
      // The list of problems is not empty and the file is healthy all the same, because the only
      // entry has the severity kInfo. Code that asks whether a file is healthy must use IsHealthy,
      // not test for an empty list.
      EXPECT_TRUE(IsHealthy(salvaged.diagnosed.problems));
      EXPECT_EQ(*salvaged.rows, *Read(file.bytes));
    }
  }
}

// ---- zeroed sectors

TEST(Diagnosis, ZeroedSectors) {
  for (const HealthyFile& file : HealthyFiles()) {
    SCOPED_TRACE(file.name);
    const Table healthy = *Read(file.bytes);
    const long rows = std::ssize(healthy);
    const std::uint64_t marker = SlotOffset(file.first_data_record, rows * file.variables);
    // A sector of 512 bytes is eight records, so sector 1 wipes records 9 to 16. The last one is
    // clipped to the file's end, and each round starts from a fresh copy of the healthy bytes.
    for (std::uint64_t sector = 0; sector * 512 < file.bytes.size(); ++sector) {
      SCOPED_TRACE(sector);
      std::string bytes = file.bytes;
      const std::uint64_t begin = sector * 512;
      const std::uint64_t end = std::min<std::uint64_t>(begin + 512, bytes.size());
      std::fill(bytes.begin() + static_cast<long>(begin), bytes.begin() + static_cast<long>(end),
                '\0');
      const long first_zero = static_cast<long>(begin / kRecord) + 1;
      const long last_zero = static_cast<long>(end / kRecord);
      const Salvaged salvaged = Salvage(bytes);
      const Metadata& meta = salvaged.diagnosed;
      if (first_zero == 1) {
        EXPECT_EQ(Kinds(meta), std::vector<ProblemKind>{ProblemKind::kNotDataFile});
        continue;
      }
      // Which sectors fall here depends on the number of variables. With three, the data starts at
      // record 8, so sector 1 already lies in the data; with twenty, sector 5 still begins at
      // record 41, one before the data, and takes a variable record with it.
      if (first_zero < file.first_data_record) {
        // Variable records lost: nothing can be read.
        ASSERT_FALSE(meta.problems.empty());
        // Looks at the last problem and not at the whole list, so other findings may stand before
        // the fatal one.
        EXPECT_EQ(meta.problems.back().kind, ProblemKind::kBadHeader);
        EXPECT_EQ(meta.problems.back().severity, Severity::kFatal);
        EXPECT_FALSE(salvaged.rows.has_value());
        continue;
      }
      const Problem* zeroed = Find(meta, ProblemKind::kZeroedRecords);
      ASSERT_NE(zeroed, nullptr);
      EXPECT_EQ(zeroed->severity, Severity::kSuspect);
      EXPECT_EQ(zeroed->record, first_zero);
      EXPECT_NE(zeroed->message.find(first_zero == last_zero
                                         ? "record " + std::to_string(first_zero) + " is"
                                         : "records " + std::to_string(first_zero) + " to " +
                                               std::to_string(last_zero)),
                std::string::npos);
      ASSERT_TRUE(salvaged.rows.has_value());
      // Rows touching the zeroed records are written as read; all others
      // are the healthy file's.
      const auto touches = [&](long r) {
        // The usual overlap test: the row's last byte lies after the sector's begin and its first
        // byte before the sector's end. It works for rows shorter and longer than the sector
        // alike.
        return SlotOffset(file.first_data_record, (r + 1) * file.variables - 1) + 4 > begin &&
               SlotOffset(file.first_data_record, r * file.variables) < end;
      };
      // The marker's record is the last of the file and a sector starts on a record boundary, so a
      // marker before the end of the wiped range is always inside it.
      const bool marker_lost = marker < end;
      if (marker_lost) {
        EXPECT_NE(Find(meta, ProblemKind::kNoEndMarker), nullptr);
        // With the marker gone, zero slots at the end cannot be told from filler, so rows that
        // were wiped there may be missing from the result. There can be fewer rows than before,
        // but never more.
        EXPECT_LE(std::ssize(*salvaged.rows), rows);
      } else {
        EXPECT_EQ(Kinds(meta), std::vector<ProblemKind>{ProblemKind::kZeroedRecords});
        ASSERT_EQ(std::ssize(*salvaged.rows), rows);
        // The rows named are those that touch the zeroed records.
        long first_touched = 0;
        while (!touches(first_touched)) ++first_touched;
        long last_touched = first_touched;
        while (last_touched + 1 < rows && touches(last_touched + 1)) ++last_touched;
        // The test counts rows from 0, the problem from 1, hence the added 1 on both ends.
        EXPECT_EQ(zeroed->first_row, first_touched + 1);
        EXPECT_EQ(zeroed->last_row, last_touched + 1);
        // The translation reads the same as ever.
        EXPECT_EQ(*Read(bytes), *salvaged.rows);
      }
      for (long r = 0; r < std::ssize(*salvaged.rows); ++r) {
        if (!touches(r)) {
          EXPECT_EQ((*salvaged.rows)[r], healthy[r]) << "row " << r;
        }
      }
    }
  }
}

TEST(Diagnosis, ManyZeroedRunsGiveABoundedList) {
  std::string bytes = Healthy(2, 1, 1000);  // data records 8 to 222
  // Wipes every second record from 9 to 207, so each of the 100 is a run of its own, separated
  // from the next by an intact one.
  for (long r = 9; r < 9 + 2 * 100; r += 2) {
    bytes.replace(static_cast<std::size_t>(r - 1) * kRecord, kRecord, std::string(kRecord, '\0'));
  }
  MemorySource source(bytes);
  const Metadata diagnosed = Diagnose(source);
  // The first 64 runs are listed singly, the last of them at record 9 + 126 = 135. The 65th entry
  // sums up the other 36, from record 137 to 207, so a badly damaged file cannot produce an
  // endless list. The rows are still all counted, as the end marker is intact.
  ASSERT_EQ(diagnosed.problems.size(), 65u);
  EXPECT_EQ(diagnosed.problems[63].record, 9 + 2 * 63);
  const Problem& rest = diagnosed.problems[64];
  EXPECT_EQ(rest.kind, ProblemKind::kZeroedRecords);
  EXPECT_EQ(rest.record, 9 + 2 * 64);
  EXPECT_TRUE(rest.message.starts_with(
      "36 more runs of zeroed records (36 records of 64 zero bytes) from record 137 to record 207 "
      "(lost sectors?): rows "))
      << rest.message;
  EXPECT_EQ(diagnosed.rows, 1000);
}

// ---- counts

TEST(Diagnosis, CountAboveTheVariableRecords) {
  // Three variables described, five counted; 13 rows of 3 end at stream
  // index 39, not a row start of 5.
  DfBuilder builder;
  // 39 slots leave a remainder of 4 when divided by the counted 5, but none when divided by the
  // described 3. Only one count puts the marker at the start of a row, and so the diagnosis can
  // choose. The first data record is set by hand to the place that fits three variables.
  builder.Input("A").Input("B").Output("C").VariableCount(5).FirstDataRecord(8);
  for (int r = 0; r < 13; ++r) builder.Row({Value(r + 1.5), Value(r + 2.5), Value(r + 3.5)});
  const std::string bytes = builder.Bytes();
  EXPECT_FALSE(Read(bytes).has_value());
  const Salvaged salvaged = Salvage(bytes);
  ASSERT_EQ(Kinds(salvaged.diagnosed), std::vector<ProblemKind>{ProblemKind::kCountMismatch});
  EXPECT_EQ(salvaged.diagnosed.problems[0].severity, Severity::kSuspect);
  EXPECT_EQ(salvaged.diagnosed.problems[0].record, 1);
  EXPECT_EQ(salvaged.diagnosed.variables.size(), 3u);
  // The reference is the same file with its count put right, so salvage must give just what a
  // normal translation of the correct file gives.
  const Table expected = *Read(DfBuilder(builder).VariableCount(3).Bytes());
  ASSERT_TRUE(salvaged.rows.has_value());
  EXPECT_EQ(*salvaged.rows, expected);
  EXPECT_EQ(DiagnosedRefusalMessage(DataFileRefusal{DataFileRefusal::Reason::kNotValid}, "C",
                                    salvaged.diagnosed, "--salvage writes"),
            "File C is not a valid data file (the header counts 5 variables, the variable "
            "records describe 3; --salvage writes the 13 rows of the 3 described variables)");

  // 10 rows of 3 end at index 30, a row start of 5 as well: which count is
  // right cannot be told, and nothing is read.
  DfBuilder ambiguous;
  ambiguous.Input("A").Input("B").Output("C").VariableCount(5).FirstDataRecord(8);
  // 30 slots are ten rows of 3 and also six rows of 5, so the marker's place proves neither count.
  // The problem then becomes a fatal bad header instead of a suspect mismatch, and no rows are
  // offered.
  for (int r = 0; r < 10; ++r) ambiguous.Row({Value(r + 1.5), Value(r + 2.5), Value(r + 3.5)});
  const Salvaged unclear = Salvage(ambiguous.Bytes());
  ASSERT_EQ(Kinds(unclear.diagnosed), std::vector<ProblemKind>{ProblemKind::kBadHeader});
  EXPECT_FALSE(unclear.rows.has_value());
}

TEST(Diagnosis, CountBelowTheVariableRecords) {
  // Three variables described, two counted: read with two, as the header
  // says, and named.
  DfBuilder builder;
  builder.Input("A").Input("B").Output("C").VariableCount(2).FirstDataRecord(9);
  for (int r = 0; r < 12; ++r) builder.Row({Value(r + 1.5), Value(r + 2.5), Value(r + 3.5)});
  const std::string bytes = builder.Bytes();
  const Salvaged salvaged = Salvage(bytes);
  ASSERT_FALSE(salvaged.diagnosed.problems.empty());
  EXPECT_EQ(salvaged.diagnosed.problems[0].kind, ProblemKind::kCountMismatch);
  EXPECT_EQ(salvaged.diagnosed.variables.size(), 2u);
  // 36 slots: the end marker is at a row start of 2, so it reads as ever.
  EXPECT_EQ(*salvaged.rows, *Read(bytes));
}

// ---- refusals are problems too

TEST(Diagnosis, RefusalsAreFatalProblems) {
  const DfBuilder good = WorkedExample();
  struct Case {
    const char* name;
    std::string bytes;
    ProblemKind kind;
    // Empty means that the translation does not refuse but raises the numbered error
    // kBadRecordNumber; the catch branches below rely on this. The diagnosis has no such split and
    // reports that file as a fatal bad header like the others.
    std::optional<DataFileRefusal::Reason> reason;  // of the translation
    std::string message;
  };
  const std::vector<Case> cases = {
      {"empty", "", ProblemKind::kNotDataFile, DataFileRefusal::Reason::kNotValid,
       "the file is empty"},
      {"lower case", DfBuilder(good).Signature("$df").Bytes(), ProblemKind::kNotDataFile,
       DataFileRefusal::Reason::kNotValid, "record 1 does not start with \"$DF\""},
      {"zero header", std::string(64, '\0') + good.Bytes().substr(64), ProblemKind::kNotDataFile,
       DataFileRefusal::Reason::kNotValid,
       "record 1 is 64 zero bytes, not a header (a lost sector?)"},
      {"format 3", DfBuilder(good).Format(3).Bytes(), ProblemKind::kUnknownFormat,
       DataFileRefusal::Reason::kUnknownFormat,
       "format version 3 is newer than 2, the newest this program reads"},
      {"count 151", DfBuilder(good).VariableCount(151).Bytes(), ProblemKind::kTooManyVariables,
       DataFileRefusal::Reason::kTooManyVariables,
       "the header counts 151 variables, more than 150"},
      {"number 151", DfBuilder().Variable({151, "X", ""}).Row({Value(1)}).Bytes(),
       ProblemKind::kTooManyVariables, DataFileRefusal::Reason::kTooManyVariables,
       "variable record 3 has the number 151, beyond 150"},
      {"count 0", DfBuilder(good).VariableCount(0).Bytes(), ProblemKind::kBadHeader,
       DataFileRefusal::Reason::kNotValid, "the header counts 0 variables"},
      {"first record 0", DfBuilder(good).FirstDataRecord(0).Bytes(), ProblemKind::kBadHeader,
       std::nullopt, "the header's first data record is 0"},
      {"header cut", std::string("$DF\0\0\0", 6), ProblemKind::kCutShort,
       DataFileRefusal::Reason::kNotValid, "cut short at byte 6, inside the header"},
      {"header cut after its format", std::string("$DF\x08\0\0\0\x87", 8),
       ProblemKind::kUnknownFormat, DataFileRefusal::Reason::kUnknownFormat,
       "format version 64 is newer than 2, the newest this program reads"},
      {"data past the end", good.Bytes().substr(0, 4 * 64), ProblemKind::kCutShort,
       DataFileRefusal::Reason::kNotValid, "cut short at record 4, before the data (record 7)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySource source(c.bytes);
    const Metadata diagnosed = Diagnose(source);
    // A fatal finding must stand alone: the list is compared as a whole, so a follow-on complaint
    // about the same damage would fail the case.
    ASSERT_EQ(Kinds(diagnosed), std::vector<ProblemKind>{c.kind});
    EXPECT_EQ(diagnosed.problems[0].severity, Severity::kFatal);
    EXPECT_EQ(diagnosed.problems[0].message, c.message);
    EXPECT_FALSE(IsSalvageable(diagnosed.problems));
    MemorySource again(c.bytes);
    TableSink sink;
    try {
      Translate(again, sink);
      ADD_FAILURE() << "translated";
    } catch (const DataFileRefusal& refusal) {
      // ASSERT, since the next line dereferences the reason. A refusal where the numbered error
      // was expected stops here.
      ASSERT_TRUE(c.reason.has_value());
      EXPECT_EQ(refusal.reason, *c.reason);
    } catch (const NumberedError& error) {
      EXPECT_FALSE(c.reason.has_value());
      EXPECT_EQ(error.Number(), kBadRecordNumber);
    }
  }
}

TEST(Diagnosis, ZeroedVariableRecordIsNamed) {
  std::string bytes = WorkedExampleBytes();
  // Record 5 starts at byte (5 - 1) * 64. The header still counts two variables, so the loss shows
  // as a variable without a description, and the message adds the zeroed record as the likely
  // cause.
  bytes.replace(4 * 64, 64, std::string(64, '\0'));  // record 5: variable 2
  MemorySource source(bytes);
  const Metadata diagnosed = Diagnose(source);
  ASSERT_EQ(Kinds(diagnosed), std::vector<ProblemKind>{ProblemKind::kBadHeader});
  EXPECT_EQ(diagnosed.problems[0].message,
            "variable 2 is not described by any variable record (record 5 is 64 zero bytes: a "
            "lost sector?)");
  EXPECT_EQ(diagnosed.problems[0].record, 5);
  // The problem is fatal, so the refusal text ends with the finding. The phrase about salvage is
  // passed in all the same and must not appear, as there are no rows to offer.
  EXPECT_EQ(DiagnosedRefusalMessage(DataFileRefusal{DataFileRefusal::Reason::kNotValid}, "W",
                                    diagnosed, "--salvage writes"),
            "File W is not a valid data file (variable 2 is not described by any variable "
            "record (record 5 is 64 zero bytes: a lost sector?))");
}

TEST(Diagnosis, ProblemsAsJson) {
  const HealthyFile file = HealthyFiles()[0];
  const std::string bytes = file.bytes.substr(0, SlotOffset(file.first_data_record, 151) + 2);
  MemorySource source(bytes);
  const Metadata diagnosed = Diagnose(source);
  // The same cut as in the test of the wording, so record 18 and 50 complete rows. Kinds are
  // spelled with an underscore and severities with a hyphen, and the order of the keys is fixed,
  // as the text is compared as a whole. The message goes in unchanged because it has no character
  // that JSON would need escaped.
  EXPECT_EQ(ProblemsJson(diagnosed.problems),
            "[{\"kind\": \"cut_short\", \"severity\": \"data-lost\", \"record\": " +
                std::to_string(bytes.size() / 64 + 1) +
                ", \"offset\": " + std::to_string(bytes.size()) +
                ", \"rows\": {\"first\": 1, \"last\": 50}, \"complete_rows\": 50, "
                "\"incomplete_rows\": 1, \"message\": \"" +
                diagnosed.problems[0].message + "\"}]");
  EXPECT_EQ(ProblemsJson({}), "[]");
}

}  // namespace
}  // namespace vaq::testing
