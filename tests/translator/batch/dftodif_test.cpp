// The batch tool: its options, output names, messages and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/translator/batch/run_support.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/engine_support.h"
#include "tests/translator/engine/samples.h"
#include "translator/batch/batch_names.h"
#include "translator/names/normalise_name.h"

namespace vaq::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDftodif = DFTODIF_PATH;

class DftodifTest : public ::testing::Test {
 protected:
  // The arguments go to the shell as they stand, so a test has to quote a name that holds spaces
  // itself; just the path of the tool is quoted here. The drive letter is fixed by VAQ_DRIVE so
  // that the caller's environment cannot change the output.
  RunResult Run(const std::string& arguments) {
    return RunShell(dir.Path().string(), "VAQ_DRIVE=A " + ShellQuote(kDftodif) + " " + arguments);
  }
  TempDir dir;
};

// The input sits in a subfolder, so the output must follow the input's folder and not the working
// one: the top level still holds nothing but data. The lower-case sample.df gives the upper-case
// SAMPLE.DIF.
TEST_F(DftodifTest, TranslatesBesideTheInputByteForByte) {
  fs::create_directories(dir / "data");
  WriteFile(dir / "data/sample.df", WorkedExampleBytes());
  const RunResult result = Run("data/sample.df");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(ReadFile(dir / "data/SAMPLE.DIF"), DifBytes(WorkedExampleOutput()));
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"data"}));
}

TEST_F(DftodifTest, WritesIntoTheOutputFolder) {
  fs::create_directories(dir / "out");
  // The output name comes from the part before the first point, not the last: "My Long data
  // file.v2.DF" is cut to "My Long data file", then loses its spaces and is upper-cased to
  // MYLONGDATAFILE.
  WriteFile(dir / "My Long data file.v2.DF", WorkedExampleBytes());
  const RunResult result = Run("-o out 'My Long data file.v2.DF'");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "out/MYLONGDATAFILE.DIF"), DifBytes(WorkedExampleOutput()));
}

TEST_F(DftodifTest, CsvOption) {
  WriteFile(dir / "SAMPLE.DF", WorkedExampleBytes());
  const RunResult result = Run("--csv SAMPLE.DF");
  EXPECT_EQ(result.status, 0) << result.err;
  // With no --header option there are three heading rows, their texts padded to 12 characters,
  // while the values are not padded. The middle column carries the marker of the output beside it
  // and is empty for a row without one.
  EXPECT_EQ(ReadFile(dir / "SAMPLE.csv"),
            "INPUT       ,            ,OUTPUT      \r\n"
            "DIST        ,            ,PRESS       \r\n"
            "FT          ,            ,PSI         \r\n"
            "100,,12.5\r\n"
            "200,* => ,3.25\r\n");
  // --csv takes the place of the DIF output; it does not add to it.
  EXPECT_FALSE(fs::exists(dir / "SAMPLE.DIF"));
  // Both spellings of an option with a value must work. Each run replaces the SAMPLE.csv of the
  // run before.
  for (const char* header : {"--header single", "--header=single"}) {
    ASSERT_EQ(Run(std::string("--csv ") + header + " SAMPLE.DF").status, 0);
    EXPECT_EQ(ReadFile(dir / "SAMPLE.csv"),
              "DIST,PRESS_marker,PRESS\r\n"
              "100,,12.5\r\n"
              "200,* => ,3.25\r\n");
  }
  ASSERT_EQ(Run("--csv --header three SAMPLE.DF").status, 0);
  // Thirteen characters are the first padded heading and its comma, enough to tell the forms
  // apart: the single heading row would start with "DIST,PRESS".
  EXPECT_EQ(ReadFile(dir / "SAMPLE.csv").substr(0, 13), "INPUT       ,");
  ASSERT_EQ(Run("--csv --encoding=cp437 --header=three SAMPLE.DF").status, 0);
  EXPECT_EQ(ReadFile(dir / "SAMPLE.csv").substr(0, 13), "INPUT       ,");
}

