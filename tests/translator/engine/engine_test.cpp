// The translation of data files into DIF files: the worked example byte for
// byte, the checks and their messages, the variable table, the value stream
// and the cells it becomes, each through the translator program's adapter
// and through WriteTable, from memory and from files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/byte_sink.h"
#include "services/files/staged_output.h"
#include "services/numbers/numbers.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/engine_support.h"
#include "tests/translator/engine/samples.h"
#include "translator/app/translator_state.h"
#include "translator/engine/data_records.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/translation_messages.h"
#include "translator/engine/write_table.h"

namespace vaq::testing {
namespace {

using Lines = std::vector<std::string>;

// Expected DIF lines, item by item.
struct Dif {
  Lines lines;
  Dif& Bot() { return Add({"-1,0", "BOT"}); }
  Dif& Q(const std::string& text) { return Add({"1,0", "\"" + text + "\""}); }
  Dif& P(const std::string& text) { return Add({"1,0", text}); }
  // A numeric cell; text is the number text with its sign position.
  Dif& N(const std::string& text) { return Add({"0," + text + " ", "V"}); }
  Dif& End() { return Add({"-1,0", "EOD"}); }
  Dif& Add(const Lines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return *this;
  }
};

// The lines from the first data tuple on (after the header and the three
// heading tuples).
Lines DataPart(const Lines& lines) {
  int tuples = 0;
  for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
    if (lines[i] == "-1,0" && lines[i + 1] == "BOT" && ++tuples == 4) {
      return Lines(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
    }
  }
  return {};
}

// What one way of writing a table gave: the DIF bytes, or the message of
// its failure as the translator words it.
struct RouteResult {
  std::string bytes;
  std::string message;  // empty on success
};

template <class Write>
RouteResult Outcome(Write&& write) {
  try {
    return {write(), ""};
  } catch (const DataFileRefusal& refusal) {
    return {"", RefusalMessage(refusal, "T")};
  } catch (const NumberedError& error) {
    return {"", TranslationErrorMessage(error.Number(), "A")};
  }
}

// The ways beside the translator program's that a data file becomes a DIF
// file: WriteTable, as the batch tool and the Python package call it, from
// memory (on one thread and split across three) and from a file into a
// staged output over an earlier file (which a failure leaves as it was).
std::vector<std::pair<std::string, RouteResult>> WriterRoutes(const std::string& bytes) {
  std::vector<std::pair<std::string, RouteResult>> routes;
  for (int threads : {1, 3}) {
    routes.emplace_back("WriteTable from memory, threads " + std::to_string(threads), Outcome([&] {
                          MemorySource source(bytes);
                          WriteOptions options;
                          options.threads = threads;
                          options.reopen = [&bytes] {
                            return std::make_unique<MemorySource>(bytes);
                          };
                          MemoryByteSink sink;
                          WriteTable(source, options, sink);
                          return sink.Bytes();
                        }));
  }
  TempDir other;
  const std::string earlier = "an earlier translation";
  WriteFile(other / "T.DF", bytes);
  WriteFile(other / "T.DIF", earlier);
  RouteResult from_file = Outcome([&] {
    FileSource source(other / "T.DF");
    StagedOutput output(other / "T.DIF");
    WriteTable(source, WriteOptions{}, output);
    output.Commit();
    return ReadFile(other / "T.DIF");
  });
  if (!from_file.message.empty()) {
    EXPECT_EQ(ReadFile(other / "T.DIF"), earlier);
  }
  EXPECT_EQ(other.Names(), (std::set<std::string>{"T.DF", "T.DIF"}));
  routes.emplace_back("WriteTable from a file into a staged output", std::move(from_file));
  return routes;
}

// Every translation goes through the translator program's adapter (from a
// file in its folder) and through every writer route, which must agree.
class EngineTest : public ::testing::Test {
 protected:
  // Translates bytes as T.DF and returns the bytes of T.DIF.
  std::string TranslateOkBytes(const std::string& bytes) {
    EXPECT_EQ(translator.Translate("T", bytes), 0) << translator.state.MessageText;
    const std::string dif = ReadFile(dir / "T.DIF");
    for (const auto& [route, result] : WriterRoutes(bytes)) {
      SCOPED_TRACE(route);
      EXPECT_EQ(result.message, "");
      EXPECT_TRUE(result.bytes == dif);
    }
    return dif;
  }
  Lines TranslateOk(const std::string& bytes) { return DifLines(TranslateOkBytes(bytes)); }
  // Translates bytes as T.DF over an earlier T.DIF, expects a failure with
  // this message, and that the earlier file is untouched and nothing new left.
  void ExpectRefused(const std::string& bytes, const std::string& message) {
    const std::string earlier = "an earlier translation";
    WriteFile(dir / "T.DIF", earlier);
    EXPECT_EQ(translator.Translate("T", bytes), -1);
    EXPECT_EQ(translator.state.MessageText, message);
    EXPECT_EQ(ReadFile(dir / "T.DIF"), earlier);
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"T.DF", "T.DIF"}));
    EXPECT_FALSE(translator.state.Trap.Armed());
    EXPECT_FALSE(translator.state.Trap.Handling());
    for (const auto& [route, result] : WriterRoutes(bytes)) {
      SCOPED_TRACE(route);
      EXPECT_EQ(result.message, message);
    }
  }

  TempDir dir;
  Translator translator{dir.Path()};
};

