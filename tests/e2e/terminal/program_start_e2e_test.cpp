// Both programs started where they cannot run, in a real terminal (tmux):
// each says why and how to mend it, ends with status 1, and leaves the
// terminal as it was.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/support/tmux_session.h"
#include "tests/support/temp_dir.h"

namespace vaq::e2e {
namespace {

struct Program {
  const char* name;  // the name its messages begin with
  const char* path;
};

const Program kPrograms[] = {{"vaqdif", VAQDIF_PATH}, {"install", VAQ_INSTALL_BINARY}};

struct StartCase {
  const char* label;
  // Shell words before and after the program's path.
  const char* before;
  const char* after;
  // The message after "NAME: "; NAME stands for the program's name.
  const char* message;
};

const StartCase kCases[] = {
    {"TermUnset", "env -u TERM", "",
     "TERM is not set, so the terminal type is not known; set it to your terminal's type, "
     "e.g. TERM=xterm-256color NAME"},
    {"TermEmpty", "env TERM=", "",
     "TERM is empty, so the terminal type is not known; set it to your terminal's type, "
     "e.g. TERM=xterm-256color NAME"},
    {"TermUnknown", "env TERM=no-such-terminal", "",
     "unknown terminal type \"no-such-terminal\" (TERM has no terminfo entry); set it to your "
     "terminal's type, e.g. TERM=xterm-256color NAME"},
    {"DirectoryRemoved", "mkdir gone && cd gone && rmdir ../gone &&", "",
     "the current directory no longer exists (it was removed); change to an existing directory "
     "and start NAME again"},
};

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class ProgramStart : public ::testing::TestWithParam<std::tuple<Program, StartCase>> {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
};

TEST_P(ProgramStart, SaysWhyAndEndsWithStatusOne) {
  const auto& [program, start] = GetParam();
  testing::TempDir dir;
  testing::WriteFile(dir / "A.DF", "x");
  const std::string command = std::string(start.before) + " env VAQ_SOUND=off " +
                              ShellQuote(program.path) + " " + start.after +
                              "; echo \"exit status $?\"; stty -a | grep -o -w -e -icanon -e "
                              "-echo; echo checked; exec sleep 3600";
  TmuxSession s("start", dir.Path(), command);
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("checked")) << s.ScreenText();
  // -J joins the message's lines that the terminal wrapped.
  const std::string expected = std::string(program.name) + ": " +
                               Replace(start.message, "NAME", program.name) +
                               "\nexit status 1\nchecked\n";
  EXPECT_EQ(s.Capture("-J").substr(0, expected.size()), expected) << s.Capture("-J");
  EXPECT_EQ(s.Display("#{cursor_flag} #{alternate_on}"), "1 0\n");
  EXPECT_EQ(testing::FileNames(dir.Path()), std::set<std::string>{"A.DF"});
}

INSTANTIATE_TEST_SUITE_P(Both, ProgramStart,
                         ::testing::Combine(::testing::ValuesIn(kPrograms),
                                            ::testing::ValuesIn(kCases)),
                         [](const auto& param_info) {
                           return std::string(std::get<0>(param_info.param).name) + "_" +
                                  std::get<1>(param_info.param).label;
                         });

// --help and --version answer on the command line, with no terminal at all.
TEST(ProgramCommandLine, HelpAndVersionNeedNoTerminal) {
  for (const Program& program : kPrograms) {
    int status = -1;
    const std::string quoted = ShellQuote(program.path);
    EXPECT_EQ(RunCommand(quoted + " --version </dev/null 2>&1", &status),
              std::string(program.name) + " " + VAQ_VERSION +
                  "\nSound output: " + VAQ_SOUND_OUTPUT + "\n");
    EXPECT_EQ(status, 0) << program.name;
    const std::string help = RunCommand(quoted + " --help </dev/null 2>&1", &status);
    EXPECT_EQ(status, 0) << program.name;
    EXPECT_EQ(help.rfind("Usage: " + std::string(program.name) + "\n", 0), 0u) << help;
    EXPECT_NE(help.find("Exit status: 0 "), std::string::npos) << help;
  }
}

}  // namespace
}  // namespace vaq::e2e
