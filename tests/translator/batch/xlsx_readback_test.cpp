// XLSX workbooks read back by real spreadsheet programs: Gnumeric (ssconvert)
// always, and LibreOffice where it is installed (the book it saves again from
// what it read must hold the same cells). Every row and cell must arrive:
// numbers as the values their number texts show, texts decoded from code
// page 437 with their trailing blanks, stand-ins and markers as text, empty
// slots empty; three bold heading rows frozen on every sheet.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "services/text/cp437.h"
#include "tests/support/temp_dir.h"
#include "tests/translator/batch/gnumeric_reader.h"
#include "tests/translator/batch/run_support.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/samples.h"
#include "translator/batch/batch_info.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/xlsx_writer.h"
#include "translator/engine/zlib_deflater.h"

namespace vaq::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDftodif = DFTODIF_PATH;

struct ExpectedCell {
  bool present = false;
  bool number = false;
  double value = 0;
  std::string text;
};

ExpectedCell Expect(const TableCell& cell) {
  ExpectedCell expected;
  // A cell with an empty text counts as absent whatever its kind, so a reader that finds a cell
  // there fails the comparison.
  if (cell.kind == CellKind::kEmpty || cell.text.empty()) return expected;
  expected.present = true;
  if (cell.kind == CellKind::kNumber) {
    expected.number = true;
    // The value comes from the text the cell shows, not from cell.value, which may have more
    // digits. strtod skips leading blanks, so " .1" gives 0.1.
    expected.value = std::strtod(std::string(cell.text).c_str(), nullptr);
  } else {
    expected.text = Cp437ToUtf8(cell.text);
  }
  return expected;
}

// Compares the book with the table the engine makes of df; sheet_rows as the
// writer was given it. Without layout, only the cells count (a copy saved by
// another program keeps the cells, not always the frozen rows in a form
// Gnumeric reads). Returns the number of data rows checked.
using BookReader = std::optional<std::vector<ReadSheet>> (*)(const std::string&, std::string*);

