// The workbook writer on its own: number texts, sheet names, the ZIP
// container on a stream and on a seekable file (ZIP64 included, made cheaply
// with a low threshold), reproducible bytes, the variables sheet, rows split
// across threads, the parallel deflater, and a failing sink.
#include "translator/engine/xlsx_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/staged_output.h"
#include "tests/support/temp_dir.h"
#include "tests/translator/batch/gnumeric_reader.h"
#include "tests/translator/batch/run_support.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/samples.h"
#include "translator/engine/record_source.h"
#include "translator/engine/xlsx_parallel.h"
#include "translator/engine/zip_crc.h"
#include "translator/engine/zlib_deflater.h"

namespace vaq::testing {
namespace {

namespace fs = std::filesystem;

// Up to 15 integer digits are written out, and small values down to E-05; past that the text keeps
// an exponent, without plus sign or leading zero. So 1.5E+14 gives 150000000000000 but 1.5E+15
// gives 1.5E15, and -1.234568E-06 gives -1.234568E-6.
TEST(XlsxNumber, ShortestTextOfTheShownValue) {
  const std::pair<const char*, const char*> cases[] = {
      {" 100", "100"},
      {"-3.5", "-3.5"},
      {" .1", "0.1"},
      {" 66291.29", "66291.29"},
      {" 1.234568E+07", "12345680"},
      {"-1.234568E-05", "-0.00001234568"},
      {"-1.234568E-06", "-1.234568E-6"},
      {" .0001234", "0.0001234"},
      {" 1.5E+14", "150000000000000"},
      {" 1.5E+15", "1.5E15"},
      {" 1.5E+16", "1.5E16"},
      {" 3.402823E+38", "3.402823E38"},
      {" 0", "0"},
      {"-0", "0"},
      {" 120.500", "120.5"},
      {" 007", "7"},
  };
  for (const auto& [text, shortest] : cases) {
    std::string out;
    EXPECT_TRUE(AppendXlsxNumber(out, text)) << text;
    EXPECT_EQ(out, shortest) << text;
    // The same double as the text shows.
    EXPECT_EQ(std::strtod(out.c_str(), nullptr), std::strtod(text, nullptr)) << text;
  }
  // A text that parses only in part has to be refused as a whole: 12a must not pass as 12, nor 1E
  // as 1. What out holds after a refusal is not checked.
  for (const char* bad : {"", " ", "-", "1.2.3", "1E", "12a", "*******"}) {
    std::string out;
    EXPECT_FALSE(AppendXlsxNumber(out, bad)) << bad;
  }
}

TEST(XlsxSheetName, FromTheDataFilesName) {
  // The name is the last path component without its final extension, so run.2.DF keeps run.2 and a
  // bare .DF stays whole. Characters such as : * ? [ ] and an outer apostrophe become underscores,
  // and so does each byte that is not valid UTF-8: in \xFF\xC3( both bytes are replaced and the
  // bracket stays. The length stops at 31.
  const std::pair<std::string, std::string> cases[] = {
      {"examples/SAMPLE.DF", "SAMPLE"},
      {"/a/b/run.2.DF", "run.2"},
      {"A:B*C?[D]/E.DF", "E"},
      {"A:B*C?[D].DF", "A_B_C__D_"},
      {"'Q'.DF", "_Q_"},
      {std::string(40, 'N') + ".DF", std::string(31, 'N')},
      {"\xFF\xC3(.DF", "__("},
      {"caf\xC3\xA9.DF", "caf\xC3\xA9"},
      {".DF", ".DF"},
      {"", "Sheet1"},
  };
  for (const auto& [file, sheet] : cases) EXPECT_EQ(XlsxSheetName(file), sheet) << file;
}

// The environment belongs to the whole process, so the variable is cleared before the first check
// and again at the end; otherwise a value set outside or left behind would decide the result.
TEST(WorkbookTime, SourceDateEpochThenTheFilesTime) {
  TempDir dir;
  WriteFile(dir / "A.DF", "x");
  const int fd = ::open((dir / "A.DF").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // Element 0 is the access time and element 1 the modification time.
  const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::unsetenv("SOURCE_DATE_EPOCH");
  EXPECT_EQ(WorkbookTime(fd), 1600000000);
  EXPECT_EQ(WorkbookTime((dir / "A.DF").string()), 1600000000);
  ::setenv("SOURCE_DATE_EPOCH", "1700000000", 1);
  EXPECT_EQ(WorkbookTime(fd), 1700000000);
  EXPECT_EQ(WorkbookTime((dir / "A.DF").string()), 1700000000);
  ::setenv("SOURCE_DATE_EPOCH", "soon", 1);
  // A value that is not a number counts as unset, so the file's time applies again.
  EXPECT_EQ(WorkbookTime(fd), 1600000000);
  ::unsetenv("SOURCE_DATE_EPOCH");
  ::close(fd);
}

// Builds a data file with an input, an output and a layer variable. The names hold the awkward
// cases on purpose: byte 0x81 must come out as a UTF-8 u with diaeresis, and _x0041_, & and < test
// the escaping.
std::string Table(int rows) {
  DfBuilder builder;
  builder.Input("N", "COUNT").Output("M\x81", "_x0041_ & <").Input("L", "LAYER", -1);
  for (int i = 0; i < rows; ++i) {
    builder.Slot(Value(i * 0.1));
    // Every third row has no value, with the argument alternating by parity: row 0 takes
    // NoValue(3), row 3 takes NoValue(4), and row 1 takes Value(-0.125, 2).
    builder.Slot(i % 3 == 0 ? NoValue(3 + i % 2) : Value(-i / 8.0, 1 + i % 2));
    builder.Slot(Value(i % 9));
  }
  return builder.Bytes();
}

// The workbook of df through the writer, into a file at path: streamed
// (data descriptors) or staged with its headers patched.
void WriteBook(const std::string& df, const fs::path& path, XlsxOptions options, bool seekable,
               int threads = 1) {
  const auto deflater = MakeZlibDeflater(threads);
  // The writer side gets a function that makes a new source, not a source. The lambda holds df by
  // reference, so df must outlive the TranslateXlsx call.
  const auto open = [&df] { return std::make_unique<MemorySource>(df); };
  if (seekable) {
    StagedOutput staged(path);
    // The patcher works on the descriptor of the staged file, so Commit comes only after
    // TranslateXlsx has returned.
    DescriptorPatcher patcher(staged.Descriptor());
    XlsxWriter writer(staged, *deflater, &patcher, options);
    TranslateXlsx(open, writer, threads);
    staged.Commit();
  } else {
    MemoryByteSink bytes;
    // A null patcher tells the writer that it cannot go back to earlier bytes, which selects the
    // streamed form.
    XlsxWriter writer(bytes, *deflater, nullptr, options);
    TranslateXlsx(open, writer, threads);
    WriteFile(path, bytes.Bytes());
  }
}

// The && makes the status zero only if the dump script and unzip's own integrity test both
// succeed. The output of unzip is dropped so that out holds just the dump.
RunResult Dump(const fs::path& book) {
  return RunShell(book.parent_path().string(), "/usr/bin/python3 " + ShellQuote(XLSX_DUMP) + " " +
                                                   ShellQuote(book.string()) + " && unzip -tq " +
                                                   ShellQuote(book.string()) + " >/dev/null");
}

// The dump without the lines that name the container's form.
std::string Cells(const std::string& dump) {
  std::string cells;
  std::size_t start = 0;
  while (start < dump.size()) {
    const std::size_t end = dump.find('\n', start);
    // On a last line without a newline, end is npos and the length runs past the end, which substr
    // cuts to the rest of the text. That line still gets a newline in the result.
    const std::string line = dump.substr(start, end - start);
    if (line != "zip64") cells += line + "\n";
    start = end == std::string::npos ? dump.size() : end + 1;
  }
  return cells;
}

TEST(XlsxContainer, StreamedSeekableAndZip64HoldTheSameWorkbook) {
  TempDir dir;
  const std::string df = Table(40);
  XlsxOptions options;
  // The three heading rows are repeated on each data sheet, leaving 17 rows of data: 40 rows split
  // into 17, 17 and 6.
  options.sheet_rows = 20;  // three sheets of data
  options.sheet_name = "RUN";
  options.time = 1700000000;
  std::string first;
  for (const bool seekable : {false, true}) {
    // With 600 the small test workbook already passes the limit and takes the ZIP64 form;
    // 0xFFFFFFFF is the largest 32-bit size, which it never reaches.
    for (const std::uint64_t threshold : {std::uint64_t{0xFFFFFFFF}, std::uint64_t{600}}) {
      SCOPED_TRACE(std::string(seekable ? "seekable" : "stream") + " threshold " +
                   std::to_string(threshold));
      options.zip64_threshold = threshold;
      const fs::path book =
          dir / ("B" + std::to_string(seekable) + std::to_string(threshold) + ".xlsx");
      WriteBook(df, book, options, seekable);
      const RunResult dump = Dump(book);
      ASSERT_EQ(dump.status, 0) << dump.out << dump.err;
      EXPECT_EQ(dump.out.find("zip64") == 0, threshold < 0xFFFFFFFF) << dump.out;
      // The spreadsheet programs read every form.
      using Reader = std::optional<std::vector<ReadSheet>> (*)(const std::string&, std::string*);
      const std::pair<bool, Reader> readers[] = {{HaveSsconvert(), &ReadWithGnumeric},
                                                 {HaveOpenpyxl(), &ReadWithOpenpyxl}};
      for (const auto& [have, read] : readers) {
        // These readers are optional on a machine; without them the dump checks still run.
        if (!have) continue;
        std::string messages;
        const auto sheets = read(book.string(), &messages);
        ASSERT_TRUE(sheets) << messages;
        // Three data sheets and the variables sheet.
        ASSERT_EQ(sheets->size(), 4u);
        EXPECT_EQ((*sheets)[2].name, "RUN (3)");
        // The key counts from zero, so {3, 0} is cell A4, the first data row. On the second sheet
        // that is row 17 of the table, and 17 * 0.1 starts with 1.7.
        EXPECT_EQ((*sheets)[1].cells.at({3, 0}).text.substr(0, 3), "1.7");
      }
      // The first combination, streamed with the high threshold, is checked in detail and becomes
      // the reference that the other three must equal.
      if (first.empty()) {
        first = Cells(dump.out);
        EXPECT_NE(first.find("sheet RUN\n"), std::string::npos);
        EXPECT_NE(first.find("sheet RUN (2)\n"), std::string::npos);
        EXPECT_NE(first.find("sheet RUN (3)\n"), std::string::npos);
        EXPECT_NE(first.find("entry xl/worksheets/sheet4.xml"), std::string::npos);
        EXPECT_NE(first.find("2023-11-14 22:13:20"), std::string::npos) << first;
        // Texts as stored and escaped: "_x0041_" stays itself.
        EXPECT_NE(first.find("C3\tinlineStr\t1\t_x0041_ & < "), std::string::npos) << first;
        EXPECT_NE(first.find("A4\tn\t0\t0\n"), std::string::npos);
        EXPECT_NE(first.find("A5\tn\t0\t0.1\n"), std::string::npos);
        // Headings again on a further sheet, the data going on at row 4.
        EXPECT_NE(first.find("sheet RUN (2)\nA1\tinlineStr\t1\tINPUT"), std::string::npos);
      } else {
        EXPECT_EQ(Cells(dump.out), first);
      }
    }
  }
}

TEST(XlsxContainer, SameInputSameBytes) {
  TempDir dir;
  const std::string df = Table(60000);  // rows on several threads, several deflate blocks
  XlsxOptions options;
  options.time = 1234567890;
  WriteBook(df, dir / "a.xlsx", options, true);
  WriteBook(df, dir / "b.xlsx", options, false);
  WriteBook(df, dir / "c.xlsx", options, true, 4);
  WriteBook(df, dir / "d.xlsx", options, true);
  // The same bytes again, and for any number of threads.
  EXPECT_TRUE(ReadFile(dir / "a.xlsx") == ReadFile(dir / "d.xlsx"));
  // Threads may change only the speed, never where deflate blocks begin or how they are
  // compressed; otherwise these bytes would differ.
  EXPECT_TRUE(ReadFile(dir / "a.xlsx") == ReadFile(dir / "c.xlsx"));
  // A stream holds the same workbook, with data descriptors.
  EXPECT_EQ(Cells(Dump(dir / "a.xlsx").out), Cells(Dump(dir / "b.xlsx").out));
  const std::string core = RunShell(dir.Path().string(), "unzip -p a.xlsx docProps/core.xml").out;
  EXPECT_NE(core.find("<dcterms:created xsi:type=\"dcterms:W3CDTF\">2009-02-13T23:31:30Z<"),
            std::string::npos)
      << core;
}

TEST(XlsxVariables, SheetListsTheVariablesAndLayerNames) {
  TempDir dir;
  XlsxOptions options;
  options.sheet_name = XlsxSheetName("SAMPLE.DF");
  WriteBook(Table(2), dir / "v.xlsx", options, true);
  const RunResult dump = Dump(dir / "v.xlsx");
  ASSERT_EQ(dump.status, 0) << dump.err;
  const std::size_t at = dump.out.find("sheet Variables\n");
  ASSERT_NE(at, std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("sheet SAMPLE\n"), std::string::npos);
  // Searching from the variables sheet on keeps a cell of a data sheet, such as its own A1, from
  // satisfying a check.
  const std::string variables = dump.out.substr(at);
  // The output variable fills two columns, B:C, so the layer variable moves on to D. The C3 text
  // has no closing newline because padding follows the name.
  for (const char* line :
       {"A1\tinlineStr\t1\tNumber\n", "F1\tinlineStr\t1\tColumns\n", "A2\tn\t0\t1\n",
        "B2\tinlineStr\t0\tinput\n", "C2\tinlineStr\t0\tN           \n", "E2\tinlineStr\t0\tno\n",
        "F2\tinlineStr\t0\tA\n", "B3\tinlineStr\t0\toutput\n", "C3\tinlineStr\t0\tM\xC3\xBC",
        "F3\tinlineStr\t0\tB:C\n", "E4\tinlineStr\t0\tyes\n", "F4\tinlineStr\t0\tD\n",
        "A6\tinlineStr\t1\tLayer code\n", "A7\tn\t0\t0\n", "B7\tinlineStr\t0\tNO LAYER PRESENT\n",
        "B14\tinlineStr\t0\tHIGH RADIATION\n"}) {
    EXPECT_NE(variables.find(line), std::string::npos) << line << "\n" << variables;
  }
}

TEST(XlsxParallel, RowsSplitAcrossThreadsGiveTheSameSheets) {
  TempDir dir;
  const std::string df = Table(60000);
  XlsxOptions options;
  // With 24997 data rows a sheet, the breaks fall after rows 24997 and 49994, and the third sheet
  // holds the other 10006.
  options.sheet_rows = 25000;  // sheet breaks inside runs of rows
  WriteBook(df, dir / "one.xlsx", options, true, 1);
  WriteBook(df, dir / "four.xlsx", options, true, 4);
  const RunResult one = Dump(dir / "one.xlsx");
  ASSERT_EQ(one.status, 0);
  EXPECT_EQ(Cells(one.out), Cells(Dump(dir / "four.xlsx").out));
  EXPECT_NE(one.out.find("sheet Sheet1 (3)\n"), std::string::npos);
}

// Decodes a raw deflate stream, as ZIP entries hold it; the negative window bits tell zlib to
// expect no header or trailer. A stream cut short makes inflate return Z_BUF_ERROR, which ends the
// loop and fails the Z_STREAM_END check.
std::string Inflate(const std::string& compressed) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string out;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  z.avail_in = static_cast<uInt>(compressed.size());
  char buffer[65536];
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    result = inflate(&z, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - z.avail_out);
  }
  EXPECT_EQ(result, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u);  // nothing after the last block
  inflateEnd(&z);
  return out;
}

TEST(ZlibDeflater, BlocksJoinIntoOneStreamPerEntry) {
  // Several entries in turn through one deflater, in uneven pieces; texts
  // that repeat across the blocks (the priming finds them).
  std::string text;
  for (int i = 0; text.size() < 3'000'000; ++i) {
    text += "<row r=\"" + std::to_string(i) + "\"><c><v>" + std::to_string(i * 7 % 1000) + "</v>";
  }
  for (const int threads : {1, 2, 5}) {
    const auto deflater = MakeZlibDeflater(threads);
    // Size 0 makes an entry with no data call at all, and 1048576 and 1048577 lie on and just past
    // 1 MiB. The same deflater serves all five sizes, so finishing an entry must reset its state
    // and checksum.
    for (const std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{1048576},
                                   std::size_t{1048577}, text.size()}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(size) + " bytes");
      const std::string input = text.substr(0, size);
      std::string out;
      // The step does not divide 1 MiB: 1048576 bytes arrive as ten full pieces and one of 48546,
      // so input calls and block limits do not line up.
      for (std::size_t at = 0; at < input.size(); at += 100003) {
        deflater->Compress(std::string_view(input).substr(at, 100003), false, out);
      }
      // Only this call ends the entry, and it brings no bytes, so the deflater must close the
      // stream from what it already holds.
      deflater->Compress("", true, out);
      EXPECT_EQ(Inflate(out), input);
      // The checksum covers the uncompressed input. The next check holds Crc32 itself against
      // zlib, so both sides cannot be wrong in the same way.
      EXPECT_EQ(deflater->FinishedCrc(), Crc32(0, input));
      EXPECT_EQ(Crc32(0, input), crc32(0, reinterpret_cast<const Bytef*>(input.data()),
                                       static_cast<uInt>(input.size())));
    }
  }
}

