// The engine core on its own: record sources from memory and from files, the
// table as typed cells, the metadata, and the DIF and CSV writers over byte
// sinks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/byte_sink.h"
#include "services/files/disk_errors.h"
#include "services/files/staged_output.h"
#include "tests/support/error_of.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/engine_support.h"
#include "tests/translator/engine/samples.h"
#include "translator/engine/csv_writer.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/parallel_translation.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/write_table.h"

namespace vaq::testing {
namespace {

using Lines = std::vector<std::string>;

// Runs one whole translation into memory and returns the bytes. The size check below makes every
// test that goes through this helper also prove that the writer's own count equals what reached
// the sink. The default options ask for the end-of-file block, so results are comparable with
// DifBytes; a test that wants the bare text passes DifOptions{false}.
std::string Dif(RecordSource& source, DifOptions options = {true}) {
  MemoryByteSink sink;
  DifWriter writer(sink, options);
  Translate(source, writer);
  EXPECT_EQ(writer.Size(), sink.Bytes().size());
  return sink.Bytes();
}

// The bytes arrive as a view. A temporary string written in the call, such as builder.Bytes(),
// lives until the caller's full expression ends, so it outlasts the source built on it here.
std::string Dif(std::string_view bytes, DifOptions options = {true}) {
  MemorySource source(bytes);
  return Dif(source, options);
}

// Translates with one CsvWriter on one thread. WriteTable's tests use this as their reference, so
// a change of options here shifts their expected text as well.
std::string Csv(std::string_view bytes, TextEncoding text, CsvHeader header = CsvHeader::kThree) {
  MemorySource source(bytes);
  MemoryByteSink sink;
  CsvWriter writer(sink, CsvOptions{text, header});
  Translate(source, writer);
  return sink.Bytes();
}

// Catches a DataFileRefusal and nothing else: a numbered error passes through and fails the test
// as an unexpected exception. The value returned after ADD_FAILURE only satisfies the signature; a
// test expecting kNotValid still fails when the step did not refuse.
DataFileRefusal::Reason RefusalOf(const std::function<void()>& step) {
  try {
    step();
  } catch (const DataFileRefusal& refusal) {
    return refusal.reason;
  }
  ADD_FAILURE() << "no refusal";
  return DataFileRefusal::Reason::kNotValid;
}

// ---- record sources

TEST(MemorySource, RecordsPastTheEndReadAsZeroBytes) {
  // 64 + 10 = 74 bytes make two records, the count being rounded up. The second holds ten bytes of
  // the text and is filled with 54 zero bytes to its full 64.
  const std::string bytes = std::string(64, 'a') + std::string(10, 'b');
  MemorySource source(bytes);
  EXPECT_EQ(source.RecordCount(), 2);
  EXPECT_EQ(source.Record(1), std::string(64, 'a'));
  EXPECT_EQ(source.Record(2), std::string(10, 'b') + std::string(54, '\0'));
  EXPECT_EQ(source.Record(3), std::string(64, '\0'));
  // At 64 bytes a record this number stands for an offset of about 6.4e19, more than a 64-bit
  // integer holds. The answer must still be zero bytes, not a record from the start of the file
  // reached by a wrapped offset.
  EXPECT_EQ(source.Record(1000000000000000000), std::string(64, '\0'));
  // Zero and negative numbers are different errors: record 0 gives kBadRecordNumber, -1 gives
  // kIllegalFunctionCall. Code that folds both into one "less than 1" test breaks this.
  EXPECT_EQ(ErrorOf([&] { source.Record(0); }), kBadRecordNumber);
  EXPECT_EQ(ErrorOf([&] { source.Record(-1); }), kIllegalFunctionCall);
  EXPECT_EQ(MemorySource("").RecordCount(), 0);
}

TEST(FileSource, GivesTheSameRecordsAsMemory) {
  TempDir dir;
  // Over two read windows, with a partial last record.
  std::string bytes(2 * 1024 * 1024 + 100, '\0');
  // Bytes step by 7 inside a record, and the i / 64 term shifts each record against the one
  // before: 64 * 7 + 1 = 449, which is 193 modulo 256. As 193 is odd, 256 records in a row all
  // start differently, so a record fetched from a neighbouring place cannot pass for the right
  // one.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 64);
  WriteFile(dir / "D.DF", bytes);
  FileSource file(dir / "D.DF");
  MemorySource memory(bytes);
  ASSERT_EQ(file.RecordCount(), memory.RecordCount());
  // The length, 2 MiB + 100 bytes, gives 32768 full records, one more full one and a last one of
  // 36 bytes: 32770 in all. The numbers step across 1 MiB (record 16384) and 2 MiB (record 32768),
  // then jump back to 3 and past the end to 40000, so a source that only reads forward would fail.
  for (long n : {1L, 2L, 16383L, 16384L, 16385L, 16386L, 32768L, 32769L, 32770L, 3L, 40000L}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(std::string(file.Record(n)), std::string(memory.Record(n)));
  }
  // A full pass in order, after the jumps above have left the source at an arbitrary place. ASSERT
  // stops at the first difference instead of reporting up to 32770 of them.
  for (long n = 1; n <= file.RecordCount(); ++n) {
    ASSERT_EQ(file.Record(n), memory.Record(n)) << n;
  }
  EXPECT_EQ(ErrorOf([&] { file.Record(0); }), kBadRecordNumber);
}

TEST(FileSource, OpensOnlyRegularFiles) {
  TempDir dir;
  EXPECT_EQ(ErrnoOf([&] { FileSource source(dir / "MISSING.DF"); }),
            (RaisedErrno{kFileNotFound, ENOENT}));
  std::filesystem::create_directory(dir / "DIR.DF");
  // On POSIX systems a directory can be opened for reading without an error, so this refusal has
  // to come from looking at the kind of file, not from a failed open.
  EXPECT_EQ(ErrorOf([&] { FileSource source(dir / "DIR.DF"); }), kFileNotFound);
  // A FIFO neither blocks the open nor counts as a data file.
  ASSERT_EQ(::mkfifo((dir / "FIFO.DF").c_str(), 0600), 0);
  // A plain read-only open of a FIFO waits until some process opens it for writing. Nothing does
  // so here, so a source that loses its guard against this hangs the test instead of failing it.
  EXPECT_EQ(ErrorOf([&] { FileSource source(dir / "FIFO.DF"); }), kFileNotFound);
  // Nothing is created.
  EXPECT_FALSE(std::filesystem::exists(dir / "MISSING.DF"));
}

TEST(FileSource, TakesAnOpenDescriptor) {
  TempDir dir;
  WriteFile(dir / "S.DF", WorkedExampleBytes());
  const int fd = ::open((dir / "S.DF").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The descriptor route is put through a complete translation, not just a record or two, so
  // header, variable records and data are all read by way of it.
  FileSource source(fd);
  EXPECT_EQ(Dif(source), DifBytes(WorkedExampleOutput()));
}

// ---- the table

TEST(TableReader, WorkedExampleAsTypedCells) {
  const std::string bytes = WorkedExampleBytes();
  MemorySource source(bytes);
  // The column layout is checked before the first call of Next: it follows from the variable
  // records alone. The number of rows is looked at only at the end, once Next has run through the
  // data.
  TableReader reader(source);
  const Metadata& meta = reader.metadata();
  EXPECT_EQ(meta.column_count, 3);
  EXPECT_EQ(meta.column_role,
            (std::vector<ColumnRole>{ColumnRole::kInput, ColumnRole::kOutputMarker,
                                     ColumnRole::kOutputValue}));
  // Two variables give three columns, because an output variable takes a marker column and a value
  // column. Both point back at variable index 1, while the input's single column points at index
  // 0.
  EXPECT_EQ(meta.column_variable, (std::vector<int>{0, 1, 1}));

  struct Expected {
    RowKind kind;
    std::vector<std::pair<CellKind, std::string>> cells;
  };
  // Heading cells keep their full 12 characters, blanks included. Number cells carry a leading
  // blank, " 100", which the CSV writer leaves out and prints as 100; the difference belongs to
  // the writers, not to the reader.
  const std::vector<Expected> expected = {
      {RowKind::kHeading1,
       {{CellKind::kHeading, "INPUT       "},
        {CellKind::kHeading, "            "},
        {CellKind::kHeading, "OUTPUT      "}}},
      {RowKind::kHeading2,
       {{CellKind::kHeading, "DIST        "},
        {CellKind::kHeading, "            "},
        {CellKind::kHeading, "PRESS       "}}},
      {RowKind::kHeading3,
       {{CellKind::kHeading, "FT          "},
        {CellKind::kHeading, "            "},
        {CellKind::kHeading, "PSI         "}}},
      {RowKind::kData,
       {{CellKind::kNumber, " 100"}, {CellKind::kMarker, ""}, {CellKind::kNumber, " 12.5"}}},
      {RowKind::kData,
       {{CellKind::kNumber, " 200"}, {CellKind::kMarker, "* => "}, {CellKind::kNumber, " 3.25"}}},
  };
  RowKind kind;
  std::span<const TableCell> cells;
  for (const Expected& row : expected) {
    ASSERT_TRUE(reader.Next(kind, cells));
    EXPECT_EQ(kind, row.kind);
    // The count must hold before the loop indexes row.cells, hence ASSERT: a longer row from the
    // reader would otherwise index past the expected list.
    ASSERT_EQ(cells.size(), row.cells.size());
    for (std::size_t i = 0; i < cells.size(); ++i) {
      EXPECT_EQ(cells[i].kind, row.cells[i].first) << i;
      EXPECT_EQ(cells[i].text, row.cells[i].second) << i;
    }
  }
  EXPECT_FALSE(reader.Next(kind, cells));
  // A second call past the end must return false again, so a caller may ask once too often without
  // reading slots behind the end marker as another row.
  EXPECT_FALSE(reader.Next(kind, cells));
  EXPECT_EQ(reader.metadata().rows, 2);
}

TEST(TableReader, ValuesLayerNamesAndStandIns) {
  const std::string bytes = DfBuilder()
                                .Input("L", "", -1)
                                .Output("O")
                                .Input("N")
                                .Row({Value(5), Value(0, 3), Value(-3.5)})
                                .Row({Value(9), Value(0, 4), NoValue(5)})
                                .Bytes();
  MemorySource source(bytes);
  TableReader reader(source);
  RowKind kind;
  std::span<const TableCell> cells;
  // Steps over the three heading rows, which come through the same Next as the data; the fourth
  // call gives the first data row.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reader.Next(kind, cells));
  ASSERT_TRUE(reader.Next(kind, cells));
  EXPECT_EQ(cells[0].kind, CellKind::kLayerName);
  EXPECT_EQ(cells[0].text, "HARD ROCK");
  // A cell shown as a name keeps its number as well, so a consumer can use either the text or the
  // value.
  EXPECT_EQ(cells[0].value, 5);
  EXPECT_EQ(cells[2].kind, CellKind::kStandIn);
  EXPECT_EQ(cells[2].text, "*******");
  EXPECT_EQ(cells[3].kind, CellKind::kNumber);
  EXPECT_EQ(cells[3].value, -3.5);
  ASSERT_TRUE(reader.Next(kind, cells));
  EXPECT_EQ(cells[0].kind, CellKind::kNumber);  // 9 lies outside the layer names
  EXPECT_EQ(cells[1].text, "# => ");
  EXPECT_EQ(cells[2].text, "#######");
  EXPECT_EQ(cells[3].kind, CellKind::kEmpty);
  EXPECT_FALSE(reader.Next(kind, cells));
}

TEST(ReadMetadata, DescribesTheFileAndCountsRowsWithoutWriting) {
  const std::string bytes = WorkedExampleBytes();
  MemorySource source(bytes);
  const Metadata meta = ReadMetadata(source);
  EXPECT_EQ(meta.format_version, 2);
  EXPECT_EQ(meta.first_data_record, 7);
  // The first data record is also the last of the file: two rows of two values are four slots, and
  // these and the end marker fit in one record.
  EXPECT_EQ(meta.record_count, 7);
  EXPECT_EQ(meta.rows, 2);
  ASSERT_EQ(meta.variables.size(), 2u);
  EXPECT_EQ(meta.variables[0].number, 1);
  EXPECT_TRUE(meta.variables[0].is_input);
  EXPECT_EQ(meta.variables[0].name, "DIST        ");
  EXPECT_EQ(meta.variables[0].subheading, "FT          ");
  EXPECT_FALSE(meta.variables[1].is_input);
  EXPECT_EQ(meta.variables[1].name, "PRESS       ");
  EXPECT_EQ(meta.column_count, 3);
}

TEST(ReadMetadata, RowsAgreeWithTheTranslation) {
  // Compares two routes to the same answer, the counting pass of ReadMetadata and a real
  // translation, on healthy and on odd input alike. Each route ends in one of three ways:
  // metadata, a numbered error or a refusal. Both must end the same way, so the header reading and
  // the end search may not drift apart.
  std::vector<std::pair<std::string, std::string>> files = SampleFiles();
  for (const auto& seed : FuzzSeeds()) files.push_back(seed);
  DfBuilder wide;  // rows that run on into the next record
  for (int i = 0; i < 17; ++i) wide.Input("V" + std::to_string(i));
  // 40 rows of 17 values make 680 slots. A record has room for 14, so no row fits in one, and the
  // row boundaries wander through the records.
  for (int r = 0; r < 40; ++r) {
    for (int i = 0; i < 17; ++i) wide.Slot(Value(r));
  }
  files.emplace_back("wide", wide.Bytes());
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // Each route gets its own source, so nothing the first run leaves behind in a source can help
    // or hurt the second.
    MemorySource a(bytes), b(bytes);
    std::optional<Metadata> read, translated;
    int read_error = 0, translate_error = 0;
    bool read_refused = false, translate_refused = false;
    try {
      read = ReadMetadata(a);
    } catch (const NumberedError& e) {
      read_error = e.Number();
    } catch (const DataFileRefusal&) {
      read_refused = true;
    }
    try {
      MemoryByteSink sink;
      DifWriter writer(sink);
      translated = Translate(b, writer);
    } catch (const NumberedError& e) {
      translate_error = e.Number();
    } catch (const DataFileRefusal&) {
      translate_refused = true;
    }
    EXPECT_EQ(read_error, translate_error);
    EXPECT_EQ(read_refused, translate_refused);
    // Guards the dereferences below: once both optionals agree, testing one of them is enough.
    ASSERT_EQ(read.has_value(), translated.has_value());
    if (read) {
      EXPECT_EQ(read->rows, translated->rows);
    }
  }
}

TEST(ReadMetadata, RefusesAsTheTranslationDoes) {
  using Reason = DataFileRefusal::Reason;
  const struct {
    const char* what;
    std::string bytes;
    Reason reason;
  } cases[] = {
      {"empty", "", Reason::kNotValid},
      {"format 3", DfBuilder(WorkedExample()).Format(3).Bytes(), Reason::kUnknownFormat},
      {"151 variables", DfBuilder(WorkedExample()).VariableCount(151).Bytes(),
       Reason::kTooManyVariables},
      {"no end marker", DfBuilder(WorkedExample()).NoEndMarker().Bytes(), Reason::kNotValid},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemorySource source(c.bytes);
    EXPECT_EQ(RefusalOf([&] { ReadMetadata(source); }), c.reason);
  }
  // A first data record of 0 is no refusal but a numbered error, the same kBadRecordNumber that
  // asking a source for record 0 raises. It therefore stands outside the table of refusals above.
  const std::string zero = DfBuilder().Input("A").FirstDataRecord(0).Bytes();
  MemorySource source(zero);
  EXPECT_EQ(ErrorOf([&] { ReadMetadata(source); }), kBadRecordNumber);
}

// The variable records are read before the data's place is checked: a file
// whose data would lie past its end, with a variable numbered 151, has too
// many variables.
TEST(MessageOrder, TooManyVariablesBeforeDataPastTheEnd) {
  // 1e30 is far above the range of a 64-bit integer, and in C++ converting such a floating-point
  // value to an integer is undefined. The place of the data has to be judged as a floating-point
  // number first. The -151 shows that the limit of 150 applies to the number's size, whatever its
  // sign.
  const std::string bytes =
      DfBuilder().Variable({-151, "A", ""}).FirstDataRecord(1e30).NoEndMarker().Bytes();
  MemorySource source(bytes);
  EXPECT_EQ(RefusalOf([&] { ReadMetadata(source); }), DataFileRefusal::Reason::kTooManyVariables);
  // Without it, the same file is not valid, found without running through
  // the records up to the first data record.
  const std::string plain = DfBuilder().Input("A").FirstDataRecord(1e30).NoEndMarker().Bytes();
  MemorySource plain_source(plain);
  EXPECT_EQ(RefusalOf([&] { ReadMetadata(plain_source); }), DataFileRefusal::Reason::kNotValid);
}

// ---- writers

TEST(DifWriter, WorkedExampleByteForByteFromMemoryAndFromAFile) {
  EXPECT_EQ(Dif(WorkedExampleBytes()), DifBytes(WorkedExampleOutput()));
  // Without the end-of-file block: the text alone, as DiskFile's close completes it.
  const std::string text = Dif(WorkedExampleBytes(), DifOptions{false});
  // The block may only add bytes at the end: the text written without it must be an exact prefix
  // of the full output.
  EXPECT_EQ(text, DifBytes(WorkedExampleOutput()).substr(0, text.size()));
  EXPECT_EQ(text.substr(text.size() - 5), "EOD\r\n");

  TempDir dir;
  for (const auto& [name, bytes] : SampleFiles()) {
    SCOPED_TRACE(name);
    WriteFile(dir / name, bytes);
    FileSource file(dir / name);
    const std::string from_file = Dif(file);
    EXPECT_EQ(from_file, Dif(bytes));
    // And the translator program's file-table route gives the same file.
    Translator translator(dir.Path());
    const std::string base = name.substr(0, name.find('.'));
    // The translator program is given the name without its extension and works in the directory
    // where the data file was just written. On failure the message text it left in its state is
    // printed, which tells more than the return code.
    ASSERT_EQ(translator.TranslateExisting(base), 0) << translator.state.MessageText;
    EXPECT_EQ(ReadFile(dir / (base + ".DIF")), from_file);
  }
}

TEST(DifWriter, EndOfFileBlockFillsToAMultipleOf128) {
  // Each further row lengthens the text, so over twelve files the end falls at different places
  // within a 128-byte block. Zero rows is one of the cases. Taking the lines out and building the
  // bytes again must give the same file, so the filling holds nothing the lines do not account
  // for.
  for (int rows = 0; rows < 12; ++rows) {
    DfBuilder builder;
    builder.Input("A");
    for (int r = 0; r < rows; ++r) builder.Row({Value(r)});
    const std::string bytes = Dif(builder.Bytes());
    EXPECT_EQ(bytes.size() % 128, 0u);
    EXPECT_EQ(DifBytes(DifLines(bytes)), bytes);
  }
}

// A sink that fails after a number of bytes, as a full disk would.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t room) : room_(room) {}
  void Write(std::string_view bytes) override {
    // The test comes before the subtraction because room_ is unsigned: subtracting more than is
    // left would wrap to a huge number and the sink would never fail. A write that does not fit is
    // refused whole and leaves room_ as it was; one that fills the room exactly still passes.
    if (bytes.size() > room_) RaiseDiskError(ENOSPC, DiskAccess::kWrite);
    room_ -= bytes.size();
  }

