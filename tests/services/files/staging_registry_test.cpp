#include "services/files/staging_registry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "services/files/disk_file.h"
#include "tests/services/files/temp_dir.h"

namespace vaq {
namespace {

std::vector<std::string> Names(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string Contents(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A program killed while it writes an output file leaves the earlier file as
// it was and no hidden temporary behind.
TEST(StagingRegistry, KilledWhileWritingLeavesNoTemporary) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    TempDir dir;
    { std::ofstream(dir.path() / "OUT.DIF") << "earlier"; }
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      InstallStagingSignalCleanup();
      DiskFile files(dir.path());
      files.OpenFile("O", 1, "OUT.DIF");
      for (int i = 0; i < 100000; ++i) files.FilePrint(1, {"0,", Single{12.5}});
      kill(getpid(), sig);
      _exit(0);  // not reached: the signal ends the program
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"OUT.DIF"}) << sig;
    EXPECT_EQ(Contents(dir.path() / "OUT.DIF"), "earlier");
  }
}

// Names that were renamed into place or abandoned are forgotten: removing
// the registered temporaries afterwards touches no finished file.
TEST(StagingRegistry, FinishedAndAbandonedFilesAreForgotten) {
  TempDir dir;
  DiskFile files(dir.path());
  files.OpenFile("O", 1, "DONE.DIF");
  files.FilePrint(1, {"TABLE"});
  files.CloseFile(1);
  files.OpenFile("O", 2, "GONE.DIF");
  files.FilePrint(2, {"TABLE"});
  files.AbandonFile(2);
  files.OpenFile("O", 3, "OPEN.DIF");
  files.FilePrint(3, {"TABLE"});
  ASSERT_EQ(Names(dir.path()).size(), 2u);  // DONE.DIF and OPEN.DIF's temporary
  RemoveStagedFilesNow();
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"DONE.DIF"});
  EXPECT_EQ(Contents(dir.path() / "DONE.DIF").substr(0, 8), "TABLE\r\n\x1a");
}

}  // namespace
}  // namespace vaq
