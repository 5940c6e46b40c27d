// Texts that look like formulas or numbers, read back by Gnumeric (ssconvert):
// the workbook keeps each a text, while the spreadsheet's CSV import turns
// them into formulas and numbers (which the documentation tells users, and
// why it sends spreadsheet users to XLSX). The CSV bytes are the texts as
// they are.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"
#include "tests/translator/batch/gnumeric_reader.h"
#include "tests/translator/batch/run_support.h"
#include "tests/translator/engine/df_builder.h"

namespace vaq::testing {
namespace {

const std::string kDftodif = DFTODIF_PATH;

TEST(FormulaTexts, AWorkbookKeepsThemTextsACsvImportDoesNot) {
  if (!HaveSsconvert()) GTEST_SKIP() << "ssconvert (Debian package gnumeric) is not installed";
  TempDir dir;
  WriteFile(dir / "FORM.DF",
            DfBuilder().Input("=1+2", "100").Input("1E5", "5%").Row({Value(1), Value(2)}).Bytes());
  const std::string run = "VAQ_DRIVE=A " + ShellQuote(kDftodif) + " -q ";
  ASSERT_EQ(RunShell(dir.Path().string(), run + "--xlsx FORM.DF").status, 0);
  ASSERT_EQ(RunShell(dir.Path().string(), run + "--csv FORM.DF").status, 0);
  EXPECT_EQ(ReadFile(dir / "FORM.csv"),
            "INPUT       ,INPUT       \r\n"
            "=1+2        ,1E5         \r\n"
            "100         ,5%          \r\n"
            "1,2\r\n");
  // (row, column) of each text in the heading rows.
  const struct {
    int row, column;
    std::string text;
  } texts[] = {{1, 0, "=1+2        "},
               {1, 1, "1E5         "},
               {2, 0, "100         "},
               {2, 1, "5%          "}};
  std::string error;
  const auto book = ReadWithGnumeric((dir / "FORM.xlsx").string(), &error);
  ASSERT_TRUE(book) << error;
  const auto csv = ReadWithGnumeric((dir / "FORM.csv").string(), &error);
  ASSERT_TRUE(csv) << error;
  int changed = 0;
  for (const auto& t : texts) {
    SCOPED_TRACE(t.text);
    const ReadCell& kept = book->front().cells.at({t.row, t.column});
    EXPECT_FALSE(kept.number);
    EXPECT_EQ(kept.text, t.text);
    const auto imported = csv->front().cells.find({t.row, t.column});
    if (imported == csv->front().cells.end() || imported->second.number ||
        imported->second.text != t.text) {
      ++changed;
    }
  }
  // Every one of them is a text no more after the CSV import.
  EXPECT_EQ(changed, 4);
}

}  // namespace
}  // namespace vaq::testing
