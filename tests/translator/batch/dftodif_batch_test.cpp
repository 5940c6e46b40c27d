// The batch tool at scale and in pipes: one output per input, parallel
// batches with the same results, standard input and output, metadata as
// text and JSON, CSV texts in UTF-8 or code page 437, and messages that a
// script and a person can use.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "services/text/cp437.h"
#include "tests/support/temp_dir.h"
#include "tests/translator/batch/run_support.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/engine_support.h"
#include "tests/translator/engine/samples.h"
#include "translator/batch/batch_info.h"
#include "translator/batch/batch_messages.h"
#include "translator/engine/csv_writer.h"
#include "translator/engine/diagnosis.h"
#include "translator/engine/dif_writer.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"

namespace vaq::testing {
namespace {

namespace fs = std::filesystem;

// The build passes in the path as a macro. Tests on the fixture start the finished program as a
// separate process through a shell, so they see exit status, both output streams and the files
// left behind. The expected bytes come from the translator classes linked into the test or from
// another run of the program. The BatchMessages tests call the text functions directly and start
// no process.
const std::string kDftodif = DFTODIF_PATH;

// One column with other values than the worked example, so that when two inputs claim the same
// output, its contents tell which of them was written.
std::string OtherExample() {
  return DfBuilder().Input("X", "U").Row({Value(7)}).Row({Value(-0.5)}).Bytes();
}

// A data file whose name is TEMP °C in code page 437 (byte F8h).
std::string Cp437Example() {
  // The literals are split because a hex escape takes in as many hex digits as follow it: "\xF8C"
  // would be one oversized escape, not F8h and the letter C. The same goes for E1h before "AR".
  return DfBuilder()
      .Input(
          "TEMP \xF8"
          "C",
          "\xE1"
          "AR")
      .Output("NAME", "X")
      .Row({Value(1.5), Value(2, 2)})
      .Bytes();
}

// Gives a test its own temporary folder and a way to run the tool in it. Names on the command line
// are relative to that folder, and so are the names expected in the messages. Tests that need a
// pipe or a wrapper program in front of the tool call RunShell themselves with the same folder.
class BatchTest : public ::testing::Test {
 protected:
  RunResult Run(const std::string& arguments) {
    // The arguments go to the shell unquoted, so that callers can write redirections and $(...) in
    // them. A name with spaces or control characters must therefore be quoted by the caller.
    return RunShell(dir.Path().string(), "VAQ_DRIVE=A " + ShellQuote(kDftodif) + " " + arguments);
  }
  TempDir dir;
};

TEST_F(BatchTest, InputsWithTheSameOutputAreRefusedAfterTheFirst) {
  // The output name is the input name up to its first dot, in capitals, so all three inputs lead
  // to RUN.DIF although their names differ in more than case.
  WriteFile(dir / "run.1.DF", WorkedExampleBytes());
  WriteFile(dir / "run.2.DF", OtherExample());
  WriteFile(dir / "Run.3.df", OtherExample());
  const RunResult result = Run("run.1.DF run.2.DF Run.3.df");
  // One refused input is enough for status 1, even though the first file of the batch was
  // translated.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(
      result.err,
      "dftodif: run.2.DF: its output ./RUN.DIF is also the output of run.1.DF: not written\n"
      "dftodif: Run.3.df: its output ./RUN.DIF is also the output of run.1.DF: not written\n");
  EXPECT_EQ(ReadFile(dir / "RUN.DIF"), DifBytes(WorkedExampleOutput()));
}

TEST_F(BatchTest, SameNameInOneOutputFolderIsRefused) {
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "out");
  WriteFile(dir / "a/X.DF", WorkedExampleBytes());
  WriteFile(dir / "b/x.df", OtherExample());
  // With -o the folders of the inputs no longer keep the outputs apart: a/X.DF and b/x.df both
  // become out/X.csv once the name is in capitals.
  const RunResult result = Run("--csv -o out a/X.DF b/x.df");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dftodif: b/x.df: its output out/X.csv is also the output of a/X.DF: not written\n");
  EXPECT_EQ(FileNames(dir / "out"), (std::set<std::string>{"X.csv"}));
  // Beside their inputs the two do not collide; nor does a folder named twice.
  EXPECT_EQ(Run("a/X.DF b/x.df").status, 0);
  // The same data file under two spellings. The outputs must be compared as places on disk, not as
  // texts, or a/X.DIF would be written twice.
  const RunResult twice = Run("a/X.DF ./a/../a/X.DF");
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("./a/../a/X.DF: its output"), std::string::npos) << twice.err;
}

TEST_F(BatchTest, AnOutputNeverReplacesADataFileOfTheBatch) {
  WriteFile(dir / "A.DIF", WorkedExampleBytes());
  WriteFile(dir / "a.df", OtherExample());
  // a.df comes first and its output A.DIF is named only after it, so the check has to know the
  // whole command line before the first file is written. A.DIF would replace itself, which gives
  // the shorter message without a second name.
  const RunResult result = Run("a.df A.DIF");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dftodif: a.df: the output file ./A.DIF would replace the data file A.DIF\n"
            "dftodif: A.DIF: the output file ./A.DIF would replace the data file\n");
  EXPECT_EQ(ReadFile(dir / "A.DIF"), WorkedExampleBytes());
}

