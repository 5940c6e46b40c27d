// Real disk faults during a translation: a full disk while the value cells
// are written, a read-only folder, a failing read or write, and a missing
// device. Each gives its message, keeps the earlier output file as it was,
// leaves no partial file, and the next translation works.
//
// Full and read-only disks are mounted inside a private mount namespace
// (unshare -m); failing system calls are injected with strace. Both need root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/translator/batch/run_support.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/engine_support.h"
#include "tests/translator/engine/samples.h"

namespace vaq::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDftodif = DFTODIF_PATH;
const std::string kEarlier = "an earlier DIF file\r\n\x1a";

// About 500 KiB of data (and more than 1 MiB of DIF text): several blocks
// of reading and writing.
std::string BigDataFile(int slots = 60000) {
  DfBuilder builder;
  builder.Input("N", "COUNT").Output("M", "MARK");
  for (int i = 0; i < slots; ++i) builder.Slot(Value(i % 997, i % 2 == 1 ? 2 : 1));
  return builder.Bytes();
}

class DiskFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "disk-fault tests need root (mounts, strace)";
    fs::create_directories(dir / "out");
    WriteFile(dir / "big.df", BigDataFile());
    WriteFile(dir / "sample.df", WorkedExampleBytes());
    WriteFile(dir / "out/BIG.DIF", kEarlier);
    WriteFile(dir / "out/SAMPLE.DIF", kEarlier);
  }

  // The batch tool with drive letter A; leak checking is off because the
  // sanitizer's leak checker cannot run under strace.
  static std::string Environment() {
    return "VAQ_DRIVE=A ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";
  }
  static std::string Dftodif(const std::string& arguments) {
    return Environment() + ShellQuote(kDftodif) + " " + arguments;
  }
  // dftodif under strace, with the system calls of `injection` failing; the
  // data file is named by its absolute path, which is what -P matches.
  std::string InjectedDftodif(const std::string& filter, const std::string& injection,
                              const std::string& arguments) const {
    return Environment() + "strace -f -o /dev/null " + filter + " -e inject=" + injection + " " +
           ShellQuote(kDftodif) + " " + arguments;
  }
  std::string Absolute(const std::string& file) const { return (dir / file).string(); }

  // After a failure: the earlier files are as they were and nothing else is
  // in the output folder. Then the next translation works.
  void ExpectUntouchedThenRecovers() {
    EXPECT_EQ(ReadFile(dir / "out/BIG.DIF"), kEarlier);
    EXPECT_EQ(ReadFile(dir / "out/SAMPLE.DIF"), kEarlier);
    EXPECT_EQ(Names(dir / "out"), (std::set<std::string>{"BIG.DIF", "SAMPLE.DIF"}));
    const RunResult next = RunShell(dir.Path().string(), Dftodif("-o out sample.df"));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(ReadFile(dir / "out/SAMPLE.DIF"), DifBytes(WorkedExampleOutput()));
  }

  static std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  TempDir dir;
};

TEST_F(DiskFaultTest, DiskFullWhileWritingValueCells) {
  VAQ_SKIP_IF_MISSING(MissingNamespaces());
  fs::create_directories(dir / "keep");
  fs::copy(dir / "out/BIG.DIF", dir / "keep/BIG.DIF");
  // big.df is split across threads, in each output format.
  for (const std::string format : {"", "--csv ", "--csv --encoding cp437 "}) {
    SCOPED_TRACE(format);
    // In a 64 KiB tmpfs holding the earlier files: the headings fit, the values do not.
    const std::string script =
        "mount -t tmpfs -o size=64k tmpfs out && cp -p keep/* out/ && " +
        Dftodif(format + "-o out big.df") +
        " 2>err1; echo $? >status1; ls -A out >listing; cat out/BIG.DIF >big_after; " +
        Dftodif("-o out sample.df") + " 2>err2; echo $? >status2; cat out/SAMPLE.DIF >sample_after";
    const RunResult result =
        RunShell(dir.Path().string(),
                 "unshare -m sh -c " +
                     ShellQuote("cd " + ShellQuote(dir.Path().string()) + " && " + script));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadFile(dir / "status1"), "1\n");
    EXPECT_EQ(ReadFile(dir / "err1"), "dftodif: big.df: cannot write out/BIG." +
                                          std::string(format.empty() ? "DIF" : "csv") +
                                          ": No space left on device\n");
    EXPECT_EQ(ReadFile(dir / "listing"), "BIG.DIF\n");
    EXPECT_EQ(ReadFile(dir / "big_after"), kEarlier);
    EXPECT_EQ(ReadFile(dir / "status2"), "0\n") << ReadFile(dir / "err2");
    EXPECT_EQ(ReadFile(dir / "sample_after"), DifBytes(WorkedExampleOutput()));
  }
}