 private:
  std::size_t room_;
};

TEST(DifWriter, ASinkErrorEndsTheTranslation) {
  DfBuilder builder;
  builder.Input("N");
  for (int i = 0; i < 100000; ++i) builder.Slot(Value(i));
  const std::string bytes = builder.Bytes();
  MemorySource source(bytes);
  // 100000 rows need more than one byte each, so this room runs out in the midst of the rows. The
  // error must come out of Translate as kDiskFull, not be swallowed by the writer.
  FailingSink sink(100000);
  DifWriter writer(sink);
  EXPECT_EQ(ErrorOf([&] { Translate(source, writer); }), kDiskFull);
}

TEST(CsvWriter, Cp437BytesAsToday) {
  EXPECT_EQ(Csv(WorkedExampleBytes(), TextEncoding::kCp437),
            "INPUT       ,            ,OUTPUT      \r\n"
            "DIST        ,            ,PRESS       \r\n"
            "FT          ,            ,PSI         \r\n"
            "100,,12.5\r\n"
            "200,* => ,3.25\r\n");
}

TEST(CsvWriter, Utf8TextAndQuoting) {
  // The subheading has a NUL inside, so it is built with an explicit length of 4; without that the
  // string would end after its first byte. In UTF-8 the codes become what code page 437 shows for
  // them: 0x01 a face, NUL a blank, 0x81 a u with two dots. The quote is doubled, and the field is
  // quoted around its padding.
  const std::string bytes = DfBuilder()
                                .Input(std::string("T\x81R,A"), std::string("\x01\0b\"", 4))
                                .Output(std::string("\xe1\xdb"), "L", -1)
                                .Row({Value(-3.5), Value(2, 2)})
                                .Row({Value(1e20), NoValue(4)})
                                .Bytes();
  EXPECT_EQ(Csv(bytes, TextEncoding::kUtf8),
            "INPUT       ,            ,OUTPUT      \r\n"
            "\"T\u00fcR,A       \",            ,\u00df\u2588          \r\n"
            "\"\u263a b\"\"        \",            ,L           \r\n"
            "-3.5,* => ,WET SOIL\r\n"
            "1E+20,# => ,#######\r\n");
  // The first line takes 12 + 1 + 12 + 1 + 12 + 2 = 40 bytes, so offset 40 is the start of the
  // second. Its first field is 12 characters and two quotes, 14 bytes, as the letter stays a
  // single byte in this encoding.
  EXPECT_EQ(Csv(bytes, TextEncoding::kCp437).substr(40, 14), "\"T\x81R,A       \"");
}

// A row of one field that is empty or blank-only would be an empty or
// blank-only line, which readers such as pandas skip: it is quoted instead.
TEST(CsvWriter, ALoneBlankFieldIsQuoted) {
  // With one input column there is no marker column, so each line is a single field. The empty
  // name and the two NULs both come out as twelve blanks in UTF-8 and are quoted. NoValue(3) on an
  // input is an empty cell, unlike on an output, where it shows asterisks, so that row becomes a
  // pair of quotes.
  const std::string bytes = DfBuilder()
                                .Input("", std::string("\0\0", 2))
                                .Row({Value(1)})
                                .Row({NoValue(3)})
                                .Row({Value(-2)})
                                .Bytes();
  EXPECT_EQ(Csv(bytes, TextEncoding::kUtf8),
            "INPUT       \r\n"
            "\"            \"\r\n"
            "\"            \"\r\n"
            "1\r\n"
            "\"\"\r\n"
            "-2\r\n");
  // In code page 437 the NUL bytes stay as they are: that line is not blank.
  EXPECT_NE(Csv(bytes, TextEncoding::kCp437).find(std::string("\n\0\0          \r\n", 15)),
            std::string::npos);
  // Rows of several fields keep their empty fields unquoted.
  EXPECT_EQ(Csv(DfBuilder().Input("A").Input("").Row({NoValue(3), NoValue(3)}).Bytes(),
                TextEncoding::kUtf8),
            "INPUT       ,INPUT       \r\n"
            "A           ,            \r\n"
            "            ,            \r\n"
            ",\r\n");
}

// One row of names: trailing blanks (and code 0, shown as a blank) cut,
// repeated names numbered as the Python package numbers its columns, marker
// columns before their value columns as in the table; stand-ins empty.
TEST(CsvWriter, SingleHeaderRow) {
  // The three variables named X become X, X_2 and X_3, the NULs of the third being cut first. A
  // marker column takes its value column's final name plus _marker, hence X_2_marker; an output
  // itself called X_marker gives X_marker_marker. Value(9, 2) prints 9, as no layer has that
  // number, while Value(1, 1) prints DRY SOIL.
  const std::string bytes =
      DfBuilder()
          .Input("X", "FT")
          .Output("X", "PSI")
          .Input(std::string("X\0\0", 3), "")
          .Output("X_marker", "", -1)
          .Input("T\x81R,A")
          .Input("")
          .Row({Value(1), Value(2, 3), Value(3), Value(9, 2), Value(-1), NoValue(3)})
          .Row({Value(.5), Value(2, 4), Value(3), Value(1, 1), Value(1), Value(2)})
          .Bytes();
  EXPECT_EQ(Csv(bytes, TextEncoding::kUtf8, CsvHeader::kSingle),
            "X,X_2_marker,X_2,X_3,X_marker_marker,X_marker,\"T\u00fcR,A\",\r\n"
            "1,* => ,,3,* => ,9,-1,\r\n"
            ".5,# => ,,3,,DRY SOIL,1,2\r\n");
  // 58 bytes cover the whole names line, its line end and "1,". The name with the comma is quoted
  // without padding, as trailing blanks are cut in this header form.
  EXPECT_EQ(Csv(bytes, TextEncoding::kCp437, CsvHeader::kSingle).substr(0, 58),
            "X,X_2_marker,X_2,X_3,X_marker_marker,X_marker,\"T\x81R,A\",\r\n1,");
  // A single column with no name: the names line is a row too.
  EXPECT_EQ(
      Csv(DfBuilder().Input("").Row({Value(4)}).Bytes(), TextEncoding::kUtf8, CsvHeader::kSingle),
      "\"\"\r\n4\r\n");
}

// From a data file on disk into a staged output, as the batch tool writes
// CSV: the table replaces an earlier file and nothing else is left.
TEST(CsvWriter, FromAFileIntoAStagedOutput) {
  const struct {
    std::string bytes;
    std::string csv;
  } cases[] = {
      {WorkedExampleBytes(),
       "INPUT       ,            ,OUTPUT      \r\n"
       "DIST        ,            ,PRESS       \r\n"
       "FT          ,            ,PSI         \r\n"
       "100,,12.5\r\n"
       "200,* => ,3.25\r\n"},
      {DfBuilder()
           .Input("A,B", "say \"hi\"")
           .Output("C", "D")
           .Row({Value(-3.5), NoValue(3)})
           .Bytes(),
       "INPUT       ,            ,OUTPUT      \r\n"
       "\"A,B         \",            ,C           \r\n"
       "\"say \"\"hi\"\"    \",            ,D           \r\n"
       "-3.5,* => ,*******\r\n"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    WriteFile(dir / "in.df", c.bytes);
    // The target exists beforehand with other content, so the comparison below shows that it was
    // replaced, not added to or left alone.
    WriteFile(dir / "IN.csv", "an earlier table");
    FileSource source(dir / "in.df");
    StagedOutput output(dir / "IN.csv");
    CsvWriter writer(output, CsvOptions{TextEncoding::kCp437});
    Translate(source, writer);
    // The staged output is committed only after Translate has returned; the comparison that
    // follows depends on it. The exact set of directory entries would also reveal a staging file
    // left behind.
    output.Commit();
    EXPECT_EQ(ReadFile(dir / "IN.csv"), c.csv);
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"in.df", "IN.csv"}));
  }
}

}  // namespace
}  // namespace vaq::testing