TEST_F(BatchTest, ParallelBatchGivesTheSameFilesAndMessagesInOrder) {
  fs::create_directories(dir / "in");
  std::string names;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "in/f" + std::to_string(i) + ".df";
    std::string bytes;
    // True for i = 4, 13, 22, 31, 40, 49 and 58: seven bad files, which leaves 53 of the 60 to be
    // translated.
    if (i % 9 == 4) {
      bytes = "not a data file";
    } else {
      DfBuilder builder;
      builder.Input("N", "COUNT").Output("M", "MARK");
      // The row count grows from 0 for f0 to 2950 for f59. Such uneven work lets files finish in
      // another order than they were named, which is what the comparison of the messages needs.
      for (int r = 0; r < 50 * i; ++r) builder.Row({Value(r + i), Value(r * 0.5, 1 + r % 2)});
      bytes = builder.Bytes();
    }
    WriteFile(dir / name, bytes);
    // Adds five names without a file, after i = 5, 18, 31, 44 and 57, so that missing files and
    // bad files both report errors from the middle of the batch.
    names += " " + name + (i % 13 == 5 ? " in/missing" + std::to_string(i) + ".df" : "");
  }
  fs::create_directories(dir / "one");
  fs::create_directories(dir / "many");
  for (const char* format : {"", "--csv", "--xlsx"}) {
    SCOPED_TRACE(format);
    const RunResult serial = Run(std::string(format) + " -j 1 -o one" + names);
    const RunResult parallel = Run(std::string(format) + " -j 8 -o many" + names);
    EXPECT_EQ(serial.status, 1);
    EXPECT_EQ(parallel.status, 1);
    // Without this, two runs that reported nothing at all would pass the comparison below.
    EXPECT_NE(serial.err, "");
    EXPECT_EQ(parallel.err, serial.err);
    EXPECT_EQ(FileNames(dir / "many"), FileNames(dir / "one"));
    // The test for the empty string must come first, as format[2] would lie beyond its end. Index
    // 2 is 'c' in "--csv" and 'x' in "--xlsx", so workbooks are compared by their file names and
    // not by their bytes.
    if (*format == '\0' || format[2] == 'c') {
      for (const std::string& name : FileNames(dir / "one")) {
        EXPECT_EQ(ReadFile(dir / "many" / name), ReadFile(dir / "one" / name)) << name;
      }
    }
  }
  // The three formats write to the same folder under different extensions, so their outputs add
  // up: 53 valid inputs, three times.
  EXPECT_EQ(FileNames(dir / "one").size(), 53u + 53u + 53u);
  // Again over the outputs of the run before: each group replaces them
  // while the next files are translated.
  for (const auto& entry : fs::directory_iterator(dir / "many")) {
    // The marker text makes a stale file visible: an output that the next run failed to replace
    // would still read "earlier" and differ from the serial one.
    if (entry.path().extension() == ".DIF") WriteFile(entry.path(), "earlier");
  }
  const RunResult again = Run(" -j 8 -o many" + names);
  EXPECT_EQ(again.status, 1);
  // This call also writes the serial outputs again, so it must come before the comparison of the
  // files below.
  EXPECT_EQ(again.err, Run(" -j 1 -o one" + names).err);
  EXPECT_EQ(FileNames(dir / "many"), FileNames(dir / "one"));
  for (const std::string& name : FileNames(dir / "one")) {
    if (name.ends_with(".DIF")) {
      EXPECT_EQ(ReadFile(dir / "many" / name), ReadFile(dir / "one" / name)) << name;
    }
  }
}

// A file large enough to be split across threads: layer names, markers,
// stand-ins, numbers of every width, and a name in code page 437.
std::string LargeDataFile(bool end_marker) {
  DfBuilder builder;
  builder.Input("N", "COUNT")
      .Output("M", "MARK")
      .Input("L", "LAYER", -1)
      .Output(
          "P \xF8"
          "C, \"",
          "", -1);
  for (int i = 0; i < 120000; ++i) {
    const int kind = i % 4;
    if (kind == 2) {
      builder.Slot(Value(i % 8));
    } else if (kind == 3) {
      builder.Slot(i % 7 == 0 ? NoValue(3 + i % 2) : Value(i % 8, 1 + i % 3));
    } else {
      builder.Slot(Value((i % 1999) * 0.37 - 300, 1 + kind));
    }
  }
  if (!end_marker) builder.NoEndMarker();
  return builder.Bytes();
}