// Endless standard input that starts as a data file fills at most $TMPDIR
// (here a 1 MiB tmpfs), says so, and leaves nothing there.
TEST_F(DiskFaultTest, EndlessStandardInputIsBoundedByTmpdir) {
  VAQ_SKIP_IF_MISSING(MissingNamespaces());
  fs::create_directories(dir / "tmp");
  const std::string script =
      "mount -t tmpfs -o size=1m tmpfs tmp && cat sample.df /dev/zero | "
      "TMPDIR=tmp timeout 60 env " +
      Dftodif("-") + " >out1 2>err1; echo $? >status1; ls -A tmp >listing";
  const RunResult result = RunShell(
      dir.Path().string(),
      "unshare -m sh -c " + ShellQuote("cd " + ShellQuote(dir.Path().string()) + " && " + script));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "status1"), "1\n");
  EXPECT_EQ(ReadFile(dir / "err1"),
            "dftodif: standard input: cannot keep a copy of standard input: No space left on "
            "device\n");
  EXPECT_EQ(ReadFile(dir / "out1"), "");
  EXPECT_EQ(ReadFile(dir / "listing"), "");
}

// A folder and an earlier output the user may not write (as nobody; root
// writes everywhere): the permission refusal in the system's words, on
// creating and on replacing.
TEST_F(DiskFaultTest, PermissionRefusedByTheOutputFolder) {
  if (!HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(dir / "sample.df", fs::perms::owner_all | fs::perms::others_read);
  const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups env " +
                                Environment() + ShellQuote(kDftodif) + " ";
  const RunResult replace = RunShell(dir.Path().string(), as_nobody + "-o out sample.df");
  EXPECT_EQ(replace.status, 1);
  EXPECT_EQ(replace.err, "dftodif: sample.df: cannot replace out/SAMPLE.DIF: Permission denied\n");
  const RunResult create = RunShell(dir.Path().string(), as_nobody + "--csv -o out sample.df");
  EXPECT_EQ(create.status, 1);
  EXPECT_EQ(create.err, "dftodif: sample.df: cannot create out/SAMPLE.csv: Permission denied\n");
  ExpectUntouchedThenRecovers();
}

TEST_F(DiskFaultTest, ReadOnlyFolder) {
  VAQ_SKIP_IF_MISSING(MissingNamespaces());
  const std::string script = "mount --bind out out && mount -o remount,bind,ro out && " +
                             Dftodif("-o out sample.df") + " 2>err1; echo $? >status1";
  const RunResult result = RunShell(
      dir.Path().string(),
      "unshare -m sh -c " + ShellQuote("cd " + ShellQuote(dir.Path().string()) + " && " + script));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "status1"), "1\n");
  EXPECT_EQ(ReadFile(dir / "err1"),
            "dftodif: sample.df: cannot replace out/SAMPLE.DIF: Read-only file system\n");
  ExpectUntouchedThenRecovers();
}

TEST_F(DiskFaultTest, FailingRead) {
  VAQ_SKIP_IF_MISSING(MissingStrace());
  // The first block of the data file reads; a later one fails. The file is
  // larger than one read of the record source.
  WriteFile(dir / "big.df", BigDataFile(400000));
  const std::string big = Absolute("big.df");
  for (const std::string format : {"", "--csv "}) {
    SCOPED_TRACE(format);
    WriteFile(dir / "out/SAMPLE.DIF", kEarlier);  // the run before wrote it
    const RunResult result =
        RunShell(dir.Path().string(),
                 InjectedDftodif("-P " + ShellQuote(big), "pread64,read:error=EIO:when=2+",
                                 format + "-o out " + ShellQuote(big)));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dftodif: " + big + ": cannot read the data file: Input/output error\n");
    ExpectUntouchedThenRecovers();
  }
}

