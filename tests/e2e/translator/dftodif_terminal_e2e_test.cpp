// dftodif with a real terminal (tmux) on standard output: a workbook is
// refused there unless forced; text outputs are written.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/tmux_session.h"
#include "tests/support/temp_dir.h"

namespace vaq::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;
using testing::TempDir;

std::string Sample() { return (fs::path(VAQ_SOURCE_DIR) / "examples" / "SAMPLE.DF").string(); }

// dftodif's arguments run in a terminal; the shell prints the status below.
std::string InShell(const std::string& arguments) {
  return ShellQuote(DFTODIF_PATH) + " " + arguments + "; echo \"exit status $?\"; exec sleep 3600";
}

TEST(DftodifTerminal, WorkbookToATerminalIsRefusedUnlessForced) {
  if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  const struct {
    std::string arguments;
    int status;
    bool refused;
  } cases[] = {
      {"--xlsx -o - " + ShellQuote(Sample()), 2, true},
      {"--xlsx - < " + ShellQuote(Sample()), 2, true},
      {"--xlsx -f -o - " + ShellQuote(Sample()) + " | wc -c", 0, false},
      {"--xlsx --force -o - " + ShellQuote(Sample()) + " >/dev/null", 0, false},
      {"--csv -o - " + ShellQuote(Sample()), 0, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    TmuxSession s("dftodif-tty" + std::to_string(n++), dir.Path(), InShell(c.arguments), 200);
    ASSERT_TRUE(s.Started());
    ASSERT_TRUE(s.WaitForText("exit status ", seconds(10))) << s.ScreenText();
    const std::string screen = s.ScreenText();
    EXPECT_NE(screen.find("exit status " + std::to_string(c.status)), std::string::npos)
        << c.arguments << "\n"
        << screen;
    const bool refused =
        screen.find(
            "dftodif: a workbook is not written to a terminal: redirect it, or use -f "
            "to force it") != std::string::npos;
    EXPECT_EQ(refused, c.refused) << c.arguments << "\n" << screen;
    // Nothing of a ZIP container reached the screen.
    if (c.refused) {
      EXPECT_EQ(screen.find("PK"), std::string::npos) << screen;
    }
  }
}

}  // namespace
}  // namespace vaq::e2e