TEST_F(BatchTest, ALargeFileSplitAcrossThreadsGivesTheOneThreadBytes) {
  const std::string bytes = LargeDataFile(true);
  // Guards the premise of the test: the file must hold more than 8192 records of 64 bytes. At 14
  // slots a record, 120000 slots need 8572 data records, so a much smaller row count would stop
  // the test here.
  ASSERT_GT(bytes.size(), 64u * 8192);
  WriteFile(dir / "BIG.DF", bytes);
  WriteFile(dir / "CUT.DF", LargeDataFile(false));
  struct Format {
    std::string options;
    std::string output;
    // Builds the writer that the tool is expected to use for these options. The reference bytes
    // then come from a plain translation in memory, without threads or files. The sink is held by
    // reference and must outlive the writer.
    std::function<std::unique_ptr<CellSink>(ByteSink&)> writer;
  } formats[] = {
      {"", "BIG.DIF",
       [](ByteSink& out) {
         // The tool's DIF output ends with the end-of-file block, so the reference has to ask for
         // it too.
         return std::make_unique<DifWriter>(out, DifOptions{.end_of_file_block = true});
       }},
      {"--csv ", "BIG.csv",
       [](ByteSink& out) {
         return std::make_unique<CsvWriter>(out, CsvOptions{TextEncoding::kUtf8});
       }},
      {"--csv --encoding cp437 ", "BIG.csv",
       [](ByteSink& out) {
         return std::make_unique<CsvWriter>(out, CsvOptions{TextEncoding::kCp437});
       }},
  };
  int n = 0;
  for (const Format& format : formats) {
    SCOPED_TRACE(format.options);
    MemorySource source(bytes);
    MemoryByteSink expected;
    // The temporary writer lives until the end of this statement, so it is finished and destroyed
    // before the expected bytes are read.
    Translate(source, *format.writer(expected));
    // Two of the formats both write BIG.csv. A folder pair for each format keeps a file of the
    // round before from being taken for the output of this one.
    const std::string one_dir = "one" + std::to_string(n);
    const std::string many_dir = "many" + std::to_string(n++);
    fs::create_directories(dir / one_dir);
    fs::create_directories(dir / many_dir);
    const RunResult one = Run(format.options + "-j 1 -o " + one_dir + " BIG.DF");
    const RunResult many = Run(format.options + "-j 6 -o " + many_dir + " BIG.DF");
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(many.status, 0) << many.err;
    // EXPECT_TRUE rather than EXPECT_EQ: a mismatch then reports false and does not print two very
    // large texts.
    EXPECT_TRUE(ReadFile(dir / one_dir / format.output) == expected.Bytes());
    EXPECT_TRUE(ReadFile(dir / many_dir / format.output) == expected.Bytes());
    const RunResult piped = Run(format.options + "-o - BIG.DF");
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == expected.Bytes());

    // Data that runs out before the end marker: the same refusal, naming
    // the problem, and no file.
    const std::string cut = LargeDataFile(false);
    MemorySource cut_source(cut);
    const Metadata diagnosed = Diagnose(cut_source);
    ASSERT_EQ(diagnosed.problems.size(), 1u);
    // The file ends on a record boundary, and records are counted from 1, so its size divided by
    // 64 is the number of the last record.
    const std::string at = "no end marker after record " + std::to_string(cut.size() / 64);
    const RunResult cut_one = Run(format.options + "-j 1 -o " + one_dir + " CUT.DF");
    const RunResult cut_many = Run(format.options + "-j 6 -o " + many_dir + " CUT.DF");
    EXPECT_EQ(cut_one.status, 1);
    EXPECT_EQ(cut_one.err, "dftodif: CUT.DF: File CUT is not a valid data file (" + at +
                               "; --salvage writes the " + std::to_string(diagnosed.rows) +
                               " complete rows)\n");
    EXPECT_EQ(cut_many.status, cut_one.status);
    EXPECT_EQ(cut_many.err, cut_one.err);
    // The refused file must leave nothing behind, neither CUT output nor a partly written file,
    // although several threads had a share in reading it.
    EXPECT_EQ(FileNames(dir / many_dir), (std::set<std::string>{format.output}));

    // Salvaged on one thread or split across several: the same rows, which
    // are those of the file with its end marker.
    MemorySource whole(bytes);
    ASSERT_EQ(diagnosed.rows, ReadMetadata(whole).rows);
    const RunResult salvage_one = Run(format.options + "--salvage -j 1 -o " + one_dir + " CUT.DF");
    const RunResult salvage_many =
        Run(format.options + "--salvage -j 6 -o " + many_dir + " CUT.DF");
    EXPECT_EQ(salvage_one.status, 3);
    // The two filler rows come from the last record: 8571 full records hold 119994 slots, so 6
    // slots of data remain for the last one and its other 8 stay zero. At 4 slots a row that is 2
    // rows, which could be mistaken for data when no end marker stops the reading.
    EXPECT_EQ(salvage_one.err, "dftodif: CUT.DF: " + at + ": " + std::to_string(diagnosed.rows) +
                                   " complete rows written; 2 rows of zero bytes after them left "
                                   "out as filler\n");
    EXPECT_EQ(salvage_many.status, 3);
    EXPECT_EQ(salvage_many.err, salvage_one.err);
    const std::string cut_output = "CUT" + format.output.substr(3);
    // The salvaged file is compared with the reference made from BIG.DF, which works because the
    // output does not contain the name of its data file.
    EXPECT_TRUE(ReadFile(dir / one_dir / cut_output) == expected.Bytes());
    EXPECT_TRUE(ReadFile(dir / many_dir / cut_output) == expected.Bytes());
    // A healthy file salvaged: nothing changes.
    const RunResult healthy = Run(format.options + "--salvage -j 6 -o - BIG.DF");
    EXPECT_EQ(healthy.status, 0) << healthy.err;
    EXPECT_EQ(healthy.err, "");
    EXPECT_TRUE(healthy.out == expected.Bytes());
  }
}