// The file ends with 1Ah and zeros up to a whole 128-byte block on every
// route, wherever the text ends in its block: one byte short of it (the
// 1Ah completes it), two short, exactly on it (the 1Ah starts a block of
// its own) and one past it; for a small table and for one that is split
// across threads.
TEST_F(EngineTest, EveryRouteEndsTheFileAtTheBlockBoundaries) {
  // One input variable with `rows` rows of the value 1: each row adds 21
  // bytes of text, so the row count decides where the text ends.
  const auto table = [](long rows) {
    DfBuilder builder;
    builder.Input("A");
    for (long i = 0; i < rows; ++i) builder.Slot(Value(1));
    return builder.Bytes();
  };
  const auto text_length = [](const std::string& bytes) {
    MemorySource source(bytes);
    MemoryByteSink sink;
    DifWriter writer(sink);  // the text alone
    Translate(source, writer);
    return sink.Bytes().size();
  };
  for (long first : {0L, 60000L}) {
    const std::size_t base = text_length(table(first));
    for (std::size_t left : {1u, 2u, 0u, 127u}) {  // bytes from the text's end to the block's
      // 21 x 61 = 1281 = 10 x 128 + 1: rows in steps of 61 move the end one byte.
      long rows = first;
      while ((base + static_cast<std::size_t>(rows - first) * 21 + left) % 128 != 0) rows += 61;
      SCOPED_TRACE(std::to_string(rows) + " rows");
      const std::string bytes = table(rows);
      const std::size_t length = text_length(bytes);
      ASSERT_EQ((length + left) % 128, 0u);
      const std::string dif = TranslateOkBytes(bytes);
      const std::size_t end = left == 0 ? 128 : left;
      ASSERT_EQ(dif.size(), length + end);
      EXPECT_EQ(dif.substr(length), '\x1a' + std::string(end - 1, '\0'));
    }
  }
}

TEST_F(EngineTest, WorkedExampleComesOutByteForByte) {
  ASSERT_EQ(translator.Translate("SAMPLE", WorkedExampleBytes()), 0);
  const std::string output = ReadFile(dir / "SAMPLE.DIF");
  EXPECT_EQ(output, DifBytes(WorkedExampleOutput()));
  EXPECT_EQ(output.size() % 128, 0u);
  EXPECT_EQ(output[output.find("EOD\r\n") + 5], '\x1a');
  EXPECT_FALSE(translator.state.Trap.Armed());
}

TEST_F(EngineTest, BuilderMakesTheWorkedExampleBytes) {
  EXPECT_EQ(WorkedExample().Bytes(), WorkedExampleBytes());
}