// One bad input must not stop the batch. The good file stands between failing ones and is still
// translated, the messages follow the order of the arguments, and the status is 1 if some file
// failed. Each message starts with the name as typed (bad.df), while the translator's own text
// uses the normalised name (BAD).
TEST_F(DftodifTest, EachFailureIsReportedAfterTheFileName) {
  WriteFile(dir / "good.df", WorkedExampleBytes());
  WriteFile(dir / "bad.df", "not a data file");
  WriteFile(dir / "new.df", DfBuilder(WorkedExample()).Format(3).Bytes());
  WriteFile(dir / "BAD.DIF", "earlier");
  const RunResult result = Run("bad.df good.df missing.df new.df");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err,
            "dftodif: bad.df: File BAD is not a valid data file\n"
            "dftodif: missing.df: no such file\n"
            "dftodif: new.df: This version of VAQ-DIF does not recognize the data file format of "
            "NEW\n");
  EXPECT_EQ(ReadFile(dir / "GOOD.DIF"), DifBytes(WorkedExampleOutput()));
  // A failed translation leaves an earlier output of the same name untouched.
  EXPECT_EQ(ReadFile(dir / "BAD.DIF"), "earlier");
  // The full listing also shows that neither NEW.DIF nor a partial file is left behind.
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"good.df", "bad.df", "new.df", "BAD.DIF", "GOOD.DIF"}));
}