TEST_F(BatchTest, StandardOutputAndStandardInput) {
  WriteFile(dir / "SAMPLE.DF", WorkedExampleBytes());
  WriteFile(dir / "bad", "nonsense");
  const std::string dif = DifBytes(WorkedExampleOutput());
  // The first two commands ask for standard output with -o, joined to its value or not. A lone "-"
  // reads standard input and sends the result to standard output without being told to.
  struct Case {
    const char* command;
    std::string out;
  } cases[] = {
      {"-o - SAMPLE.DF", dif},
      {"-o- SAMPLE.DF", dif},
      {"- < SAMPLE.DF", dif},
      {"-q - < SAMPLE.DF", dif},
      {"--csv - < SAMPLE.DF",
       "INPUT       ,            ,OUTPUT      \r\nDIST        ,            ,PRESS       \r\n"
       "FT          ,            ,PSI         \r\n100,,12.5\r\n200,* => ,3.25\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult result = Run(c.command);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, c.out);
  }
  // A pipe is no regular file: standard input is read to its end first.
  const RunResult piped =
      RunShell(dir.Path().string(), "cat SAMPLE.DF | " + ShellQuote(kDftodif) + " -");
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, dif);
  const RunResult bad = Run("- < bad");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "dftodif: standard input: not a valid data file\n");
  // No output file and no temporary copy of the standard input may stay in the working folder.
  EXPECT_EQ(FileNames(dir.Path()), (std::set<std::string>{"SAMPLE.DF", "bad"}));
}

// Standard input that is no data file is refused on its first record, also
// when it never ends; --info names it as the command line does.
TEST_F(BatchTest, StandardInputIsCheckedAsItArrives) {
  WriteFile(dir / "SAMPLE.DF", WorkedExampleBytes());
  std::string newer = WorkedExampleBytes();
  // Bytes 4 to 7, counted from zero, are changed in an otherwise valid file, so that the refusal
  // must come from the format number and not from damaged data.
  newer[4] = 0, newer[5] = 0, newer[6] = 0x7f, newer[7] = static_cast<char>(0x84);  // format 32
  WriteFile(dir / "NEWER.DF", newer);
  const struct {
    std::string command;
    std::string err;
  } cases[] = {
      {"timeout 20 " + ShellQuote(kDftodif) + " - < /dev/zero",
       "dftodif: standard input: not a valid data file\n"},
      {"timeout 20 " + ShellQuote(kDftodif) + " --csv - < /dev/urandom",
       "dftodif: standard input: not a valid data file\n"},
      {"cat NEWER.DF /dev/zero | timeout 20 " + ShellQuote(kDftodif) + " -",
       "dftodif: standard input: a data file format this version does not recognize\n"},
      {"printf '$DF' | " + ShellQuote(kDftodif) + " -",
       "dftodif: standard input: not a valid data file (cut short at byte 3, inside the "
       "header)\n"},
      {": | " + ShellQuote(kDftodif) + " -", "dftodif: standard input: not a valid data file\n"},
  };
  // A tool that waited for the end of the endless inputs would be stopped by timeout, which exits
  // with 124. Status 1 therefore shows that the tool itself gave up. Empty input gets the plain
  // message, while three correct bytes are reported as a header cut short.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const RunResult result = RunShell(dir.Path().string(), c.command);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  // A valid first record, then no end: the copy in memory (no usable
  // $TMPDIR) stops at its limit.
  const RunResult endless =
      RunShell(dir.Path().string(), "cat SAMPLE.DF /dev/zero | TMPDIR=/nonexistent timeout 60 " +
                                        ShellQuote(kDftodif) + " -");
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.err,
            "dftodif: standard input: larger than 256 MiB, the most kept in "
            "memory when $TMPDIR takes no copy: name the data file instead\n");
  const RunResult info =
      RunShell(dir.Path().string(), ShellQuote(kDftodif) + " --info --json - < /dev/zero");
  EXPECT_EQ(info.status, 1);
  EXPECT_NE(info.out.find("{\"file\": \"-\", \"error\": \"not a valid data file\"}"),
            std::string::npos)
      << info.out;
}

