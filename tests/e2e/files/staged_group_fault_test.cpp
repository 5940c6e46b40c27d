// A staged group on a real file system whose syncs or renames fail in the
// middle of the group (injected with strace): the output that failed
// reports its error and keeps its earlier file, no temporary is left, and
// every other output is put in place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::ShellQuote;
using testing::TempDir;
using testing::WriteFile;

class StagedGroupFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0) {
      GTEST_SKIP() << "strace is missing or cannot trace here";
    }
  }

  static std::string Name(int i) { return "F" + std::to_string(i) + ".DIF"; }

  // Stages count outputs (the even ones over an earlier file) as one group
  // and commits it under strace with injections; what the tool printed.
  std::string Run(int count, const std::string& injections) {
    for (const auto& entry : fs::directory_iterator(dir_.Path())) fs::remove_all(entry.path());
    for (int i = 0; i < count; i += 2) WriteFile(dir_ / Name(i), "earlier");
    int status = -1;
    const std::string output = testing::RunCommand(
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 strace -f -o /dev/null " +
            injections + " " + ShellQuote(GROUP_TOOL) + " " + ShellQuote(dir_.Path().string()) +
            " " + std::to_string(count),
        &status);
    EXPECT_EQ(status, 0) << output;
    return output;
  }

  // Each output holds its new bytes unless failed names it; a failed one
  // keeps its earlier file (or none); nothing else is in the folder.
  void ExpectOutputs(int count, const std::set<int>& failed) {
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
      const fs::path path = dir_ / Name(i);
      if (!failed.contains(i)) {
        EXPECT_EQ(ReadFile(path), "new " + Name(i));
      } else if (i % 2 == 0) {
        EXPECT_EQ(ReadFile(path), "earlier");
      } else {
        EXPECT_FALSE(fs::exists(path)) << path;
      }
      if (fs::exists(path)) names.insert(Name(i));
    }
    EXPECT_EQ(dir_.Names(), names);
  }

  TempDir dir_{"vaq-group-faults"};
};

// Five outputs: one sync of the file system, then the renames one after
// another on the committing thread.
TEST_F(StagedGroupFaultTest, FailingStepInTheMiddleOfAGroup) {
  struct Case {
    std::string injections;
    std::string printed;
    std::set<int> failed;
  };
  const Case cases[] = {
      // The third rename: a device error, a full disk, a read-only disk.
      {"-e inject=renameat:error=EIO:when=3", "F2.DIF 72\n", {2}},
      {"-e inject=renameat:error=ENOSPC:when=2", "F1.DIF 61\n", {1}},
      {"-e inject=renameat:error=EROFS:when=4", "F3.DIF 70\n", {3}},
      // The shared sync fails: each output syncs itself, and all succeed.
      {"-e inject=syncfs:error=EIO", "", {}},
      // ... and then the second output's own sync fails (the first output
      // syncs its file, then its folder).
      {"-e inject=syncfs:error=EIO -e inject=fsync:error=EIO:when=3", "F1.DIF 72\n", {1}},
      {"-e inject=syncfs:error=EIO -e inject=fsync:error=ENOSPC:when=5", "F2.DIF 61\n", {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.injections);
    EXPECT_EQ(Run(5, c.injections), c.printed);
    ExpectOutputs(5, c.failed);
  }
}

// A large group renames on several threads (strace counts each thread's
// calls apart, so each thread's fourth rename fails).
TEST_F(StagedGroupFaultTest, FailingRenamesInAGroupRenamedOnSeveralThreads) {
  const std::string printed = Run(100, "-e inject=renameat:error=EIO:when=4");
  std::set<int> failed;
  for (int i = 0; i < 100; ++i) {
    if (printed.find(Name(i) + " 72\n") != std::string::npos) failed.insert(i);
  }
  EXPECT_GE(failed.size(), 1u) << printed;
  EXPECT_LE(failed.size(), 9u) << printed;
  EXPECT_EQ(printed.size(), [&] {
    std::size_t size = 0;
    for (const int i : failed) size += Name(i).size() + 4;
    return size;
  }());
  ExpectOutputs(100, failed);
}

}  // namespace
}  // namespace vaq
