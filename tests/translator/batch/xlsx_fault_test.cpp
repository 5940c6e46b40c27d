// Disk faults while a workbook is written, as for DIF: a full disk at many
// sizes around the workbook's, failing writes, patches, fsync and rename
// (strace), a batch of 1000 workbooks on a disk that fills half-way, and a
// temporary that is never opened again by name. Each failure gives its
// message and exit status 1, keeps the earlier workbook as it was and leaves
// nothing behind; a workbook that is kept is whole (the same bytes as on a
// roomy disk). Mounts are made inside a private mount namespace (unshare -m);
// both kinds of test need root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/translator/batch/run_support.h"
#include "tests/translator/engine/df_builder.h"
#include "tests/translator/engine/samples.h"

namespace vaq::testing {
namespace {

namespace fs = std::filesystem;

const std::string kDftodif = DFTODIF_PATH;
const std::string kEarlier = "an earlier workbook";
// Messages built from the system's texts for ENOSPC and EIO, with the output path as the runs name
// it after -o; ExpectRefused puts the program and the data file in front and adds the newline.
const std::string kFull = "cannot write out/BIG.xlsx: No space left on device";
const std::string kBad = "cannot write out/BIG.xlsx: Input/output error";

// About 1 MiB of workbook: several writes of the staged output.
std::string BigDataFile() {
  DfBuilder builder;
  builder.Input("N", "COUNT").Output("M", "MARK").Input("L", "LAYER", -1);
  for (int i = 0; i < 200000; ++i) {
    builder.Slot(Value(i * 0.37));
    builder.Slot(i % 5 == 0 ? NoValue(3) : Value(i % 997 - 400.25, 1 + i % 2));
    builder.Slot(Value(i % 8));
  }
  return builder.Bytes();
}

// Each test starts with its own folder: big.df as input, an earlier workbook in out, a copy of it
// in keep, and in ref the workbook of an undisturbed run, whose bytes reference_ holds for
// comparison.
class XlsxFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip or a failed assertion in SetUp also keeps the test's body from running, so the bodies
    // can count on root and on a filled reference_.
    if (::geteuid() != 0) GTEST_SKIP() << "disk-fault tests need root (mounts, strace)";
    fs::create_directories(dir / "out");
    fs::create_directories(dir / "ref");
    fs::create_directories(dir / "keep");
    WriteFile(dir / "big.df", BigDataFile());
    // The copy in keep is needed because a tmpfs mounted over out hides the workbook written
    // there; the script copies it into each new mount.
    WriteFile(dir / "keep/BIG.xlsx", kEarlier);
    WriteFile(dir / "out/BIG.xlsx", kEarlier);
    const RunResult reference = RunShell(dir.Path().string(), Dftodif("--xlsx -o ref big.df"));
    ASSERT_EQ(reference.status, 0) << reference.err;
    reference_ = ReadFile(dir / "ref/BIG.xlsx");
  }
  // The same bytes on every run: a fixed time in the workbooks.
  static std::string Environment() {
    // These assignments stand in front of a command, hence the blank at the end. The shell appends
    // to an ASAN_OPTIONS that is already set: a=1 becomes a=1:detect_leaks=0, and unset gives just
    // detect_leaks=0. Leak detection does not work under strace.
    return "VAQ_DRIVE=A SOURCE_DATE_EPOCH=1700000000 "
           "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 ";
  }
  static std::string Dftodif(const std::string& arguments) {
    return Environment() + ShellQuote(kDftodif) + " " + arguments;
  }
  RunResult InNamespace(const std::string& script) {
    // The script is quoted as one word for the inner sh. Its mounts end with the namespace, even
    // after a script that stops early, while result files written to the test folder stay readable
    // afterwards.
    return RunShell(dir.Path().string(),
                    "unshare -m sh -c " +
                        ShellQuote("cd " + ShellQuote(dir.Path().string()) + " && " + script));
  }
  static std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    // The iterator also gives names with a leading dot, so a leftover .BIG.xlsx.* temporary shows
    // up in the set.
    for (const auto& entry : fs::directory_iterator(folder)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // After a failed run: the message, the earlier workbook, nothing else.
  void ExpectRefused(const RunResult& result, const std::string& reason) {
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "dftodif: big.df: " + reason + "\n");
    EXPECT_EQ(ReadFile(dir / "out/BIG.xlsx"), kEarlier);
    EXPECT_EQ(Names(dir / "out"), std::set<std::string>{"BIG.xlsx"});
  }