TEST_F(BatchTest, MessagesGiveTheSystemsReason) {
  WriteFile(dir / "SAMPLE.DF", WorkedExampleBytes());
  // 253 letters and ".d" make 255 bytes, the longest file name that common Linux file systems
  // take. With ".DIF" the output name has 257, so the input can be created but its output cannot.
  const std::string long_name(253, 'x');
  WriteFile(dir / (long_name + ".d"), WorkedExampleBytes());
  fs::create_directories(dir / "dir/SAMPLE.DIF");
  fs::create_directories(dir / "fifo");
  // Opening a FIFO for writing waits until a reader comes. The tool has to look at the kind of
  // file before it opens the output, or this case would hang instead of failing.
  ASSERT_EQ(::mkfifo((dir / "fifo/SAMPLE.DIF").c_str(), 0600), 0);
  struct Case {
    std::string arguments;
    // An output folder that is missing or no folder is an error in the command line and gives 2. A
    // failure with a single file or with standard output gives 1. Writes to /dev/full always fail
    // with "No space left on device".
    int status;
    std::string err;
  } cases[] = {
      {ShellQuote(long_name + ".d"), 1,
       "dftodif: " + long_name + ".d: cannot create " + std::string(253, 'X') +
           ".DIF: File name too long\n"},
      {"-o dir SAMPLE.DF", 1, "dftodif: SAMPLE.DF: dir/SAMPLE.DIF is a directory\n"},
      {"-o fifo SAMPLE.DF", 1, "dftodif: SAMPLE.DF: fifo/SAMPLE.DIF is not a regular file\n"},
      {"-o nowhere SAMPLE.DF", 2, "dftodif: nowhere: the output folder does not exist\n"},
      {"-o SAMPLE.DF SAMPLE.DF", 2, "dftodif: SAMPLE.DF: the output folder is not a folder\n"},
      {"--help >/dev/full", 1,
       "dftodif: cannot write to standard output: No space left on device\n"},
      {"-o - SAMPLE.DF >/dev/full", 1,
       "dftodif: SAMPLE.DF: cannot write to standard output: No space left on device\n"},
      {"'a\x1b[2Jb.df'", 1, "dftodif: a\\x1B[2Jb.df: no such file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult result = Run(c.arguments);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, c.err);
  }
  // A C1 control byte in a name is escaped as well.
  WriteFile(dir /
                "c\x9b"
                "1.df",
            "bad");
  // The shell's printf turns octal 233 into the byte 9Bh, so the name reaches the tool as a raw
  // byte. The message shows it twice: in the name as typed and in the name in capitals, where the
  // byte itself stays the same.
  const RunResult c1 = Run("$(printf 'c\\233''1.df')");
  EXPECT_EQ(c1.err, "dftodif: c\\x9B1.df: File C\\x9B1 is not a valid data file\n");
}

TEST_F(BatchTest, PermissionDeniedOnTheDataFile) {
  if (!HaveProgram("strace")) GTEST_SKIP() << "strace is not available here";
  WriteFile(dir / "sample.df", WorkedExampleBytes());
  const std::string sample = (dir / "sample.df").string();
  // Taking away the read permission would not stop a test that runs as root, so strace makes
  // openat fail with EACCES for this one path. The tool is given the same absolute path, so that
  // the filter matches it. Leak detection is off because LeakSanitizer does not work under ptrace,
  // and options already in ASAN_OPTIONS are kept in front.
  const RunResult result = RunShell(dir.Path().string(),
                                    "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 "
                                    "strace -f -o /dev/null -P " +
                                        ShellQuote(sample) + " -e inject=openat:error=EACCES " +
                                        ShellQuote(kDftodif) + " " + ShellQuote(sample));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dftodif: " + sample + ": cannot read the data file: Permission denied\n");
  EXPECT_FALSE(fs::exists(dir / "SAMPLE.DIF"));
}

TEST_F(BatchTest, InfoAsText) {
  WriteFile(dir / "SAMPLE.DF", WorkedExampleBytes());
  const RunResult result = Run("--info SAMPLE.DF");
  EXPECT_EQ(result.status, 0) << result.err;
  // Three columns for two variables: PRESS has a marker column before its values, the one that
  // holds "* => " in the CSV output. Names and subheadings are shown in quotes with their padding
  // to 12 characters.
  EXPECT_EQ(result.out,
            "SAMPLE.DF\n"
            "  format version     2\n"
            "  first data record  7\n"
            "  rows               2\n"
            "  columns            3\n"
            "  variables          2\n"
            "  number  role    name          subheading\n"
            "       1  input   \"DIST        \"  \"FT          \"\n"
            "       2  output  \"PRESS       \"  \"PSI         \"\n");
  EXPECT_EQ(FileNames(dir.Path()), (std::set<std::string>{"SAMPLE.DF"}));
}

TEST_F(BatchTest, InfoAsJsonParses) {
  for (const auto& [name, bytes] : SampleFiles()) WriteFile(dir / name, bytes);
  WriteFile(dir / "TEMP.DF", Cp437Example());
  WriteFile(dir / "bad.df", "nonsense");
  // An independent parser reads the JSON, so a mistake in quoting or commas fails the test. The
  // script takes a single object as well as a list. It stands in single quotes for the shell and
  // must not contain one itself.
  const std::string summary =
      "/usr/bin/python3 -c 'import json,sys\n"
      "d=json.load(sys.stdin)\n"
      "for f in (d if isinstance(d, list) else [d]):\n"
      "  if \"error\" in f: print(f[\"file\"], \"error:\", f[\"error\"]); continue\n"
      "  print(f[\"file\"], f[\"format_version\"], f[\"first_data_record\"], f[\"rows\"], "
      "len(f[\"variables\"]))\n"
      "  for v in f[\"variables\"][:3]: print(\" \", v[\"number\"], v[\"role\"], "
      "repr(v[\"name\"]), "
      "repr(v[\"subheading\"]), v[\"layer_coded\"])'";
  const RunResult one =
      RunShell(dir.Path().string(), ShellQuote(kDftodif) + " --info --json SAMPLE.DF | " + summary);
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out,
            "SAMPLE.DF 2 7 2 2\n"
            "  1 input 'DIST        ' 'FT          ' False\n"
            "  2 output 'PRESS       ' 'PSI         ' False\n");
  const RunResult several =
      RunShell(dir.Path().string(),
               ShellQuote(kDftodif) + " --info --json LAYERS.DF TEMP.DF bad.df | " + summary);
  // This is the exit status of Python, the last command of the pipe, so it is 0 in spite of
  // bad.df. The tool's own status needs the separate run further down.
  EXPECT_EQ(several.status, 0) << several.err;
  EXPECT_EQ(several.out,
            "LAYERS.DF 2 14 12 6\n"
            "  1 input 'DEPTH       ' 'FT          ' False\n"
            "  2 input 'MAT#1       ' 'TOP LAYER   ' True\n"
            "  3 input 'MAT#2       ' 'BASE LAYER  ' True\n"
            "TEMP.DF 2 6 1 2\n"
            "  1 input 'TEMP \xC2\xB0"
            "C     ' '\xC3\x9F"
            "AR         ' False\n"
            "  2 output 'NAME        ' 'X           ' False\n"
            "bad.df error: File BAD is not a valid data file\n");
  // The failure is also reported, and the exit status says so.
  const RunResult status = Run("--info --json LAYERS.DF bad.df");
  EXPECT_EQ(status.status, 1);
  EXPECT_EQ(status.err, "dftodif: bad.df: File BAD is not a valid data file\n");
}