namespace vaq::testing {
namespace {

// The parallel translation gives the bytes, refusals, errors and progress
// of the one-thread translation, wherever the end lies among its runs, for
// every writer that renders in parts.
struct ParallelCase {
  std::string what;
  std::string bytes;
};

// Tests pick cases by index, so the order is fixed: index = 8 * place of the variable count + 2 *
// place of the slot count, plus 1 without the end marker. Index 6 is the healthy file of 1
// variable and 126005 rows, index 30 the healthy one of 150 variables and 840 rows. Adding a count
// in front of these silently changes what those tests read.
std::vector<ParallelCase> ParallelCases() {
  std::vector<ParallelCase> cases;
  for (int variables : {1, 3, 14, 150}) {
    // A record holds 14 slots, so 14 * 3584 fills 3584 records exactly when 1 or 14 variables use
    // every slot, and the end marker then opens a record of its own. The other lengths end a
    // little further on or in the middle of a record.
    for (long slots : {14L * 1000, 14L * 3584, 14L * 3584 + 3 * 150, 14L * 9000 + 5}) {
      DfBuilder builder;
      for (int i = 0; i < variables; ++i) {
        if (i % 3 == 2) {
          builder.Output("O" + std::to_string(i), "", i % 2 == 0 ? -1 : 0);
        } else {
          builder.Input("I" + std::to_string(i), "", i % 4 == 1 ? -1 : 0);
        }
      }
      // Division drops the slots that do not make a whole row: 126005 slots of 150 variables are
      // 840 rows and 126000 slots. The end marker must stand at the start of a row for the file to
      // be accepted.
      const long rows = slots / variables;
      for (long s = 0; s < rows * variables; ++s) {
        builder.Slot(Value(static_cast<double>(s % 977) / 4, 1 + static_cast<int>(s % 5)));
      }
      const std::string name =
          std::to_string(variables) + " variables, " + std::to_string(rows) + " rows";
      cases.push_back({name, builder.Bytes()});
      // The marker is taken from a copy, so the builder that made the healthy file is not altered.
      cases.push_back({name + ", no end marker", DfBuilder(builder).NoEndMarker().Bytes()});
    }
  }
  return cases;
}

// Layer names that CSV quotes and, in UTF-8, converts.
const LayerNameTable& ParallelLayerNames() {
  // Kept in a static because the translation options hold a pointer to the table: it must stay in
  // place for as long as any translation uses it.
  static const LayerNameTable names = [] {
    LayerNameTable table = StandardLayerNames();
    // The literal is split after \xF8 because the next letter, C, is a hexadecimal digit and would
    // be read as part of the escape. The comma and the quotes force CSV quoting, and the degree
    // sign forces conversion in UTF-8.
    table[1] =
        "DRY \xF8"
        "C, \"SOIL\"";
    table[2] = "WET \x01";
    return table;
  }();
  return names;
}

// Pairs two ways to the same output, so one test loop can compare them for each format without
// knowing the writer behind it.
struct PartFormat {
  std::string name;
  // A writer of the whole table, for the one-thread translation.
  PartWriterMaker make;
  // The translation in parts, as the batch tool calls it.
  std::function<Metadata(const SourceOpener&, ByteSink&, int, const TranslateOptions&)> parallel;
};

// The translation in parts as the batch tool asks for it: WriteTable with
// threads, the first source read through for the header.
Metadata WriteInParts(OutputFormat format, TextEncoding encoding, const SourceOpener& open,
                      ByteSink& out, int threads, const TranslateOptions& translate,
                      CsvHeader header = CsvHeader::kThree) {
  WriteOptions options;
  options.format = format;
  options.encoding = encoding;
  options.header = header;
  options.threads = threads;
  // The opener is what allows several threads: without it WriteTable stays on one thread whatever
  // the number given. The first source is opened separately here and passed in by the caller.
  options.reopen = open;
  options.translate = translate;
  const std::unique_ptr<RecordSource> first = open();
  return WriteTable(*first, options, out).metadata;
}

std::vector<PartFormat> PartFormats() {
  std::vector<PartFormat> formats;
  formats.push_back(
      {"DIF", [](ByteSink& out) { return std::make_unique<DifWriter>(out, DifOptions{true}); },
       [](const SourceOpener& open, ByteSink& out, int threads, const TranslateOptions& options) {
         return WriteInParts(OutputFormat::kDif, TextEncoding::kUtf8, open, out, threads, options);
       }});
  for (TextEncoding text : {TextEncoding::kUtf8, TextEncoding::kCp437}) {
    // The lambdas capture the encoding by value, since they are stored in the list and called long
    // after this loop variable is gone. A capture by reference would dangle.
    formats.push_back(
        {text == TextEncoding::kUtf8 ? "CSV UTF-8" : "CSV code page 437",
         [text](ByteSink& out) { return std::make_unique<CsvWriter>(out, CsvOptions{text}); },
         [text](const SourceOpener& open, ByteSink& out, int threads,
                const TranslateOptions& options) {
           return WriteInParts(OutputFormat::kCsv, text, open, out, threads, options);
         }});
  }
  const CsvOptions single{TextEncoding::kUtf8, CsvHeader::kSingle};
  formats.push_back(
      {"CSV single header",
       [single](ByteSink& out) { return std::make_unique<CsvWriter>(out, single); },
       [](const SourceOpener& open, ByteSink& out, int threads, const TranslateOptions& options) {
         return WriteInParts(OutputFormat::kCsv, TextEncoding::kUtf8, open, out, threads, options,
                             CsvHeader::kSingle);
       }});
  return formats;
}

TEST(ParallelTranslation, SameBytesAsOneThread) {
  TempDir dir;
  TranslateOptions options;
  options.layer_names = &ParallelLayerNames();
  for (const PartFormat& format : PartFormats()) {
    SCOPED_TRACE(format.name);
    for (const ParallelCase& c : ParallelCases()) {
      SCOPED_TRACE(c.what);
      MemorySource one(c.bytes);
      MemoryByteSink expected;
      const std::unique_ptr<PartWriter> writer = format.make(expected);
      std::optional<Metadata> sequential;
      bool refused = false;
      try {
        sequential = Translate(one, *writer, options);
      } catch (const DataFileRefusal&) {
        // The cases without an end marker land here. The bytes the one-thread run wrote before
        // refusing are not compared; only the refusal itself must be repeated by the parallel run.
        refused = true;
      }
      for (int threads : {2, 5}) {
        SCOPED_TRACE(threads);
        MemoryByteSink got;
        // Gives a fresh source at every call, so no two users of the opener share one. The bytes
        // belong to the case, which outlives the run.
        const auto open = [&c] { return std::make_unique<MemorySource>(c.bytes); };
        if (refused) {
          EXPECT_EQ(RefusalOf([&] { format.parallel(open, got, threads, options); }),
                    DataFileRefusal::Reason::kNotValid);
          continue;
        }
        std::optional<Metadata> got_meta;
        // A value outside the named reasons, so "nothing was refused" cannot be mistaken for one
        // of them. The ASSERT on it also protects the dereference of got_meta that follows.
        const DataFileRefusal::Reason none = static_cast<DataFileRefusal::Reason>(-1);
        DataFileRefusal::Reason reason = none;
        try {
          got_meta = format.parallel(open, got, threads, options);
        } catch (const DataFileRefusal& r) {
          reason = r.reason;
        }
        ASSERT_EQ(reason, none);
        const Metadata& meta = *got_meta;
        EXPECT_EQ(meta.rows, sequential->rows);
        // Compared inside EXPECT_TRUE so that a difference reports just a failure; EXPECT_EQ would
        // print both tables, which run to many thousands of lines.
        EXPECT_TRUE(got.Bytes() == expected.Bytes());
      }
    }
    // From files, as the batch tool reads them.
    const ParallelCase c = ParallelCases()[6];
    WriteFile(dir / "P.DF", c.bytes);
    MemoryByteSink from_file;
    format.parallel([&] { return std::make_unique<FileSource>(dir / "P.DF"); }, from_file, 4,
                    options);
    MemorySource one(c.bytes);
    MemoryByteSink expected;
    Translate(one, *format.make(expected), options);
    EXPECT_TRUE(from_file.Bytes() == expected.Bytes());
  }
}

// The layer names reach the parts: the test above compares something.
TEST(ParallelTranslation, PartsShowTheLayerNames) {
  TranslateOptions options;
  options.layer_names = &ParallelLayerNames();
  MemoryByteSink got;
  // Index 30 has 150 variables, several of them shown as layer names, and enough rows to reach the
  // values 1 and 2 whose names were changed.
  const std::string bytes = ParallelCases()[30].bytes;
  WriteInParts(
      OutputFormat::kCsv, TextEncoding::kUtf8,
      [&] { return std::make_unique<MemorySource>(bytes); }, got, 4, options);
  // The name is searched with its surrounding commas, so it must be a complete field: quoted, its
  // inner quotes doubled, and the degree sign as the two bytes C2 B0. The literal is split for the
  // same reason as in the table, because C is a hexadecimal digit.
  EXPECT_NE(got.Bytes().find(",\"DRY \xC2\xB0"
                             "C, \"\"SOIL\"\"\","),
            std::string::npos);
  EXPECT_NE(got.Bytes().find(",WET \xE2\x98\xBA,"), std::string::npos);
}

TEST(ParallelTranslation, ASinkErrorIsRaisedOnceTheWorkersStop) {
  const std::string bytes = ParallelCases()[6].bytes;
  for (const PartFormat& format : PartFormats()) {
    SCOPED_TRACE(format.name);
    MemorySource one(bytes);
    MemoryByteSink whole;
    Translate(one, *format.make(whole));
    // The full size is measured first with one thread, so the rooms below are true fractions of
    // the output. With size - 1 the writes add up to one byte too many, so one of them must fail,
    // however the output is cut into writes.
    const std::size_t size = whole.Bytes().size();
    // In the headings, in the first part, further on, in the last bytes.
    for (std::size_t room : {std::size_t{100}, size / 20, size / 2, size - 1}) {
      SCOPED_TRACE(room);
      // A new sink for each round, because the room is used up by the writes. A run that did not
      // stop its workers after the error would show here as a hang or a crash rather than a wrong
      // value.
      FailingSink sink(room);
      // The worker's errno comes along inside the error.
      EXPECT_EQ(ErrnoOf([&] {
                  format.parallel([&] { return std::make_unique<MemorySource>(bytes); }, sink, 4,
                                  {});
                }),
                (RaisedErrno{kDiskFull, ENOSPC}));
    }
  }
}

// Progress comes in the file's order, from one thread at a time, at least
// the interval apart and up to the file's records, on one thread or split,
// and is the same whichever writer renders the table.
TEST(ParallelTranslation, ProgressInTheFilesOrder) {
  const ParallelCase c = ParallelCases()[30];
  constexpr long kInterval = 500;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    std::vector<std::vector<std::pair<long, long>>> per_format;
    for (const PartFormat& format : PartFormats()) {
      SCOPED_TRACE(format.name);
      std::vector<std::pair<long, long>> reports;
      // Counts callbacks in progress. inside++ yields the value before the increase, so anything
      // but 0 means two ran at once. The vector of reports has no lock and relies on the same
      // promise.
      std::atomic<int> inside{0};
      TranslateOptions options;
      options.progress_interval = kInterval;
      options.progress = [&](long read, long total) {
        EXPECT_EQ(inside++, 0);
        reports.emplace_back(read, total);
        --inside;
      };
      MemoryByteSink sink;
      const Metadata meta = format.parallel([&] { return std::make_unique<MemorySource>(c.bytes); },
                                            sink, threads, options);
      ASSERT_GT(reports.size(), 5u);
      // The first report is measured from the first data record, not from 0, so the header and
      // variable records do not count towards the interval.
      long last = meta.first_data_record;
      for (const auto& [read, total] : reports) {
        EXPECT_GE(read - last, kInterval) << read;
        EXPECT_LE(read, total);
        EXPECT_EQ(total, meta.record_count);
        last = read;
      }
      per_format.push_back(std::move(reports));
    }
    // Compared among the formats for one thread count. Reports with one thread and with three are
    // each checked against the rules above, but not against each other.
    for (const auto& reports : per_format) EXPECT_EQ(reports, per_format.front());
  }
}

}  // namespace
}  // namespace vaq::testing