// The number of the write call (counting every write of the process) that
// is the second write to the staged output file, from a trace of a run.
int SecondOutputWrite(const std::string& trace) {
  std::istringstream lines(trace);
  std::string line;
  std::string output_fd;
  int writes = 0;
  int output_writes = 0;
  while (std::getline(lines, line)) {
    if (line.find("openat(") != std::string::npos && line.find(".BIG.DIF.") != std::string::npos) {
      output_fd = line.substr(line.rfind("= ") + 2);
    } else if (line.find(" write(") != std::string::npos) {
      ++writes;
      if (!output_fd.empty() && line.find(" write(" + output_fd + ",") != std::string::npos &&
          ++output_writes == 2) {
        return writes;
      }
    }
  }
  return 0;
}

TEST_F(DiskFaultTest, FailingWrite) {
  VAQ_SKIP_IF_MISSING(MissingStrace());
  // A first run finds which write call of the process is the second block
  // of output (the runtime may make writes of its own before it); the second
  // run fails that one with EIO. strace counts the calls of each thread
  // apart, so the translation runs on one thread (-j 1); a full disk fails
  // the writes of a translation split across threads.
  fs::create_directories(dir / "probe");
  const RunResult probe =
      RunShell(dir.Path().string(), Environment() + "strace -f -o trace -e trace=openat,write " +
                                        ShellQuote(kDftodif) + " -j 1 -o probe big.df");
  ASSERT_EQ(probe.status, 0) << probe.err;
  const int call = SecondOutputWrite(ReadFile(dir / "trace"));
  ASSERT_GT(call, 0) << ReadFile(dir / "trace");
  const RunResult result = RunShell(
      dir.Path().string(),
      InjectedDftodif("", "write:error=EIO:when=" + std::to_string(call), "-j 1 -o out big.df"));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dftodif: big.df: cannot write out/BIG.DIF: Input/output error\n");
  ExpectUntouchedThenRecovers();
}

// The system refuses new threads (from the second on, or every one): the
// batch and the translations split across threads go on with the threads
// that started, down to the calling one alone, and write the same bytes.
// (long.df makes more than 8 MiB of output: its writing to the disk is
// started while it is written.)
TEST_F(DiskFaultTest, FailingThreadCreationOnlySlowsTheBatch) {
  VAQ_SKIP_IF_MISSING(MissingStrace());
  WriteFile(dir / "long.df", BigDataFile(700000));
  fs::create_directories(dir / "reference");
  for (const std::string format : {"", "--csv "}) {
    SCOPED_TRACE(format);
    const std::string extension = format.empty() ? ".DIF" : ".csv";
    const RunResult reference = RunShell(
        dir.Path().string(), Dftodif(format + "-q -j 1 -o reference big.df sample.df long.df"));
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const std::string when : {"2+", "1+"}) {
      for (const std::string inputs : {"big.df", "big.df sample.df", "long.df"}) {
        SCOPED_TRACE(when + " " + inputs);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        const RunResult result = RunShell(
            dir.Path().string(), InjectedDftodif("", "clone3,clone:error=EAGAIN:when=" + when,
                                                 format + "-q -j 4 -o out " + inputs));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        std::set<std::string> expected;
        if (inputs.starts_with("big.df")) expected.insert("BIG" + extension);
        if (inputs.ends_with("sample.df")) expected.insert("SAMPLE" + extension);
        if (inputs == "long.df") expected.insert("LONG" + extension);
        EXPECT_EQ(Names(dir / "out"), expected);
        for (const std::string& name : expected) {
          EXPECT_EQ(ReadFile(dir / "out" / name), ReadFile(dir / "reference" / name)) << name;
        }
      }
    }
  }
}

TEST_F(DiskFaultTest, MissingDevice) {
  VAQ_SKIP_IF_MISSING(MissingStrace());
  const std::string sample = Absolute("sample.df");
  const RunResult result = RunShell(
      dir.Path().string(), InjectedDftodif("-P " + ShellQuote(sample), "openat:error=ENOMEDIUM",
                                           "-o out " + ShellQuote(sample)));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "dftodif: " + sample + ": cannot read the data file: No medium found\n");
  ExpectUntouchedThenRecovers();
}

}  // namespace
}  // namespace vaq::testing