// name: the data sheets' name ("NAME", "NAME (2)", ...), when it is checked.
long ExpectBookMatches(const std::string& book, const std::string& df,
                       long sheet_rows = kXlsxMaxSheetRows, bool layout = true,
                       BookReader read = ReadWithGnumeric, const std::string& name = "") {
  // Goes through the table once: heading rows are set aside, data rows are checked as they come,
  // each in the sheet and row computed for it. The headings and the layout are checked afterwards,
  // sheet by sheet. A wrong cell is recorded without ending the run.
  std::string messages;
  auto sheets = read(book, &messages);
  if (!sheets) {
    ADD_FAILURE() << "reading failed: " << messages;
    return 0;
  }
  // The variables sheet follows the data (XlsxVariablesTest checks it).
  if (sheets->empty() || sheets->back().name != kXlsxVariablesSheet) {
    ADD_FAILURE() << "no sheet \"Variables\" at the end";
  } else {
    // Taken off so that the sheets left are the data sheets, which the indices and the count below
    // rely on.
    sheets->pop_back();
  }
  // GLib marks failed internal checks this way; a book that loads but sets one off does not pass.
  EXPECT_EQ(messages.find("CRITICAL"), std::string::npos) << messages;
  MemorySource source(df);
  TableReader reader(source);
  RowKind kind;
  std::span<const TableCell> cells;
  std::vector<std::vector<ExpectedCell>> headings;
  const long per_sheet = sheet_rows - 3;
  long data_row = 0;
  long mismatches = 0;
  const auto check_row = [&](const ReadSheet& sheet, int row,
                             const std::vector<ExpectedCell>& expected) {
    // The count of mismatches runs across all sheets; after the twentieth, cells are no longer
    // compared, so a wholly wrong book does not flood the log.
    for (std::size_t c = 0; c < expected.size() && mismatches < 20; ++c) {
      const auto found = sheet.cells.find({row, static_cast<int>(c)});
      const ExpectedCell& want = expected[c];
      const std::string where =
          sheet.name + " row " + std::to_string(row) + " column " + std::to_string(c);
      if (!want.present) {
        if (found != sheet.cells.end()) {
          ++mismatches;
          ADD_FAILURE() << where << ": expected empty, got " << found->second.text;
        }
        continue;
      }
      if (found == sheet.cells.end()) {
        ++mismatches;
        ADD_FAILURE() << where << ": missing";
        continue;
      }
      // Numbers are compared as doubles without a tolerance, so .1 and 0.1 agree but a lost digit
      // does not; texts are compared byte by byte. A number that arrives as text is a mismatch
      // even when it looks the same.
      if (want.number != found->second.number ||
          (want.number ? std::strtod(found->second.text.c_str(), nullptr) != want.value
                       : found->second.text != want.text)) {
        ++mismatches;
        ADD_FAILURE() << where << ": expected "
                      << (want.number ? std::to_string(want.value) : "text \"" + want.text + "\"")
                      << ", got " << (found->second.number ? "number " : "text ") << "\""
                      << found->second.text << "\"";
      }
    }
  };
  while (reader.Next(kind, cells)) {
    std::vector<ExpectedCell> expected;
    for (const TableCell& cell : cells) expected.push_back(Expect(cell));
    if (kind != RowKind::kData) {
      headings.push_back(expected);
      continue;
    }
    // With 7 rows a sheet, data row 16 is in sheet 16 / 7 = 2, at row 3 + 16 % 7 = 5, both counted
    // from 0.
    const std::size_t sheet = static_cast<std::size_t>(data_row / per_sheet);
    if (sheet >= sheets->size()) {
      ADD_FAILURE() << "data row " << data_row << " has no sheet";
      return data_row;
    }
    check_row((*sheets)[sheet], static_cast<int>(3 + data_row % per_sheet), expected);
    ++data_row;
  }
  // Rounded up: 25 rows at 7 a sheet give 31 / 7 = 4. A table without data rows still has one
  // sheet for its headings.
  const std::size_t sheet_count =
      data_row == 0 ? 1 : static_cast<std::size_t>((data_row + per_sheet - 1) / per_sheet);
  EXPECT_EQ(sheets->size(), sheet_count);
  for (std::size_t s = 0; s < sheets->size() && s < sheet_count; ++s) {
    const ReadSheet& sheet = (*sheets)[s];
    if (!name.empty()) {
      EXPECT_EQ(sheet.name, s == 0 ? name : name + " (" + std::to_string(s + 1) + ")");
    }
    for (int row = 0; row < 3 && row < static_cast<int>(headings.size()); ++row) {
      check_row(sheet, row, headings[static_cast<std::size_t>(row)]);
    }
    // The last sheet holds the rest: for s = 3, 25 - 21 = 4 rows, so the last row in use is 2 + 4
    // = 6.
    const long rows_here = std::min(per_sheet, data_row - static_cast<long>(s) * per_sheet);
    // Nothing beyond the table.
    EXPECT_EQ(sheet.max_row, 2 + rows_here) << sheet.name;
    if (!layout) continue;
    EXPECT_EQ(sheet.unfrozen_top_left, "A4") << sheet.name;
    bool bold_headings = false;
    for (const auto& [first, last] : sheet.bold_rows) {
      // No bold region may reach row 3, and one must begin at row 0.
      EXPECT_LE(last, 2) << sheet.name << ": bold reaches data rows";
      if (first == 0) bold_headings = true;
    }
    EXPECT_TRUE(bold_headings) << sheet.name;
  }
  return data_row;
}

// LibreOffice opens book and saves what it read as an OpenDocument sheet
// beside it; the path of that copy, or "" when that failed.
std::string LibreOfficeCopy(const fs::path& book) {
  const fs::path folder = book.parent_path();
  // HOME points into the test's folder, so LibreOffice keeps its profile there and not in the
  // user's home.
  const RunResult converted =
      RunShell(folder.string(), "HOME=" + ShellQuote(folder.string()) +
                                    " soffice --headless --convert-to ods --outdir lo " +
                                    ShellQuote(book.filename().string()) + " >/dev/null 2>&1");
  // filename() returns a new path, so the change of extension leaves book alone.
  const fs::path copy = folder / "lo" / book.filename().replace_extension(".ods");
  if (converted.status != 0 || !fs::exists(copy)) return "";
  return copy.string();
}

class XlsxReadbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveSsconvert()) GTEST_SKIP() << "ssconvert (Debian package gnumeric) is not installed";
  }
  RunResult Run(const std::string& arguments) {
    // The arguments go to the shell unquoted, so callers can pass redirections and must quote
    // names themselves.
    return RunShell(dir.Path().string(), "VAQ_DRIVE=A " + ShellQuote(kDftodif) + " " + arguments);
  }
  // dftodif --xlsx of the bytes, then the read-back comparison.
  long TranslateAndCompare(const std::string& name, const std::string& df) {
    // Returns the number of data rows checked through Gnumeric; openpyxl and LibreOffice, where
    // installed, must come to the same number.
    WriteFile(dir / (name + ".DF"), df);
    const RunResult result = Run("--xlsx " + ShellQuote(name + ".DF"));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const std::string book = (dir / (name + ".xlsx")).string();
    // The container first: unzip and Python's zipfile check every entry.
    const RunResult tested = RunShell(
        dir.Path().string(), "unzip -tq " + ShellQuote(book) +
                                 " && /usr/bin/python3 -c 'import sys, zipfile; "
                                 "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)' " +
                                 ShellQuote(book));
    // testzip() returns the first bad entry or None, so Python exits with 1 on a bad entry.
    EXPECT_EQ(tested.status, 0) << tested.out << tested.err;
    const long rows = ExpectBookMatches(book, df, kXlsxMaxSheetRows, true, ReadWithGnumeric, name);
    if (HaveOpenpyxl()) {
      SCOPED_TRACE("read by openpyxl");
      EXPECT_EQ(ExpectBookMatches(book, df, kXlsxMaxSheetRows, true, ReadWithOpenpyxl, name), rows);
    }
    if (HaveProgram("soffice")) {
      SCOPED_TRACE("read by LibreOffice");
      const std::string copy = LibreOfficeCopy(dir / (name + ".xlsx"));
      EXPECT_NE(copy, "") << "LibreOffice could not read " << name << ".xlsx";
      if (!copy.empty()) {
        // The copy is still read with Gnumeric, but frozen rows, bold cells and sheet names are
        // left unchecked.
        EXPECT_EQ(ExpectBookMatches(copy, df, kXlsxMaxSheetRows, false), rows);
      }
    }
    return rows;
  }
  TempDir dir;
};

TEST_F(XlsxReadbackTest, EveryExample) {
  for (const auto& [name, bytes] : SampleFiles()) {
    SCOPED_TRACE(name);
    // The part before the first dot is used, as TranslateAndCompare adds .DF itself; a name
    // without a dot stays whole.
    TranslateAndCompare(name.substr(0, name.find('.')), bytes);
  }
}

TEST_F(XlsxReadbackTest, ThreeHundredColumnsWithStandIns) {
  DfBuilder builder;
  for (int v = 0; v < 150; ++v) {
    // Each output takes a marker column and a value column, so 150 of them make 300.
    builder.Output("V" + std::to_string(v), "S" + std::to_string(v), v % 7 == 0 ? -1 : 0);
  }
  for (int row = 0; row < 40; ++row) {
    for (int v = 0; v < 150; ++v) {
      const int code = 1 + (row + v) % 4;
      builder.Slot(code <= 2 ? Value((row * 150 + v) % 8 + 0.25 * (v % 3), code) : NoValue(code));
    }
  }
  EXPECT_EQ(TranslateAndCompare("WIDE", builder.Bytes()), 40);
}

TEST_F(XlsxReadbackTest, SeventyThousandRows) {
  DfBuilder builder;
  builder.Input("N", "COUNT").Output("M", "MARK");
  for (int i = 0; i < 70000; ++i) {
    builder.Slot(Value(i * 0.1));
    // Here i = 3 gives NoValue(4) and i = 8 NoValue(3); the other rows hold zero or negative
    // values, for i = 1 -1/7 with code 2.
    builder.Slot(i % 5 == 3 ? NoValue(3 + i % 2) : Value(-i / 7.0, 1 + i % 2));
  }
  EXPECT_EQ(TranslateAndCompare("LONG", builder.Bytes()), 70000);
}