TEST_F(EngineTest, AnEarlierOutputFileIsReplacedOnSuccess) {
  WriteFile(dir / "SAMPLE.DIF", std::string(5000, 'x'));
  ASSERT_EQ(translator.Translate("SAMPLE", WorkedExampleBytes()), 0);
  EXPECT_EQ(ReadFile(dir / "SAMPLE.DIF"), DifBytes(WorkedExampleOutput()));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"SAMPLE.DF", "SAMPLE.DIF"}));
}

TEST(TranslationMessages, OneForEachErrorNumber) {
  const struct {
    int number;
    const char* message;
  } cases[] = {
      {61, "Disk in drive A is full"},
      {67, "Directory of disk in drive A is full"},
      {70, "disk in drive A is write protected - remove tab & try again"},
      {71, "No disk in drive A or door is open"},
      {72, "Bad disk in drive A - copy to new disk and discard"},
      {53, "Unrecognizable error # 53"},
      {6, "Unrecognizable error # 6"},
      {255, "Unrecognizable error # 255"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TranslationErrorMessage(c.number, "A"), c.message) << c.number;
  }
}

TEST_F(EngineTest, FilesThatAreNotValidDataFiles) {
  const std::string example = WorkedExample().Bytes();
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"signature in lower case", DfBuilder(WorkedExample()).Signature("$df").Bytes()},
      {"too short for a signature", "$D"},
      {"no variables", DfBuilder(WorkedExample()).VariableCount(0).Bytes()},
      {"variable count rounds to 0", DfBuilder(WorkedExample()).VariableCount(0.4).Bytes()},
      {"negative variable count", DfBuilder(WorkedExample()).VariableCount(-2).Bytes()},
      {"a variable left undescribed", DfBuilder(WorkedExample()).VariableCount(3).Bytes()},
      {"no variable records at all",
       DfBuilder().VariableCount(1).FirstDataRecord(3).Row({Value(1)}).Bytes()},
      {"no end marker", DfBuilder(WorkedExample()).NoEndMarker().Bytes()},
      {"end marker cut off", example.substr(0, example.size() - 64)},
      {"first data record beyond the end",
       DfBuilder().Input("A").FirstDataRecord(1000).NoEndMarker().Bytes()},
      {"first data record huge", DfBuilder().Input("A").FirstDataRecord(1e30).Bytes()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRefused(c.bytes, "File T is not a valid data file");
  }
}

TEST_F(EngineTest, AMissingDataFileIsNotValidAndLeavesNoOutput) {
  EXPECT_EQ(translator.TranslateExisting("GONE"), -1);
  EXPECT_EQ(translator.state.MessageText, "File GONE is not a valid data file");
  // Neither the output nor an empty data file that the next listing would show.
  EXPECT_EQ(dir.Names(), std::set<std::string>{});
}

TEST_F(EngineTest, TooManyVariablesIsFoundBeforeDataPastTheEnd) {
  ExpectRefused(
      DfBuilder().Input("A").Variable({-151, "B", ""}).FirstDataRecord(40).NoEndMarker().Bytes(),
      "Too many variables in file T - cannot translate");
  ExpectRefused(DfBuilder().Input("A").Variable({-151, "B", ""}).FirstDataRecord(1e30).Bytes(),
                "Too many variables in file T - cannot translate");
}

TEST_F(EngineTest, FormatVersions) {
  ExpectRefused(DfBuilder(WorkedExample()).Format(2.5).Bytes(),
                "This version of VAQ-DIF does not recognize the data file format of T");
  ExpectRefused(DfBuilder(WorkedExample()).Format(3).Bytes(),
                "This version of VAQ-DIF does not recognize the data file format of T");
  EXPECT_EQ(TranslateOk(DfBuilder(WorkedExample()).Format(2).Bytes()), WorkedExampleOutput());
  EXPECT_EQ(TranslateOk(DfBuilder(WorkedExample()).Format(1).Bytes()), WorkedExampleOutput());
}