TEST_F(BatchTest, CsvTextsInUtf8OrCodePage437) {
  WriteFile(dir / "TEMP.DF", Cp437Example());
  ASSERT_EQ(Run("--csv TEMP.DF").status, 0);
  // Must be read before the next run, which writes its code page 437 texts to the same TEMP.csv.
  const std::string utf8 = ReadFile(dir / "TEMP.csv");
  EXPECT_NE(utf8.find("TEMP \xC2\xB0"
                      "C     ,"),
            std::string::npos)
      << utf8;
  ASSERT_EQ(Run("--csv --encoding cp437 TEMP.DF").status, 0);
  const std::string cp437 = ReadFile(dir / "TEMP.csv");
  EXPECT_NE(cp437.find("TEMP \xF8"
                       "C     ,"),
            std::string::npos)
      << cp437;
}

// A data file of about 2 MiB: several progress reports while it is read.
std::string LargeExample() {
  DfBuilder builder;
  builder.Input("N", "COUNT").Output("M", "MARK");
  for (int i = 0; i < 200000; ++i) builder.Row({Value(i), Value(i * 0.5, 1 + i % 2)});
  return builder.Bytes();
}

TEST_F(BatchTest, ProgressOnATerminalOnly) {
  if (!HaveProgram("script")) GTEST_SKIP() << "script (util-linux) is not installed";
  WriteFile(dir / "a.df", WorkedExampleBytes());
  WriteFile(dir / "big.df", LargeExample());
  // Standard input arrives slowly, so the batch lasts long enough to show
  // its progress; stderr is the terminal that script(1) provides.
  const auto on_terminal = [&](const std::string& arguments) {
    const std::string command =
        "(cat big.df; sleep 0.6) | " + ShellQuote(kDftodif) + " " + arguments + " > out.dif";
    // The option e of script passes on the exit status of the command, which the check below
    // relies on. The command is quoted once more as a whole, on top of the quotes around the
    // tool's path inside it.
    const RunResult result = RunShell(
        dir.Path().string(), "script -qfec " + ShellQuote(command) + " typescript >/dev/null");
    EXPECT_EQ(result.status, 0) << result.err;
    return ReadFile(dir / "typescript");
  };
  const std::string shown = on_terminal("a.df -");
  EXPECT_NE(shown.find("\rdftodif: 1 of 2 files ("), std::string::npos) << shown;
  EXPECT_NE(shown.find(" MiB/s)"), std::string::npos) << shown;
  // The line is taken away at the end.
  EXPECT_NE(shown.rfind("\r" + std::string(10, ' ')), std::string::npos) << shown;
  EXPECT_EQ(on_terminal("-q a.df -").find("files ("), std::string::npos);
  // A single file shows how much of it is done.
  const std::string single = on_terminal("-");
  EXPECT_NE(single.find("\rdftodif: standard input "), std::string::npos) << single;
  EXPECT_NE(single.find(" MiB ("), std::string::npos) << single;
  const std::string single_csv = on_terminal("--csv -");
  EXPECT_NE(single_csv.find("\rdftodif: standard input "), std::string::npos) << single_csv;
  EXPECT_NE(single_csv.find(" MiB ("), std::string::npos) << single_csv;
  // No terminal: nothing but the output.
  const RunResult piped =
      RunShell(dir.Path().string(),
               "(cat big.df; sleep 0.6) | " + ShellQuote(kDftodif) + " a.df - >/dev/null");
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

TEST(BatchTool, LinksNoScreenCode) {
  // grep -c prints 0 when nothing matches but then exits with 1. The test therefore compares the
  // printed counts and leaves the status alone.
  int status = -1;
  const std::string symbols =
      RunCommand("nm -C " + ShellQuote(kDftodif) +
                     " | grep -c -E 'vaq::(Console|Frame|ScreenModel|TerminalBackend)|curses' ; "
                     "ldd " +
                     ShellQuote(kDftodif) + " | grep -c -E 'ncurses|tinfo|asound'",
                 &status);
  EXPECT_EQ(symbols, "0\n0\n");
}

TEST(BatchMessages, EscapesWhatATerminalWouldObey) {
  // Escapes are made byte by byte, with capital hex digits. A C1 control is escaped even as valid
  // UTF-8 (C2 9B), and so are bytes that form no valid sequence, such as a character cut short or
  // an overlong form. Other valid UTF-8 stays readable.
  const std::pair<std::string, std::string> cases[] = {
      {"plain.df", "plain.df"},
      {"a\x1b[2J", "a\\x1B[2J"},
      {"tab\there", "tab\\x09here"},
      {"del\x7f", "del\\x7F"},
      {"c1 \xc2\x9b"
       "31m",
       "c1 \\xC2\\x9B31m"},
      {"stray \x9b byte", "stray \\x9B byte"},
      {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"cut \xe2\x82", "cut \\xE2\\x82"},
      {"overlong \xc0\xaf", "overlong \\xC0\\xAF"},
      // Bidirectional controls: right-to-left override, its end, an isolate.
      {"evil\xe2\x80\xae"
       "fd.DF",
       "evil\\xE2\\x80\\xAEfd.DF"},
      {"a\xe2\x80\xaa"
       "b\xe2\x80\xac",
       "a\\xE2\\x80\\xAAb\\xE2\\x80\\xAC"},
      {"\xe2\x81\xa6x\xe2\x81\xa9", "\\xE2\\x81\\xA6x\\xE2\\x81\\xA9"},
      // Neighbours that reorder nothing pass: U+2029, U+202F, U+2065, U+206A.
      {"\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa",
       "\xe2\x80\xa9\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(EscapedForTerminal(text), shown) << shown;
  // Only the name before the colon comes from the command line here. Its line break must be
  // escaped, or one message would look like two.
  EXPECT_EQ(BatchMessage("x\n.df", "File X is not a valid data file"),
            "dftodif: x\\x0A.df: File X is not a valid data file");
}

TEST(BatchMessages, JsonStrings) {
  const std::pair<std::string, std::string> cases[] = {
      {"DIST        ", "\"DIST        \""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"nl\n", "\"nl\\u000A\""},
      {"\xc2\xb0"
       "C",
       "\"\xc2\xb0"
       "C\""},
      {"bad \xff", "\"bad \xef\xbf\xbd\""},
  };
  for (const auto& [text, json] : cases) EXPECT_EQ(JsonString(text), json);
  // The length is given because the text ends in a zero byte, which would otherwise be lost. Code
  // page 437 has pictures for control codes, so 01h becomes a smiling face, and 00h becomes a
  // space.
  EXPECT_EQ(Cp437ToUtf8(std::string("\xF8\xE1\x01\0", 4)), "\xc2\xb0\xc3\x9f\xe2\x98\xba ");
}

// A file of 30 rows of three variables, and the same with its first n rows.
std::string Rows30(int n = 30) {
  DfBuilder builder;
  builder.Input("A", "U").Input("B", "V").Output("C", "W");
  for (int r = 0; r < n; ++r) {
    // The values depend on the row number alone, so the first 25 rows of the full file equal those
    // of Rows30(25). The salvage checks below rest on this.
    builder.Row({Value(r + 1.25), Value(r * 2 + 0.75), Value(r + 100.5, r % 2 == 0 ? 1 : 2)});
  }
  return builder.Bytes();
}

TEST_F(BatchTest, DamagedFilesCheckedShownAndSalvaged) {
  const std::string healthy = Rows30();
  // Row 26 (stream index 75) starts in record 13 (the sixth data record,
  // from index 70) at slot 7; cut two bytes into its second slot.
  const std::size_t cut_at = 12 * 64 + 4 * 8 + 2;
  WriteFile(dir / "OK.DF", healthy);
  // 802 bytes remain: 12 whole records make 768, and 34 belong to record 13. There, 8 bytes stand
  // before the 4-byte slots, so row 25 ends at byte 20 + 8 = 28 and the first slot of row 26 at
  // byte 32. The next slot has 2 of its 4 bytes: 25 rows are complete and one is not.
  WriteFile(dir / "CUT.DF", healthy.substr(0, cut_at));
  WriteFile(dir / "MORE.DF", healthy + "garbage");
  WriteFile(dir / "BAD.DF", "nonsense");
  WriteFile(dir / "FIRST25.DF", Rows30(25));

  const RunResult check = Run("--check OK.DF MORE.DF CUT.DF BAD.DF");
  // The findings are the result of --check, so they go to standard output and standard error stays
  // empty. Bytes after the end marker do not count as damage, so MORE.DF is ok.
  EXPECT_EQ(check.status, 1);
  EXPECT_EQ(check.out,
            "OK.DF: ok\nMORE.DF: ok\n"
            "CUT.DF: data-lost: cut short at record 13: 25 complete rows, 1 row incomplete\n"
            "BAD.DF: fatal: record 1 does not start with \"$DF\"\n");
  EXPECT_EQ(check.err, "");
  const RunResult healthy_check = Run("--check OK.DF MORE.DF");
  EXPECT_EQ(healthy_check.status, 0);
  EXPECT_EQ(Run("--check NONE.DF").out, "NONE.DF: cannot be read: no such file\n");

  // --info: the problems after the variables; the JSON has them as objects.
  const RunResult info = Run("--info CUT.DF");
  // A damaged file whose header can be read still has its metadata shown with status 0. In the
  // JSON run below, status 1 comes from BAD.DF.
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("  rows               25\n"), std::string::npos) << info.out;
  EXPECT_TRUE(info.out.ends_with(
      "  problems\n    data-lost: cut short at record 13: 25 complete rows, 1 row incomplete\n"))
      << info.out;
  const RunResult json = Run("--info --json CUT.DF MORE.DF BAD.DF");
  EXPECT_EQ(json.status, 1);
  EXPECT_NE(
      json.out.find("\"problems\": [{\"kind\": \"cut_short\", \"severity\": \"data-lost\", "
                    "\"record\": 13, \"offset\": 802, \"rows\": {\"first\": 1, \"last\": 25}, "
                    "\"complete_rows\": 25, \"incomplete_rows\": 1, \"message\": \"cut short at "
                    "record 13: 25 complete rows, 1 row incomplete\"}]}"),
      std::string::npos)
      << json.out;
  // The healthy file has 7 header records and 90 values, which at 14 a record take 7 more. The end
  // marker is thus in record 14, the extra bytes start at 14 * 64 = 896, and they would be the
  // start of record 15.
  EXPECT_NE(
      json.out.find("\"problems\": [{\"kind\": \"trailing_bytes\", \"severity\": \"info\", "
                    "\"record\": 15, \"offset\": 896, \"message\": \"7 bytes after record 14, "
                    "which holds the end marker\"}]}"),
      std::string::npos)
      << json.out;
  EXPECT_NE(json.out.find("{\"file\": \"BAD.DF\", \"error\": \"File BAD is not a valid data "
                          "file\", \"problems\": [{\"kind\": \"not_data_file\", \"severity\": "
                          "\"fatal\""),
            std::string::npos)
      << json.out;

  // Refused without --salvage, with the way forward; salvaged with it into
  // each format: the 25 complete rows, as the file of those rows gives them.
  const RunResult refused = Run("CUT.DF");
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "dftodif: CUT.DF: File CUT is not a valid data file (cut short at record 13; "
            "--salvage writes the 25 complete rows)\n");
  EXPECT_FALSE(fs::exists(dir / "CUT.DIF"));
  for (const std::string format : {"", "--csv ", "--csv --encoding cp437 "}) {
    SCOPED_TRACE(format);
    // The reference is the tool's own output for a file that has just the 25 rows and a proper end
    // marker, so the salvaged output must be closed in the same way as that of an undamaged file.
    const RunResult expected = Run(format + "-o - FIRST25.DF");
    const RunResult salvaged = Run(format + "--salvage -o - CUT.DF");
    EXPECT_EQ(salvaged.status, 3);
    EXPECT_EQ(salvaged.err,
              "dftodif: CUT.DF: cut short at record 13: 25 complete rows written, 1 row "
              "incomplete\n");
    EXPECT_TRUE(salvaged.out == expected.out);
    // Healthy files: --salvage changes nothing.
    const RunResult plain = Run(format + "-o - MORE.DF");
    const RunResult unchanged = Run(format + "--salvage -o - MORE.DF");
    EXPECT_EQ(unchanged.status, 0);
    EXPECT_EQ(unchanged.err, "");
    EXPECT_TRUE(unchanged.out == plain.out);
  }
  // The salvaged DIF holds the tuples of the rows written: 3 heading
  // tuples, 25 rows and the empty last one before "EOD".
  const RunResult dif = Run("--salvage CUT.DF OK.DF");
  // Status 3 means that rows were written but data was lost. One such file sets it for the batch,
  // although OK.DF is translated in full.
  EXPECT_EQ(dif.status, 3);
  const std::vector<std::string> lines = DifLines(ReadFile(dir / "CUT.DIF"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "BOT"), 3 + 25 + 1);
  EXPECT_EQ(lines.back(), "EOD");
  EXPECT_EQ(ReadFile(dir / "OK.DIF"), Run("-o - OK.DF").out);
  const RunResult xlsx = Run("--xlsx --salvage CUT.DF");
  EXPECT_EQ(xlsx.status, 3);
  EXPECT_TRUE(fs::exists(dir / "CUT.xlsx"));
  // A fatal problem: nothing to salvage, status 1.
  const RunResult bad = Run("--salvage BAD.DF CUT.DF");
  // A file that could not be translated outweighs a salvaged one: the batch ends with 1, not 3.
  // CUT.DF is still written after the failure before it.
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err,
            "dftodif: BAD.DF: File BAD is not a valid data file\n"
            "dftodif: CUT.DF: cut short at record 13: 25 complete rows written, 1 row "
            "incomplete\n");
  // Options that do not go together are an error in the command line, status 2, and not a failure
  // of the data file.
  EXPECT_EQ(Run("--salvage --info CUT.DF").status, 2);
  EXPECT_EQ(Run("--check --json CUT.DF").status, 2);
}

}  // namespace
}  // namespace vaq::testing