// Takes limit bytes, then fails as a full disk does.
class FillingSink final : public ByteSink {
 public:
  explicit FillingSink(std::size_t limit) : limit_(limit) {}
  void Write(std::string_view bytes) override {
    // A write that would pass the limit is refused whole and not counted; one that reaches it
    // exactly is taken.
    if (taken_ + bytes.size() > limit_) {
      errno = ENOSPC;
      RaiseError(61);
    }
    taken_ += bytes.size();
  }

 private:
  std::size_t limit_;
  std::size_t taken_ = 0;
};

TEST(XlsxContainer, AFailingSinkFailsTheWorkbook) {
  const std::string df = Table(20000);
  const auto open = [&df] { return std::make_unique<MemorySource>(df); };
  for (const int threads : {1, 4}) {
    MemoryByteSink whole;
    {
      const auto deflater = MakeZlibDeflater(threads);
      XlsxWriter writer(whole, *deflater, nullptr);
      TranslateXlsx(open, writer, threads);
    }
    const std::size_t size = whole.Bytes().size();
    // A complete run gives the size first, so the limits hit the first bytes, the middle and the
    // very last write. At size - 1 even the end of the container must report its failure.
    for (const std::size_t limit : {std::size_t{0}, size / 2, size - 1}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, " + std::to_string(limit));
      FillingSink sink(limit);
      const auto deflater = MakeZlibDeflater(threads);
      XlsxWriter writer(sink, *deflater, nullptr);
      // With four threads the error still has to arrive here as a NumberedError. Since errno
      // belongs to each thread, it must hold ENOSPC on the calling thread, and nothing
      // TranslateXlsx tears down while unwinding may overwrite it.
      try {
        TranslateXlsx(open, writer, threads);
        ADD_FAILURE() << "no error";
      } catch (const NumberedError& error) {
        EXPECT_EQ(error.Number(), 61);
        EXPECT_EQ(errno, ENOSPC);
      }
    }
  }
}

}  // namespace
}  // namespace vaq::testing