TEST_F(EngineTest, TooManyVariables) {
  const std::string message = "Too many variables in file T - cannot translate";
  ExpectRefused(DfBuilder(WorkedExample()).VariableCount(151).Bytes(), message);
  ExpectRefused(DfBuilder(WorkedExample()).VariableCount(150.5).Bytes(), message);
  ExpectRefused(DfBuilder().Variable({-151, "A", ""}).Row({Value(1)}).Bytes(), message);
  ExpectRefused(DfBuilder().Variable({150.5, "A", ""}).Row({Value(1)}).Bytes(), message);
  // The next translation starts normally.
  EXPECT_EQ(TranslateOk(WorkedExample().Bytes()), WorkedExampleOutput());
}

DfBuilder ManyVariables(int inputs) {
  DfBuilder builder;
  for (int i = 1; i <= inputs; ++i) builder.Input("V" + std::to_string(i));
  return builder;
}

TEST_F(EngineTest, VariableNumber150IsTheLast) {
  // 149 input variables and output variable 150, with a count that rounds to 150.
  DfBuilder builder = ManyVariables(149);
  builder.Variable({-150, "LAST", "SUB"}).VariableCount(150.4);
  const Lines lines = TranslateOk(builder.Bytes());
  ASSERT_GT(lines.size(), 9u);
  EXPECT_EQ(lines[4], "0, 151 ");
  // The first heading tuple ends with the blank heading and "OUTPUT".
  const Lines tail = Dif().Q("            ").Q("OUTPUT      ").Bot().lines;
  const auto at = std::search(lines.begin(), lines.end(), tail.begin(), tail.end());
  EXPECT_EQ(at - lines.begin(), 9 + 2 + 2 * 149);
}

TEST_F(EngineTest, VariableTableDependsOnlyOnTheFileTranslated) {
  ASSERT_EQ(TranslateOk(WorkedExample().Bytes()), WorkedExampleOutput());
  // Variable 2 is not described here; the previous file described it.
  ExpectRefused(DfBuilder().VariableCount(2).FirstDataRecord(6).Input("A").Row({Value(1)}).Bytes(),
                "File T is not a valid data file");
}

TEST_F(EngineTest, VariableNumberZeroDescribesNothing) {
  const std::string bytes = DfBuilder()
                                .VariableCount(2)
                                .Variable({1, "A", "a"})
                                .Variable({-0.4, "ZERO", "z"})
                                .Variable({-2, "B", "b"})
                                .Row({Value(1), Value(2)})
                                .Bytes();
  const Lines lines = TranslateOk(bytes);
  Dif expected;
  expected.Add(DifHeader(3))
      .Bot()
      .Q("INPUT       ")
      .Q("            ")
      .Q("OUTPUT      ")
      .Bot()
      .Q("A           ")
      .Q("            ")
      .Q("B           ")
      .Bot()
      .Q("a           ")
      .Q("            ")
      .Q("b           ")
      .Bot()
      .N(" 1")
      .Q("")
      .N(" 2")
      .Bot()
      .End();
  EXPECT_EQ(lines, expected.lines);
}

TEST_F(EngineTest, TupleCountComesFromTheCellsWritten) {
  // Variable 1 is described twice (the later record counts) and a surplus
  // output variable 5 lies beyond the count: two input columns in all.
  const std::string bytes = DfBuilder()
                                .VariableCount(2)
                                .Variable({-1, "OLD", ""})
                                .Variable({1, "A", ""})
                                .Variable({2, "B", ""})
                                .Variable({-5, "SURPLUS", ""})
                                .Row({Value(1), Value(2)})
                                .Bytes();
  const Lines lines = TranslateOk(bytes);
  ASSERT_GT(lines.size(), 5u);
  EXPECT_EQ(lines[4], "0, 2 ");
  EXPECT_EQ(DataPart(lines), Dif().Bot().N(" 1").N(" 2").Bot().End().lines);
}

