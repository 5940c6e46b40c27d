#include "services/platform/start_checks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

TEST(ProgramName, BaseNameOfArgv0) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/vaq-install", "vaq-install"},
      {"vaq-install", "vaq-install"},
      {"./build/installer/app/install", "install"},
      {"/opt/vaq/bin/", "bin"},
      {"", "fallback"},
      {"/", "fallback"},
  };
  for (const auto& [argv0, name] : cases) EXPECT_EQ(ProgramName(argv0, "fallback"), name) << argv0;
  EXPECT_EQ(ProgramName(nullptr, "fallback"), "fallback");
}

TEST(CurrentDirectoryRemoved, OnlyWhenItIsGone) {
  EXPECT_FALSE(CurrentDirectoryRemoved());
  testing::TempDir dir;
  const auto gone = dir / "gone";
  std::filesystem::create_directory(gone);
  // In a child, so this process keeps its own current directory.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(gone.c_str()) != 0 || rmdir(gone.c_str()) != 0) _exit(2);
    _exit(CurrentDirectoryRemoved() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A folder that may be entered but not read cannot be listed (EACCES); as
// root (which reads every folder) the check runs as another user.
TEST(CurrentDirectoryUnreadable, ForAFolderThatRefusesReading) {
  EXPECT_EQ(CurrentDirectoryUnreadable(), 0);
  testing::TempDir dir;
  std::filesystem::permissions(dir.Path(), std::filesystem::perms::owner_all);
  const auto locked = dir / "locked";
  std::filesystem::create_directory(locked);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (geteuid() == 0) {
      // nobody: may enter both folders (x), may read neither.
      if (chmod(dir.Path().c_str(), 0711) != 0 || chmod(locked.c_str(), 0311) != 0 ||
          setgid(65534) != 0 || setuid(65534) != 0) {
        _exit(3);
      }
    } else if (chmod(locked.c_str(), 0311) != 0) {
      _exit(3);
    }
    if (chdir(locked.c_str()) != 0) _exit(2);
    _exit(CurrentDirectoryUnreadable() == EACCES ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace vaq
