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

}  // namespace
}  // namespace vaq