TEST_F(EngineTest, ThreeInputsAndTwoOutputsGiveSevenCells) {
  const std::string bytes = DfBuilder()
                                .Input("I1")
                                .Output("O2")
                                .Input("I3")
                                .Output("O4")
                                .Input("I5")
                                .Row({Value(1), Value(2), Value(3), Value(4, 2), Value(5)})
                                .Bytes();
  const Lines lines = TranslateOk(bytes);
  EXPECT_EQ(lines[4], "0, 7 ");
  EXPECT_EQ(DataPart(lines),
            Dif().Bot().N(" 1").Q("").N(" 2").N(" 3").Q("* => ").N(" 4").N(" 5").Bot().End().lines);
}

TEST_F(EngineTest, NumberLines) {
  const std::string bytes = DfBuilder()
                                .Input("X")
                                .Row({Value(-3.5)})
                                .Row({Value(0)})
                                .Row({Value(0.5)})
                                .Row({Value(12345678)})
                                .Row({Value(1e-8)})
                                .Bytes();
  EXPECT_EQ(DataPart(TranslateOk(bytes)), Dif()
                                              .Bot()
                                              .N("-3.5")
                                              .Bot()
                                              .N(" 0")
                                              .Bot()
                                              .N(" .5")
                                              .Bot()
                                              .N(" 1.234568E+07")
                                              .Bot()
                                              .N(" 1E-08")
                                              .Bot()
                                              .End()
                                              .lines);
}

TEST_F(EngineTest, EndMarkerInTheFirstSlotGivesOnlyTheHeadings) {
  const Lines lines = TranslateOk(DfBuilder().Input("A").Output("B").Bytes());
  EXPECT_EQ(DataPart(lines), Dif().Bot().End().lines);
  EXPECT_EQ(lines.size(), 9u + 3 * 2 + 3 * 3 * 2 + 4);
}

TEST_F(EngineTest, EndMarkerCountsOnlyAtTheStartOfARow) {
  const std::string bytes = DfBuilder()
                                .Input("A")
                                .Input("B")
                                .Row({Value(1), Raw("EOD ")})
                                .Row({Value(2), Value(3)})
                                .Bytes();
  const std::string eod_value = "0," + NumberText(DecodeSingle(std::string_view("EOD "))) + " ";
  EXPECT_EQ(DataPart(TranslateOk(bytes)),
            Dif().Bot().N(" 1").Add({eod_value, "V"}).Bot().N(" 2").N(" 3").Bot().End().lines);
}

TEST_F(EngineTest, RowsRunOnIntoTheNextRecord) {
  // Three variables: the fifth row starts at slot 14 and ends at slot 2 of
  // the next record, whose own codes value gives that slot code 2.
  DfBuilder builder;
  builder.Input("A").Input("B").Output("C");
  for (int row = 0; row < 4; ++row) builder.Row({Value(row), Value(row), Value(row)});
  builder.Row({Value(10), Value(20), Value(30, 2)});
  const Lines data = DataPart(TranslateOk(builder.Bytes()));
  const Lines last_row = Dif().Bot().N(" 10").N(" 20").Q("* => ").N(" 30").Bot().End().lines;
  ASSERT_GE(data.size(), last_row.size());
  EXPECT_EQ(Lines(data.end() - static_cast<std::ptrdiff_t>(last_row.size()), data.end()), last_row);
}

TEST_F(EngineTest, OnlyOddRecordsBelowTheFirstDataRecordAreRead) {
  std::string bytes = DfBuilder(WorkedExample()).Bytes();
  // Records 2, 4 and 6 hold what would be a variable record for variable 1.
  const std::string decoy = std::string(3, '\0') + SingleBytes(1) + "WRONG       WRONG       ";
  for (int record : {2, 4, 6})
    bytes.replace(static_cast<std::size_t>(record - 1) * 64, decoy.size(), decoy);
  EXPECT_EQ(TranslateOk(bytes), WorkedExampleOutput());
}