// A.DF exists and is valid, so each refusal comes from the command line alone. Status 2 keeps
// usage errors apart from the 1 of a failed file. Among the cases are options without their value,
// unknown values, formats that exclude each other, options that need another one, two inputs for
// one standard output, and standard input named twice.
TEST_F(DftodifTest, UsageErrors) {
  WriteFile(dir / "A.DF", WorkedExampleBytes());
  for (const char* arguments : {"",
                                "--bogus A.DF",
                                "-o",
                                "--csv",
                                "-o - A.DF A.DF",
                                "--csv --xlsx A.DF",
                                "- -",
                                "-j 0 A.DF",
                                "-j x A.DF",
                                "--encoding latin1 --csv A.DF",
                                "--encoding cp437 A.DF",
                                "--json A.DF",
                                "--info -o out A.DF",
                                "--header single A.DF",
                                "--csv --header two A.DF",
                                "--csv --header",
                                "--xlsx --header=three A.DF",
                                "--csv --encoding",
                                "--csv --encoding=latin1 A.DF",
                                "--csv --header= A.DF"}) {
    SCOPED_TRACE(arguments);
    const RunResult result = Run(arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("usage: dftodif"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(fs::exists(dir / "A.DIF"));
}

TEST_F(DftodifTest, HelpAndVersion) {
  const RunResult help = Run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: dftodif [-o DIR|-] [--csv [--encoding utf-8|cp437] [--header "
                          "three|single] | --xlsx]"),
            std::string::npos);
  EXPECT_NE(help.out.find("dftodif --info [--json] FILE.DF..."), std::string::npos);
  const RunResult version = Run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("dftodif (vaqdif) ") + VAQ_VERSION + "\n");
  // Every option the command line takes is in the help, in each spelling, and
  // in the man page.
  const char* const options[] = {"-o DIR",     "-o -",      "--csv",          "--encoding",
                                 "--header",   "--xlsx",    "--salvage",      "--info",
                                 "--json",     "--check",   "-j N, --jobs N", "-q, --quiet",
                                 "-h, --help", "--version", "-f, --force"};
  for (const char* option : options) {
    // The two spaces in front pick out the entry in the option list; in the usage line an option
    // follows a bracket or a single space.
    EXPECT_NE(help.out.find(std::string("  ") + option), std::string::npos) << option;
  }
  // The page is checked only where man is installed. The wide MANWIDTH keeps entries from
  // wrapping, and col -b removes the overstriking that would split the option names.
  if (HaveProgram("man")) {
    const RunResult page = RunShell(
        dir.Path().string(), "MANWIDTH=120 man -l " +
                                 ShellQuote(std::string(VAQ_SOURCE_DIR) + "/docs/man/dftodif.1") +
                                 " 2>/dev/null | col -b");
    for (const char* option : options) {
      EXPECT_NE(page.out.find(std::string("       ") + option), std::string::npos) << option;
    }
  }
}

// X.DIF as input gives X.DIF as output, the very same file. The tool must refuse with status 1 and
// leave the input byte for byte as it was.
TEST_F(DftodifTest, RefusesToReplaceItsInput) {
  WriteFile(dir / "X.DIF", WorkedExampleBytes());
  const RunResult result = Run("X.DIF");
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(result.err.find("would replace the data file"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFile(dir / "X.DIF"), WorkedExampleBytes());
}

// The README's first dftodif example, run as written in a copy of the
// source tree's examples/ (and nothing else): it writes what it says.
TEST_F(DftodifTest, TheReadmesFirstExampleIsTrueAsWritten) {
  std::ifstream readme(fs::path(VAQ_SOURCE_DIR) / "README.md");
  std::string line;
  std::string example;
  while (example.empty() && std::getline(readme, line)) {
    if (line.rfind("$ ", 0) == 0 && line.find("dftodif") != std::string::npos) example = line;
  }
  ASSERT_FALSE(example.empty());
  // Drops the "$ " prompt and a trailing shell comment: in "$ dftodif x # y" the # is at 12, so 10
  // characters from 2 on give "dftodif x ". Without a # the count is huge and substr stops at the
  // end of the line.
  const std::string command = example.substr(2, example.find('#') - 2);
  fs::copy(fs::path(VAQ_SOURCE_DIR) / "examples", dir / "examples");
  const std::string bin = fs::path(kDftodif).parent_path().string();
  // The folder of the built tool goes first in PATH, so the bare dftodif of the README runs this
  // build and not an installed one.
  const RunResult result =
      RunShell(dir.Path().string(), "PATH=" + ShellQuote(bin) + ":$PATH; " + command);
  EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
  for (const char* name : {"LAYERS.DIF", "OLDLAYER.DIF", "SAMPLE.DIF", "WIDE150.DIF"}) {
    EXPECT_TRUE(fs::exists(dir / "out" / name)) << name << " after " << command;
  }
}

TEST_F(DftodifTest, ConvertsTheSampleFiles) {
  fs::create_directories(dir / "out");
  std::string arguments = "-o out";
  for (const auto& entry : fs::directory_iterator(fs::path(VAQ_SOURCE_DIR) / "examples")) {
    if (entry.path().extension() == ".DF") arguments += " " + ShellQuote(entry.path().string());
  }
  const RunResult result = Run(arguments);
  EXPECT_EQ(result.status, 0) << result.err;
  for (const auto& [name, bytes] : SampleFiles()) {
    const std::string dif = name.substr(0, name.find('.')) + ".DIF";
    const std::string output = ReadFile(dir / "out" / dif);
    // Needed beside the size check below, which an empty file would pass, since 0 is a multiple of
    // 128 too.
    EXPECT_FALSE(output.empty()) << dif;
    EXPECT_EQ(output.size() % 128, 0u) << dif;
  }
}

// A leading point leaves an empty base, a long name is not shortened, and bytes above 0x7F stay as
// they are: in "\xe9t\xe9" only the t changes.
TEST(BatchBaseName, UpToTheFirstPointNormalised) {
  const struct {
    const char* file;
    const char* base;
  } cases[] = {
      {"sample.df", "SAMPLE"},  {"data.2024.df", "DATA"},
      {"My File.DF", "MYFILE"}, {"averyverylongname.df", "AVERYVERYLONGNAME"},
      {"x\tz.df", "XZ"},        {".hidden.df", ""},
      {"noext", "NOEXT"},       {"\xe9t\xe9.df", "\xe9T\xe9"},
  };
  for (const auto& c : cases) EXPECT_EQ(BatchBaseName(c.file), c.base) << c.file;
}

// None of these names holds a point, so the cut at ".df" leaves the whole name and both functions
// get the same text.
TEST(BatchBaseName, NormalisesAsTheTranslatorDoes) {
  for (const char* name : {"ab      ", "a b\x01z", "Mixed_Case-9", "\x7f{|}~\x80\xff", " \t"}) {
    EXPECT_EQ(BatchBaseName(std::string(name) + ".df"), NormaliseName(name)) << name;
  }
}

}  // namespace
}  // namespace vaq::testing