  TempDir dir;
  std::string reference_;
};

TEST_F(XlsxFaultTest, FullDiskAtManySizesAroundTheWorkbook) {
  VAQ_SKIP_IF_MISSING(MissingNamespaces());
  const long kib = static_cast<long>(reference_.size() / 1024);
  std::vector<long> sizes;
  // The first seven sizes are eighths of the workbook, the rest lie close around it: for 1000 KiB,
  // 125 to 875, then 984 to 1064.
  for (long k = 1; k < 8; ++k) sizes.push_back(kib * k / 8);
  for (long extra : {-16, -8, -4, 0, 4, 8, 12, 16, 64}) sizes.push_back(kib + extra);
  std::string script;
  int run = 0;
  for (const std::string jobs : {"1", "4"}) {
    for (const long size : sizes) {
      const std::string n = std::to_string(run++);
      // One script holds all runs. Each mounts a fresh tmpfs, puts the earlier workbook in it and
      // copies status, listing and book out before the unmount discards the disk. $? is that of
      // the first command in the && chain that failed, so a mount that fails shows in the status
      // file.
      script +=
          "mount -t tmpfs -o size=" + std::to_string(size) + "k tmpfs out && cp keep/* out/ && " +
          Dftodif("-j " + jobs + " --xlsx -o out big.df") + " 2>err" + n + "; echo $? >status" + n +
          "; ls -A out >listing" + n + "; cat out/BIG.xlsx >book" + n + "; umount out; ";
    }
  }
  // The closing true makes the script end with 0 whatever the runs did; the results are judged
  // from the files below.
  const RunResult result = InNamespace(script + "true");
  ASSERT_EQ(result.status, 0) << result.err;
  int failed = 0;
  int written = 0;
  for (int n = 0; n < run; ++n) {
    // The sizes are the inner loop, so the remainder finds the size again: with 16 sizes, run 20
    // is the second thread count with sizes[4].
    SCOPED_TRACE("tmpfs of " + std::to_string(sizes[static_cast<std::size_t>(n) % sizes.size()]) +
                 " KiB, run " + std::to_string(n));
    const std::string status = ReadFile(dir / ("status" + std::to_string(n)));
    const std::string book = ReadFile(dir / ("book" + std::to_string(n)));
    EXPECT_EQ(ReadFile(dir / ("listing" + std::to_string(n))), "BIG.xlsx\n");
    if (status == "0\n") {
      ++written;
      // The same bytes for any number of threads.
      EXPECT_TRUE(book == reference_) << "exit 0 with a workbook of " << book.size() << " bytes";
    } else {
      ++failed;
      EXPECT_EQ(status, "1\n");
      EXPECT_EQ(ReadFile(dir / ("err" + std::to_string(n))), "dftodif: big.df: " + kFull + "\n");
      EXPECT_EQ(book, kEarlier);
    }
  }
  // Without at least one run of each kind the sizes missed the edge they are meant to straddle,
  // and half of the checks above never ran.
  EXPECT_GT(failed, 0);
  EXPECT_GT(written, 0);
}