TEST_F(EngineTest, OutputVariableCells) {
  const struct {
    int code;
    Lines cells;
  } cases[] = {
      {0, Dif().Q("").N(" 4").lines},
      {1, Dif().Q("").N(" 4").lines},
      {2, Dif().Q("* => ").N(" 4").lines},
      {3, Dif().Q("* => ").P("*******").lines},
      {4, Dif().Q("# => ").P("#######").lines},
      {5, Dif().Q("").Q("").lines},
      {7, Dif().Q("").Q("").lines},
      {9, Dif().Q("").Q("").lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const std::string bytes =
        DfBuilder().Input("I").Output("O").Row({Value(1), Value(4, c.code)}).Bytes();
    EXPECT_EQ(DataPart(TranslateOk(bytes)), Dif().Bot().N(" 1").Add(c.cells).Bot().End().lines);
  }
}

TEST_F(EngineTest, InputVariableWithoutAValueGetsAnEmptyText) {
  for (int code = 0; code <= 9; ++code) {
    SCOPED_TRACE(code);
    const std::string bytes =
        DfBuilder().Input("I").Input("J").Row({Value(1), Value(4, code)}).Bytes();
    const Lines cell = code <= 2 ? Dif().N(" 4").lines : Dif().Q("").lines;
    EXPECT_EQ(DataPart(TranslateOk(bytes)), Dif().Bot().N(" 1").Add(cell).Bot().End().lines);
  }
}

TEST_F(EngineTest, LayerCodedValues) {
  const struct {
    double value;
    Lines cell;
  } cases[] = {
      {0, Dif().Q("NO LAYER PRESENT").lines},
      {1, Dif().Q("DRY SOIL").lines},
      {2, Dif().Q("WET SOIL").lines},
      {3, Dif().Q("WET SOFT ROCK").lines},
      {4, Dif().Q("DRY SOFT ROCK").lines},
      {5, Dif().Q("HARD ROCK").lines},
      {6, Dif().Q("NORMAL RADIATION").lines},
      {7, Dif().Q("HIGH RADIATION").lines},
      {7.4, Dif().Q("HIGH RADIATION").lines},
      {-0.4, Dif().Q("NO LAYER PRESENT").lines},
      {0.5, Dif().Q("DRY SOIL").lines},
      {7.5, Dif().N(" 7.5").lines},
      {8, Dif().N(" 8").lines},
      {-1, Dif().N("-1").lines},
      {-0.5, Dif().N("-.5").lines},
      {1e20, Dif().N(" 1E+20").lines},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const std::string bytes = DfBuilder().Input("L", "", -1).Row({Value(c.value)}).Bytes();
    EXPECT_EQ(DataPart(TranslateOk(bytes)), Dif().Bot().Add(c.cell).Bot().End().lines);
  }
}

TEST_F(EngineTest, LayerCodedOutputVariable) {
  const std::string bytes = DfBuilder()
                                .Input("I")
                                .Output("L", "", -1)
                                .Row({Value(1), Value(6, 2)})
                                .Row({Value(2), Value(1, 3)})
                                .Bytes();
  EXPECT_EQ(DataPart(TranslateOk(bytes)), Dif()
                                              .Bot()
                                              .N(" 1")
                                              .Q("* => ")
                                              .Q("NORMAL RADIATION")
                                              .Bot()
                                              .N(" 2")
                                              .Q("* => ")
                                              .P("*******")
                                              .Bot()
                                              .End()
                                              .lines);
}

TEST_F(EngineTest, WhichVariablesAreLayerCoded) {
  const struct {
    double format;
    const char* name;
    double layer_flag;
    bool layer_coded;
  } cases[] = {
      {1, "MAT#1", 0, true},    {1, "MAT#2", 0, true},    {1, "MAT#3", 0, true},
      {1, "RADOUT", 0, true},   {1, "mat#2", -1, false},  {1, "MAT#2      X", -1, false},
      {1, "MAT#", -1, false},   {2, "MAT#1", 0, false},   {2, "ANY", -1, true},
      {2, "ANY", 1, false},     {1.5, "ANY", -1, true},   {0.5, "MAT#1", -1, false},
      {0, "RADOUT", -1, false}, {-3, "MAT#3", -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " format " + std::to_string(c.format));
    const std::string bytes =
        DfBuilder().Format(c.format).Input(c.name, "", c.layer_flag).Row({Value(3)}).Bytes();
    const Lines cell = c.layer_coded ? Dif().Q("WET SOFT ROCK").lines : Dif().N(" 3").lines;
    EXPECT_EQ(DataPart(TranslateOk(bytes)), Dif().Bot().Add(cell).Bot().End().lines);
  }
}

TEST_F(EngineTest, FirstDataRecordZeroOrNegativeIsABadRecordNumber) {
  ExpectRefused(DfBuilder().Input("A").FirstDataRecord(0).Bytes(), "Unrecognizable error # 63");
  ExpectRefused(DfBuilder().Input("A").FirstDataRecord(-2).Bytes(), "Unrecognizable error # 5");
  ExpectRefused(DfBuilder().Input("A").FirstDataRecord(-9e20).Bytes(), "Unrecognizable error # 5");
}

TEST_F(EngineTest, LargeFilesGoPastRecord32767) {
  DfBuilder builder;
  builder.Input("N");
  const int rows = 14 * 34000;
  for (int i = 0; i < rows; ++i) builder.Slot(Value(i % 1000));
  std::vector<long> reports;
  translator.state.ProgressInterval = 5000;
  translator.state.Progress = [&reports](long read, long total) {
    EXPECT_LE(read, total);
    reports.push_back(read);
  };
  const Lines data = DataPart(TranslateOk(builder.Bytes()));
  ASSERT_EQ(data.size(), static_cast<std::size_t>(rows) * 4 + 4);
  EXPECT_EQ(data[data.size() - 6], "0, " + std::to_string((rows - 1) % 1000) + " ");
  EXPECT_GE(reports.size(), 6u);
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}

TEST_F(EngineTest, AFailureDoesNotSpoilTheNextTranslation) {
  ExpectRefused("", "File T is not a valid data file");
  ExpectRefused(DfBuilder().Input("A").FirstDataRecord(0).Bytes(), "Unrecognizable error # 63");
  EXPECT_EQ(TranslateOk(WorkedExample().Bytes()), WorkedExampleOutput());
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"T.DF", "T.DIF"}));
}

