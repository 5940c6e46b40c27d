// Our workbook against libxlsxwriter's for the same table, part by part as
// parsed XML (xlsx_parts_compare.py): the same content types, relationships,
// sheets, styles, properties, cells, panes and widths. The variables sheet,
// which libxlsxwriter's books never had, is left out of the comparison.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/translator/batch/libxlsxwriter_book.h"
#include "tests/translator/batch/run_support.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/samples.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/xlsx_parallel.h"
#include "translator/engine/xlsx_writer.h"
#include "translator/engine/zlib_deflater.h"

namespace vaq::testing {
namespace {

namespace fs = std::filesystem;

// One table to compare: the data file's bytes, and the sheet limit given to both writers, heading
// rows included.
struct Case {
  std::string name;
  std::string df;
  long sheet_rows = kXlsxMaxSheetRows;
};

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const auto& [name, bytes] : SampleFiles()) cases.push_back({name, bytes});
  DfBuilder wide;
  for (int v = 0; v < 150; ++v) {
    wide.Output("V" + std::to_string(v), "S" + std::to_string(v), v % 7 == 0 ? -1 : 0);
  }
  for (int row = 0; row < 40; ++row) {
    for (int v = 0; v < 150; ++v) {
      // The code runs from 1 to 4 along rows and columns, so neighbours differ: row 0, v 1 gives
      // Value(1.25, 2), and row 1, v 2 gives NoValue(4).
      const int code = 1 + (row + v) % 4;
      wide.Slot(code <= 2 ? Value((row * 150 + v) % 8 + 0.25 * (v % 3), code) : NoValue(code));
    }
  }
  cases.push_back({"WIDE", wide.Bytes()});
  // The literals are split after \xF8 and \x81 because a hex escape takes all hex digits that
  // follow, and C, B and E are such digits.
  cases.push_back({"TEXTS", DfBuilder()
                                .Input("TEMP \xF8"
                                       "C",
                                       "\x81"
                                       "BER \xE1")
                                .Input("A&B <x>", "\"Q\" \xB3\x01")
                                .Output("R\xE9SUM\xE9", "  lead")
                                .Row({Value(0.1), Value(-3.5), Value(12345678, 2)})
                                .Row({Value(66291.29), Value(1e38), NoValue(4)})
                                .Row({Value(1e-8), Value(1.0 / 3), Value(65533.0 * 65533.0)})
                                .Row({Value(-0.00012345), Value(0), Value(999999.9, 2)})
                                .Bytes()});
  DfBuilder sheets;
  sheets.Input("N", "COUNT").Output("M", "MARK");
  for (int i = 0; i < 25; ++i) {
    sheets.Slot(Value(i * 1.1));
    sheets.Slot(i % 3 == 0 ? NoValue(3) : Value(i * 2, 2));
  }
  // A limit of 10 leaves 7 data rows a sheet beside the 3 heading rows, so 25 rows make four
  // sheets of 7, 7, 7 and 4.
  cases.push_back({"SHEETS", sheets.Bytes(), 10});
  // Headings without a data row.
  cases.push_back({"EMPTY", DfBuilder().Input("X", "Y").Bytes()});
  return cases;
}

TEST(XlsxParts, SameAsLibxlsxwriterWrites) {
  TempDir dir;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    const fs::path oracle = dir / (c.name + ".oracle.xlsx");
    {
      // The oracle is written once a case and serves both thread counts.
      LibxlsxwriterBook book(
          oracle, LibxlsxwriterOptions{.sheet_rows = c.sheet_rows, .scratch_folder = dir.Path()});
      MemorySource source(c.df);
      Translate(source, book);
    }
    // Ours, on one thread and split across threads.
    for (const int threads : {1, 4}) {
      MemoryByteSink bytes;
      const auto deflater = MakeZlibDeflater(threads);
      XlsxOptions options;
      options.sheet_rows = c.sheet_rows;
      options.variables_sheet = false;
      XlsxWriter writer(bytes, *deflater, nullptr, options);
      const std::string df = c.df;
      // TranslateXlsx takes a function that makes sources, not one source, so each call gives a
      // new one over the same bytes.
      TranslateXlsx([&df] { return std::make_unique<MemorySource>(df); }, writer, threads);
      const fs::path ours = dir / (c.name + ".xlsx");
      // The second thread count overwrites the first one's file, which has been compared by then.
      WriteFile(ours, bytes.Bytes());
      // The script's exit status is the verdict; what it prints goes into the failure message.
      const RunResult compared = RunShell(
          dir.Path().string(), "/usr/bin/python3 " + ShellQuote(XLSX_PARTS_COMPARE) + " " +
                                   ShellQuote(oracle.string()) + " " + ShellQuote(ours.string()));
      EXPECT_EQ(compared.status, 0) << threads << " threads:\n" << compared.out << compared.err;
    }
  }
}

}  // namespace
}  // namespace vaq::testing