TEST_F(XlsxReadbackTest, CodePage437TextsAndNumberForms) {
  const std::string df = DfBuilder()
                             .Input(
                                 "TEMP \xF8"
                                 "C",
                                 "\x81"
                                 "BER \xE1")
                             .Input("A&B <x>", "\"Q\" \xB3\x01")
                             .Output("R\xE9SUM\xE9", "  lead")
                             .Row({Value(0.1), Value(-3.5), Value(12345678, 2)})
                             .Row({Value(1e-8), Value(1e38), NoValue(4)})
                             .Row({Value(0), Value(1.0 / 3), Value(65533.0 * 65533.0)})
                             .Bytes();
  EXPECT_EQ(TranslateAndCompare("TEXTS", df), 3);
  const auto sheets = ReadWithGnumeric((dir / "TEXTS.xlsx").string());
  ASSERT_TRUE(sheets);
  const auto& cells = sheets->front().cells;
  // Spelled out once: the degree sign, the trailing blanks, .1 as 0.1.
  EXPECT_EQ(cells.at({1, 0}).text,
            "TEMP \xC2\xB0"
            "C     ");
  EXPECT_EQ(std::strtod(cells.at({3, 0}).text.c_str(), nullptr), 0.1);
  // Row 4 is the second data row; column 3 is the output's value, after two inputs and its marker,
  // so this is NoValue(4).
  EXPECT_EQ(cells.at({4, 3}).text, "#######");
}

TEST_F(XlsxReadbackTest, LongTablesGoOnInFurtherSheets) {
  DfBuilder builder;
  builder.Input("N", "COUNT").Output("M", "MARK");
  for (int i = 0; i < 25; ++i) {
    builder.Slot(Value(i));
    builder.Slot(i % 3 == 0 ? NoValue(3) : Value(i * 2, 2));
  }
  const std::string df = builder.Bytes();
  const std::string book = (dir / "SHEETS.xlsx").string();
  {
    MemoryByteSink bytes;
    const auto deflater = MakeZlibDeflater(1);
    XlsxOptions options;
    // The writer is driven directly so that the limit can be set to 10; ExpectBookMatches below
    // must get the same 10, or it would look in the wrong sheets and rows.
    options.sheet_rows = 10;
    XlsxWriter writer(bytes, *deflater, nullptr, options);
    MemorySource source(df);
    Translate(source, writer);
    EXPECT_EQ(writer.SheetCount(), 4);  // 7 data rows a sheet
    EXPECT_EQ(writer.DataRows(), 25);
    WriteFile(book, bytes.Bytes());
  }
  EXPECT_EQ(ExpectBookMatches(book, df, 10), 25);
}

TEST_F(XlsxReadbackTest, MoreRowsThanASheetHolds) {
  // One row more than the first sheet takes: a second sheet with the
  // headings and that row, and a note on stderr.
  DfBuilder builder;
  builder.Input("N", "COUNT");
  // This is 1048576 - 3 + 1 = 1048574 rows, one more than fits beside the headings.
  const long rows = kXlsxMaxSheetRows - 3 + 1;
  for (long i = 0; i < rows; ++i) builder.Slot(Value(static_cast<double>(i % 1000)));
  WriteFile(dir / "HUGE.DF", builder.Bytes());
  const RunResult result = Run("--xlsx HUGE.DF");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "dftodif: HUGE.DF: " + std::to_string(rows) +
                            " data rows: the table goes on in 2 sheets of at most 1048576 rows\n");
  int status = -1;
  // Counts the row elements in the XML of the two sheets instead of reading the cells back: 3
  // headings and 1048573 data rows in the first, 3 and 1 in the second.
  const std::string counts = RunCommand(
      "/usr/bin/python3 -c 'import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
      "print(*(z.read(\"xl/worksheets/sheet%d.xml\" % i).count(b\"<row \") for i in (1, 2)))' " +
          ShellQuote((dir / "HUGE.xlsx").string()),
      &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(counts, "1048576 4\n");
}

// A copy cut short inside row 31: --salvage writes a workbook whose cells
// are those of the file of its 30 complete rows.
TEST_F(XlsxReadbackTest, SalvagedRowsOfACutFile) {
  // first30 gets the same columns and the same first 30 rows, so it is the table the salvaged book
  // must equal.
  DfBuilder whole, first30;
  for (DfBuilder* builder : {&whole, &first30}) {
    builder->Input("DEPTH", "FT").Output("LOAD", "KIPS").Input("MAT#1", "LAYER", -1);
  }
  for (int r = 0; r < 50; ++r) {
    for (DfBuilder* builder : {&whole, &first30}) {
      if (builder == &first30 && r >= 30) continue;
      builder->Row({Value(r * 1.5 + 1), Value(r + 0.25, 1 + r % 4), Value(r % 8)});
    }
  }
  const std::string bytes = whole.Bytes();
  // Row 31 starts at stream index 90: data record 6 (record 14), slot 8.
  const std::size_t cut = 13 * 64 + 4 * 8 + 4 + 2;
  // 13 whole records are 832 bytes; slot 8 of the next starts 8 * 4 = 32 bytes in, and 4 + 2 more
  // take the first slot of row 31 and half of its second: 870 bytes.
  WriteFile(dir / "CUT.DF", bytes.substr(0, cut));
  const RunResult result = Run("--xlsx --salvage CUT.DF");
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_EQ(result.err,
            "dftodif: CUT.DF: cut short at record 14: 30 complete rows written, 1 row "
            "incomplete\n");
  EXPECT_EQ(ExpectBookMatches((dir / "CUT.xlsx").string(), first30.Bytes()), 30);
}