TEST(SlotCodes, FromTheNumberTextOfTheCodesValue) {
  using Codes = std::array<std::uint8_t, 14>;
  EXPECT_EQ(SlotCodes(1112111, 1234567), (Codes{1, 1, 1, 2, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7}));
  // The sign position comes first, so a negative codes value keeps its digits.
  EXPECT_EQ(SlotCodes(-9876543, 0), (Codes{9, 8, 7, 6, 5, 4, 3, 0, 0, 0, 0, 0, 0, 0}));
  // Short texts give code 0 past their end; a point is not a digit.
  EXPECT_EQ(SlotCodes(12, 1.5), (Codes{1, 2, 0, 0, 0, 0, 0, 1, 0, 5, 0, 0, 0, 0}));
  // A value in exponent form: " 1.234568E+07".
  EXPECT_EQ(SlotCodes(12345678, 0.25), (Codes{1, 0, 2, 3, 4, 5, 6, 0, 2, 5, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace vaq::testing

namespace vaq::testing {
namespace {

// The committed sample files are the ones the sample generator makes, and
// each of them translates.
TEST(SampleFiles, AreUpToDateAndTranslate) {
  TempDir dir;
  Translator translator(dir.Path());
  for (const auto& [name, bytes] : SampleFiles()) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadFile(std::filesystem::path(VAQ_SOURCE_DIR) / "examples" / name), bytes)
        << "run make_samples to regenerate examples/";
    const std::string base = name.substr(0, name.find('.'));
    EXPECT_EQ(translator.Translate(base, bytes), 0) << translator.state.MessageText;
  }
}

}  // namespace
}  // namespace vaq::testing