namespace vaq::testing {
namespace {

// ---- WriteTable: one call for every format

TEST(WriteTable, EachFormatAsItsWriterWritesIt) {
  // One source serves all six calls, so WriteTable must not depend on where an earlier reading
  // stopped. The DIF expectation includes the end-of-file block, which WriteTable therefore writes
  // without being asked.
  const std::string bytes = WorkedExampleBytes();
  MemorySource source(bytes);
  const struct {
    OutputFormat format;
    TextEncoding encoding;
    std::string expected;
  } cases[] = {
      {OutputFormat::kDif, TextEncoding::kUtf8, DifBytes(WorkedExampleOutput())},
      {OutputFormat::kCsv, TextEncoding::kUtf8, Csv(WorkedExampleBytes(), TextEncoding::kUtf8)},
      {OutputFormat::kCsv, TextEncoding::kCp437, Csv(WorkedExampleBytes(), TextEncoding::kCp437)},
  };
  for (const auto& c : cases) {
    for (int threads : {1, 4}) {
      WriteOptions options;
      options.format = c.format;
      options.encoding = c.encoding;
      options.threads = threads;  // no reopen: one thread whatever the number
      MemoryByteSink sink;
      const WriteResult result = WriteTable(source, options, sink);
      EXPECT_EQ(sink.Bytes(), c.expected);
      EXPECT_EQ(result.metadata.rows, 2);
    }
  }
}

// A workbook goes to a staged output in place, and to any other sink by way
// of a temporary file that is removed afterwards.
TEST(WriteTable, AWorkbookGoesToAnySink) {
  TempDir dir;
  TempDir scratch;
  const std::string bytes = DfBuilder()
                                .Input("A", "")
                                .Row({Value(1)})
                                .Row({Value(2)})
                                .Row({Value(3)})
                                .Row({Value(4)})
                                .Row({Value(5)})
                                .Bytes();
  MemorySource source(bytes);
  WriteOptions options;
  options.format = OutputFormat::kXlsx;
  // With five data rows at two a sheet the workbook needs three sheets, the last holding a single
  // row. The headings count towards the limit and are repeated on each sheet.
  options.sheet_rows = 5;  // three headings and two data rows a sheet
  {
    ::setenv("TMPDIR", scratch.Path().c_str(), 1);
    // TMPDIR points at an empty directory of the test's own, so a temporary file that stayed
    // behind would be seen there. The variable applies to the whole process, which is why it is
    // set just around this call.
    MemoryByteSink memory;
    const WriteResult result = WriteTable(source, options, memory);
    ::unsetenv("TMPDIR");
    EXPECT_EQ(result.sheets, 3);
    EXPECT_EQ(result.metadata.rows, 5);
    // An xlsx workbook is a ZIP archive, and these four bytes are the signature of a ZIP entry's
    // header. That is enough to show that a workbook arrived, from its first byte on.
    EXPECT_EQ(memory.Bytes().substr(0, 4), "PK\x03\x04");
    EXPECT_TRUE(scratch.Names().empty());
  }
  StagedOutput staged(dir / "T.xlsx");
  EXPECT_EQ(WriteTable(source, options, staged).sheets, 3);
  staged.Commit();
  EXPECT_EQ(ReadFile(dir / "T.xlsx").substr(0, 4), "PK\x03\x04");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"T.xlsx"}));
}

TEST(WriteTable, FormatAndEncodingNames) {
  // Runs over the published list, so a name added there without a format behind it fails here. The
  // names are matched exactly: "DIF" in capitals and the empty string give nothing.
  for (const std::string_view name : kOutputFormatNames) {
    ASSERT_TRUE(OutputFormatNamed(name).has_value()) << name;
  }
  EXPECT_EQ(OutputFormatNamed("dif"), OutputFormat::kDif);
  EXPECT_EQ(OutputFormatNamed("csv"), OutputFormat::kCsv);
  EXPECT_EQ(OutputFormatNamed("xlsx"), OutputFormat::kXlsx);
  EXPECT_EQ(OutputFormatNamed("DIF"), std::nullopt);
  EXPECT_EQ(OutputFormatNamed(""), std::nullopt);
  EXPECT_EQ(TextEncodingNamed("utf-8"), TextEncoding::kUtf8);
  EXPECT_EQ(TextEncodingNamed("cp437"), TextEncoding::kCp437);
  EXPECT_EQ(TextEncodingNamed("latin-1"), std::nullopt);
}

}  // namespace
}  // namespace vaq::testing