// The write and pwrite64 calls to the staged workbook, numbered among all
// calls of their kind in the process (the run is on one thread).
struct OutputCalls {
  std::vector<int> writes;
  std::vector<int> patches;
};
// Counts write and pwrite64 calls from the start of the trace, those to other descriptors too,
// since strace's when= counts all calls of that name; the numbers of the calls on the workbook's
// descriptor are kept.
OutputCalls FindOutputCalls(const std::string& trace) {
  std::istringstream lines(trace);
  std::string line;
  std::string fd;
  OutputCalls calls;
  int writes = 0;
  int patches = 0;
  while (std::getline(lines, line)) {
    if (line.find("openat(") != std::string::npos && line.find(".BIG.xlsx.") != std::string::npos) {
      // A line ending in "= 5" gives the descriptor "5". The comma in the searches below keeps 5
      // from matching 52.
      fd = line.substr(line.rfind("= ") + 2);
    } else if (line.find(" write(") != std::string::npos) {
      ++writes;
      if (!fd.empty() && line.find(" write(" + fd + ",") != std::string::npos) {
        calls.writes.push_back(writes);
      }
    } else if (line.find(" pwrite64(") != std::string::npos) {
      ++patches;
      if (!fd.empty() && line.find(" pwrite64(" + fd + ",") != std::string::npos) {
        calls.patches.push_back(patches);
      }
    }
  }
  return calls;
}

TEST_F(XlsxFaultTest, FailingWritesPatchesSyncAndRename) {
  VAQ_SKIP_IF_MISSING(MissingStrace());
  fs::create_directories(dir / "probe");
  // The probe writes to its own folder, so out keeps the earlier workbook, and uses -j 1 like the
  // fault runs, so that its call numbers hold for them.
  const RunResult probe = RunShell(
      dir.Path().string(), Environment() + "strace -f -o trace -e trace=openat,write,pwrite64 " +
                               ShellQuote(kDftodif) + " -j 1 --xlsx -o probe big.df");
  ASSERT_EQ(probe.status, 0) << probe.err;
  const OutputCalls calls = FindOutputCalls(ReadFile(dir / "trace"));
  ASSERT_GE(calls.writes.size(), 3u) << ReadFile(dir / "trace");
  ASSERT_GE(calls.patches.size(), 1u);
  struct Fault {
    std::string injection;
    std::string reason;
  };
  std::vector<Fault> faults;
  for (const int call :
       {calls.writes.front(), calls.writes[calls.writes.size() / 2], calls.writes.back()}) {
    // For the twelfth write this reads write:error=ENOSPC:when=12: that one call fails and the
    // others go through.
    faults.push_back({"write:error=ENOSPC:when=" + std::to_string(call), kFull});
    faults.push_back({"write:error=EIO:when=" + std::to_string(call), kBad});
  }
  faults.push_back({"pwrite64:error=EIO:when=" + std::to_string(calls.patches.front()), kBad});
  faults.push_back({"pwrite64:error=ENOSPC:when=" + std::to_string(calls.patches.back()), kFull});
  faults.push_back({"fsync:error=EIO:when=1", kBad});
  faults.push_back({"renameat:error=EIO", kBad});
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.injection);
    const RunResult result = RunShell(
        dir.Path().string(), Environment() + "strace -f -o /dev/null -e inject=" + fault.injection +
                                 " " + ShellQuote(kDftodif) + " -j 1 --xlsx -o out big.df");
    // A refused run leaves out as it found it, which is why the faults can share the folder
    // without setting it up again.
    ExpectRefused(result, fault.reason);
  }
  const RunResult next = RunShell(dir.Path().string(), Dftodif("--xlsx -o out big.df"));
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(ReadFile(dir / "out/BIG.xlsx"), reference_);
}