TEST_F(XlsxReadbackTest, ToStandardOutput) {
  WriteFile(dir / "SAMPLE.DF", WorkedExampleBytes());
  const RunResult result = Run("--xlsx -o - SAMPLE.DF > book.xlsx");
  EXPECT_EQ(result.status, 0) << result.err;
  ExpectBookMatches((dir / "book.xlsx").string(), WorkedExampleBytes());
  EXPECT_FALSE(fs::exists(dir / "SAMPLE.xlsx"));
}

TEST_F(XlsxReadbackTest, LibreOfficeReadsEveryCell) {
  if (!HaveProgram("soffice")) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  DfBuilder builder;
  builder.Input("N", "COUNT").Output("M", "MARK");
  for (int i = 0; i < 2000; ++i) {
    builder.Slot(Value(i * 0.1));
    builder.Slot(i % 5 == 3 ? NoValue(3) : Value(i, 2));
  }
  WriteFile(dir / "LO.DF", builder.Bytes());
  ASSERT_EQ(Run("--xlsx LO.DF").status, 0);
  // LibreOffice's own CSV of the book: every row, stand-ins included.
  const RunResult converted =
      RunShell(dir.Path().string(), "HOME=" + ShellQuote(dir.Path().string()) +
                                        " soffice --headless --convert-to csv --outdir lo LO.xlsx "
                                        ">/dev/null 2>&1; wc -l < lo/LO.csv; "
                                        "grep -c '\\*\\*\\*\\*\\*\\*\\*' lo/LO.csv");
  EXPECT_EQ(converted.out, "2003\n400\n");
}

}  // namespace
}  // namespace vaq::testing

namespace vaq::testing {
namespace {

TEST(XlsxReproducible, TheDataFilesTimeOrSourceDateEpoch) {
  TempDir dir;
  WriteFile(dir / "SAMPLE.DF", WorkedExampleBytes());
  const std::string run = "VAQ_DRIVE=A " + ShellQuote(kDftodif) + " -q --xlsx SAMPLE.DF";
  // Reads the properties out of the workbook as it is at the moment of the call.
  const auto core = [&dir] {
    return RunShell(dir.Path().string(), "unzip -p SAMPLE.xlsx docProps/core.xml").out;
  };
  // No SOURCE_DATE_EPOCH is given here, so the data file's own time, set by touch, is the one
  // expected.
  ASSERT_EQ(RunShell(dir.Path().string(), "touch -d '2001-02-03 04:05:06 UTC' SAMPLE.DF && " + run)
                .status,
            0);
  const std::string first = ReadFile(dir / "SAMPLE.xlsx");
  EXPECT_NE(core().find(">2001-02-03T04:05:06Z</dcterms:created>"), std::string::npos) << core();
  // A second later: the same bytes.
  ASSERT_EQ(RunShell(dir.Path().string(), "sleep 1.1 && " + run).status, 0);
  // The pause takes the clock past a full second, so a time taken from the clock would change the
  // bytes.
  EXPECT_TRUE(ReadFile(dir / "SAMPLE.xlsx") == first);
  // 1700000000 seconds after the start of 1970 is 2023-11-14 22:13:20 UTC; it must win over the
  // data file's time, which is still in 2001.
  ASSERT_EQ(RunShell(dir.Path().string(), "SOURCE_DATE_EPOCH=1700000000 " + run).status, 0);
  EXPECT_NE(core().find(">2023-11-14T22:13:20Z</dcterms:modified>"), std::string::npos) << core();
}

}  // namespace
}  // namespace vaq::testing
