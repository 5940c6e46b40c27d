#include "services/files/staging_registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/files/disk_file.h"
#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

using testing::ReadFile;
using testing::TempDir;

// A program killed while it writes an output file leaves the earlier file as
// it was and no hidden temporary behind.
TEST(StagingRegistry, KilledWhileWritingLeavesNoTemporary) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    TempDir dir;
    testing::WriteFile(dir / "OUT.DIF", "earlier");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallStagingSignalCleanup();
      DiskFile files(dir.Path());
      files.OpenFile("O", 1, "OUT.DIF");
      for (int i = 0; i < 100000; ++i) files.FilePrint(1, {"0,", Single{12.5}});
      kill(getpid(), sig);
      _exit(0);  // not reached: the signal ends the program
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(dir.Names(), std::set<std::string>{"OUT.DIF"}) << sig;
    EXPECT_EQ(ReadFile(dir.Path() / "OUT.DIF"), "earlier");
  }
}

// A batch holds a whole group of outputs open before their commits: every
// one of their temporaries is removed.
TEST(StagingRegistry, AGroupOfAThousandOutputsIsTracked) {
  TempDir dir;
  std::vector<std::unique_ptr<StagingName>> names;
  for (int i = 0; i < 1024; ++i) {
    const std::string path = (dir / ("T" + std::to_string(i))).string();
    testing::WriteFile(path, "partial");
    names.push_back(std::make_unique<StagingName>());
    *names.back() = path;
  }
  testing::WriteFile(dir / "KEEP", "done");
  RemoveStagedFilesNow();
  EXPECT_EQ(dir.Names(), std::set<std::string>{"KEEP"});
}

// Names that were renamed into place or abandoned are forgotten: removing
// the registered temporaries afterwards touches no finished file.
TEST(StagingRegistry, FinishedAndAbandonedFilesAreForgotten) {
  TempDir dir;
  DiskFile files(dir.Path());
  files.OpenFile("O", 1, "DONE.DIF");
  files.FilePrint(1, {"TABLE"});
  files.CloseFile(1);
  files.OpenFile("O", 2, "GONE.DIF");
  files.FilePrint(2, {"TABLE"});
  files.AbandonFile(2);
  files.OpenFile("O", 3, "OPEN.DIF");
  files.FilePrint(3, {"TABLE"});
  ASSERT_EQ(dir.Names().size(), 2u);  // DONE.DIF and OPEN.DIF's temporary
  RemoveStagedFilesNow();
  EXPECT_EQ(dir.Names(), std::set<std::string>{"DONE.DIF"});
  EXPECT_EQ(ReadFile(dir.Path() / "DONE.DIF").substr(0, 8), "TABLE\r\n\x1a");
}

}  // namespace
}  // namespace vaq