TEST_F(XlsxFaultTest, ABatchOnADiskThatFillsHalfWay) {
  VAQ_SKIP_IF_MISSING(MissingNamespaces());
  fs::create_directories(dir / "many");
  const std::string small = [] {
    DfBuilder builder;
    builder.Input("N", "COUNT").Output("M", "MARK");
    for (int i = 0; i < 3000; ++i) {
      builder.Slot(Value(i * 0.5));
      builder.Slot(Value(i % 97, 1 + i % 2));
    }
    return builder.Bytes();
  }();
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d", i);
    names.push_back(name);
    WriteFile(dir / "many" / (names.back() + ".DF"), small);
  }
  fs::create_directories(dir / "manyref");
  const RunResult reference =
      RunShell(dir.Path().string(), Dftodif("-q -j 8 --xlsx -o manyref many/*.DF"));
  ASSERT_EQ(reference.status, 0) << reference.err;
  std::uintmax_t total = 0;
  for (const std::string& name : names) total += fs::file_size(dir / "manyref" / (name + ".xlsx"));
  // Half the bytes in whole KiB: a total of 10000000 gives 4882k.
  const std::string size = std::to_string(total / 2 / 1024) + "k";
  // The books are copied to kept because the unmount discards the tmpfs. The copy's * passes over
  // dot names, ls -A does not, so the listing is what reveals leftovers. The last command is
  // umount, so status 0 means that it succeeded.
  const RunResult result = InNamespace(
      "mkdir -p half && mount -t tmpfs -o size=" + size + " tmpfs half && " +
      Dftodif("-q -j 8 --xlsx -o half many/*.DF") +
      " 2>batch_err; echo $? >batch_status; mkdir -p kept && cp half/* kept/ 2>/dev/null; "
      "ls -A half >batch_listing; umount half");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadFile(dir / "batch_status"), "1\n");
  const std::string err = ReadFile(dir / "batch_err");
  const std::string listing = ReadFile(dir / "batch_listing");
  int kept = 0;
  int refused = 0;
  for (const std::string& name : names) {
    const bool there = fs::exists(dir / "kept" / (name + ".xlsx"));
    const bool told = err.find("dftodif: many/" + name + ".DF: cannot write half/" + name +
                               ".xlsx: No space left on device\n") != std::string::npos;
    // Exactly one must hold: a book without a message, or a message without a book. Both or
    // neither fails.
    EXPECT_NE(there, told) << name;
    if (there) {
      ++kept;
      EXPECT_TRUE(ReadFile(dir / "kept" / (name + ".xlsx")) ==
                  ReadFile(dir / "manyref" / (name + ".xlsx")))
          << name << " is damaged";
    } else {
      ++refused;
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(refused, 0);
  // Workbooks only: no temporary left behind.
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    EXPECT_TRUE(line.starts_with("F") && line.ends_with(".xlsx")) << "left behind: " << line;
  }
}

TEST_F(XlsxFaultTest, TheTemporaryIsOpenedOnceAndNeverAgainByName) {
  VAQ_SKIP_IF_MISSING(MissingStrace());
  // A symbolic link that another user plants at the temporary's name once it
  // exists must not receive the workbook: the writer keeps to its descriptor
  // and never opens the name again, for a file and for standard output.
  for (const std::string target : {"-o out big.df", "-o - big.df >stdout.xlsx"}) {
    SCOPED_TRACE(target);
    // The redirection in the second target belongs to the outer shell, so the traced program
    // inherits stdout.xlsx as its standard output.
    const RunResult traced = RunShell(
        dir.Path().string(),
        "TMPDIR=" + ShellQuote((dir / "tmp").string()) + " " + Environment() +
            "strace -f -o names -e trace=open,openat,creat,truncate,rename,renameat,renameat2 " +
            ShellQuote(kDftodif) + " -j 4 --xlsx " + target);
    ASSERT_EQ(traced.status, 0) << traced.err;
    std::istringstream lines(ReadFile(dir / "names"));
    std::string line;
    int opens = 0;
    while (std::getline(lines, line)) {
      // Rename lines carry the temporary's name as well and would be counted without this.
      if (line.find("open") == std::string::npos) continue;
      if (line.find(".BIG.xlsx.") != std::string::npos) {
        ++opens;
        // With these flags the open fails if the name exists already, even as a symbolic link.
        EXPECT_NE(line.find("O_CREAT|O_EXCL"), std::string::npos) << line;
      }
      EXPECT_EQ(line.find("dftodif-"), std::string::npos) << "a scratch file: " << line;
    }
    EXPECT_EQ(opens, target.starts_with("-o out") ? 1 : 0);
  }
  EXPECT_TRUE(ReadFile(dir / "out/BIG.xlsx") == reference_);
  const RunResult tested = RunShell(dir.Path().string(), "unzip -tq stdout.xlsx");
  EXPECT_EQ(tested.status, 0) << tested.out;
}

}  // namespace
}  // namespace vaq::testing
