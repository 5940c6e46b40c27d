// vaqdif in a real terminal (tmux): the pages, a translation that succeeds and
// one that fails, the quit, the no-data-files exit, and the shell afterwards.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/tmux_session.h"
#include "tests/support/temp_dir.h"
#include "tests/translator/engine/engine_support.h"
#include "tests/translator/engine/samples.h"

namespace vaq::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

std::string Program() { return VAQDIF_PATH; }

std::string Launch(const std::string& environment = "") {
  return "exec env VAQ_SOUND=off " + environment + " " + ShellQuote(Program());
}

// The program run by sh, which prints "exit status N" below the program's
// last screen and keeps the pane open (a dead pane would change the screen).
std::string LaunchInShell() {
  return "env VAQ_SOUND=off " + ShellQuote(Program()) +
         "; echo \"exit status $?\"; exec sleep 3600";
}

// The text of a row from a column (from 1), `width` cells long.
std::string At(TmuxSession& s, int row, int column, std::size_t width) {
  return s.Row(row).substr(static_cast<std::size_t>(column - 1), width);
}

// A text centred on a row of 80 cells as the program centres it.
std::string Centred(const std::string& text) {
  std::string row((80 - text.size()) / 2, ' ');
  row += text;
  row.resize(80, ' ');
  return row;
}

// Rows inside the frame: the borders at columns 1 and 79.
std::string Framed(const std::string& text) {
  std::string row = Centred(text);
  row[0] = '#';
  row[78] = '#';
  return row;
}

// SGR codes that draw black on white (or reverse video).
bool Reverse(const std::string& style) {
  return style.find("[7m") != std::string::npos || style.find("47m") != std::string::npos ||
         style.find(";7m") != std::string::npos;
}

class VaqdifE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // Quits through the confirmation and expects a clean end.
  void Quit(TmuxSession& s) {
    s.SendKeys("Escape");
    ASSERT_TRUE(s.WaitFor([](TmuxSession& t) {
      return t.ScreenWithColours().find(" Quit/bye ") != std::string::npos;
    }));
    std::this_thread::sleep_for(milliseconds(150));
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitForExit(seconds(8)));
    EXPECT_EQ(s.ExitStatus(), 0);
  }
};

TEST_F(VaqdifE2e, ExplanationPageThenGridThenQuit) {
  TempDir dir;
  WriteFile(dir / "b1.df", "x");
  WriteFile(dir / "A.DF", "x");
  WriteFile(dir / "NOTES.TXT", "x");
  TmuxSession s("pages", dir.Path(), Launch("VAQ_DRIVE=A"));
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  EXPECT_EQ(At(s, 1, 1, 9), " VAQ-DIF ");
  EXPECT_EQ(At(s, 1, 68, 12), " TITLE PAGE ");
  EXPECT_EQ(s.Row(3), Centred(" VAQ TO DIF DATA TRANSLATOR - VERSION 1.0 "));
  EXPECT_EQ(At(s, 6, 3, 7), "PURPOSE");
  const std::string row15 =
      "extension  \".DF\")  currently on disk drive A.   Move the highlight  to  the";
  EXPECT_EQ(At(s, 15, 3, row15.size()), row15);
  EXPECT_EQ(At(s, 23, 28, 25), " PRESS ENTER TO CONTINUE ");
  EXPECT_EQ(At(s, 25, 1, 23), "OPTION(Esc):   Quit/bye");

  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("DATA FILES ON DISK DRIVE A"));
  EXPECT_EQ(At(s, 1, 63, 17), " DATA FILES PAGE ");
  EXPECT_EQ(At(s, 6, 5, 10), " A        ");
  EXPECT_EQ(At(s, 6, 17, 10), " B1       ");
  EXPECT_EQ(s.ScreenText().find("NOTES"), std::string::npos);
  EXPECT_TRUE(Reverse(s.StyleBefore(6, " A        "))) << s.RowWithColours(6);
  EXPECT_FALSE(Reverse(s.StyleBefore(6, "B1"))) << s.RowWithColours(6);

  // The highlight moves with the arrow keys; PgUp leads back to the first page.
  s.SendKeys("Right");
  EXPECT_TRUE(s.WaitFor([](TmuxSession& t) { return Reverse(t.StyleBefore(6, " B1       ")); }))
      << s.RowWithColours(6);
  EXPECT_FALSE(Reverse(s.StyleBefore(6, " A        "))) << s.RowWithColours(6);
  s.SendKeys("PageUp");
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  s.SendKeys("PageDown");
  ASSERT_TRUE(s.WaitForPrompt("DATA FILES ON DISK DRIVE A"));
  Quit(s);
  // The farewell screen is blank.
  EXPECT_EQ(s.ScreenText().find("VAQ-DIF"), std::string::npos);
}

TEST_F(VaqdifE2e, SuccessfulTranslationWritesTheDifFile) {
  TempDir dir;
  WriteFile(dir / "SAMPLE.DF", testing::WorkedExampleBytes());
  TmuxSession s("success", dir.Path(), Launch());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("DATA FILES ON DISK DRIVE C"));
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("has been written"));
  EXPECT_EQ(s.Row(11), Framed("Translating data file SAMPLE to DIF format...One moment please!"));
  EXPECT_EQ(s.Row(14), Framed("File SAMPLE.DIF has been written to disk drive C"));
  EXPECT_EQ(At(s, 16, 28, 25), " PRESS ENTER TO CONTINUE ");

  EXPECT_EQ(ReadFile(dir / "SAMPLE.DIF"), testing::DifBytes(testing::WorkedExampleOutput()));

  // Enter: back to the grid, the messages gone.
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor([](TmuxSession& t) { return t.Row(14) == Framed(""); }));
  EXPECT_EQ(At(s, 6, 5, 10), " SAMPLE   ");
  std::this_thread::sleep_for(milliseconds(150));
  Quit(s);
}

TEST_F(VaqdifE2e, FailedTranslationShowsTheReason) {
  TempDir dir;
  WriteFile(dir / "BAD.DF", "not a data file");
  TmuxSession s("failure", dir.Path(), Launch());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  s.SendKeys("KP3");  // the keypad 3 is PgDn
  ASSERT_TRUE(s.WaitForPrompt("DATA FILES ON DISK DRIVE C"));
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("is not a valid data file"));
  EXPECT_EQ(s.Row(14), Framed("File BAD is not a valid data file"));
  // Bright white: 97, or bold white on terminals with eight colours.
  std::string style = s.StyleBefore(14, "File BAD");
  EXPECT_TRUE(style.find("97") != std::string::npos || style.find("[1m") != std::string::npos ||
              style.find(";1m") != std::string::npos)
      << s.RowWithColours(14);
  EXPECT_FALSE(fs::exists(dir.Path() / "BAD.DIF"));
  // PgUp: the explanation page.
  s.SendKeys("PageUp");
  ASSERT_TRUE(s.WaitForPrompt("PURPOSE"));
  Quit(s);
}

TEST_F(VaqdifE2e, NoDataFilesEndsAtOnce) {
  TempDir dir;
  WriteFile(dir / "README.TXT", "x");
  TmuxSession s("nodata", dir.Path(), Launch());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForExit(seconds(8)));
  EXPECT_EQ(s.ExitStatus(), 0);
  std::string screen = s.ScreenText();
  EXPECT_NE(screen.find("NO DATA FILES ON DISK DRIVE C"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("VAQ-DIF"), std::string::npos) << screen;
}

// A folder the user may enter but not list is not reported as empty: the
// program says it cannot be read, and ends with status 1 before taking the
// screen. Run as nobody (root reads every folder).
TEST_F(VaqdifE2e, UnreadableFolderIsToldApartFromAnEmptyOne) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  if (!testing::HaveProgram("setpriv")) GTEST_SKIP() << "setpriv is not installed";
  TempDir dir;
  const fs::path locked = dir / "locked";
  fs::create_directory(locked);
  WriteFile(locked / "A.DF", "x");
  fs::permissions(dir.Path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(locked, fs::perms::owner_all | fs::perms::others_exec | fs::perms::others_write);
  TmuxSession s("unreadable", locked,
                "setpriv --reuid=65534 --regid=65534 --clear-groups env VAQ_SOUND=off " +
                    ShellQuote(Program()) + "; echo \"exit status $?\"; exec sleep 3600",
                200);
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("exit status ", seconds(8))) << s.ScreenText();
  const std::string screen = s.ScreenText();
  EXPECT_NE(screen.find("vaqdif: the current directory cannot be read (Permission denied)"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("exit status 1"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("NO DATA FILES"), std::string::npos) << screen;
  fs::permissions(dir.Path(), fs::perms::owner_all);
}

// Started from a shell, the program hands the terminal back as it found it.
TEST_F(VaqdifE2e, TheShellIsUsableAfterwards) {
  TempDir dir;
  WriteFile(dir / "A.DF", "x");
  TmuxSession s("shell", dir.Path(), "exec env PS1='$ ' VAQ_SOUND=off sh");
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("$"));
  s.SendLiteral(ShellQuote(Program()) + "; echo status=$?");
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  s.SendKeys("Escape");
  std::this_thread::sleep_for(milliseconds(300));
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForText("status=0", seconds(8)));

  s.SendLiteral(
      "stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo -e -icanon -e -echo | "
      "tr '\\n' ' '; echo :$((40+2))");
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForText(" :42\n", seconds(5))) << s.ScreenText();
  std::string screen = s.ScreenText();
  EXPECT_NE(screen.find("icanon echo :42"), std::string::npos) << screen;
  s.SendLiteral("echo typed-and-seen");
  ASSERT_TRUE(s.WaitForText("$ echo typed-and-seen"));
  s.SendKeys("Enter");
  EXPECT_TRUE(s.WaitForText("\ntyped-and-seen\n"));
}

// A window of 80 x 24, as most open: the notice says how to leave, keys but
// Esc and Ctrl-C are dropped while it shows, and Esc ends the program at once.
TEST_F(VaqdifE2e, EscAtTheTooSmallNoticeEndsTheProgram) {
  TempDir dir;
  WriteFile(dir / "SAMPLE.DF", testing::WorkedExampleBytes());
  TmuxSession s("small", dir.Path(), LaunchInShell(), 80, 24);
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("Please enlarge the window.")) << s.ScreenText();
  EXPECT_NE(s.ScreenText().find("Press Esc to quit."), std::string::npos) << s.ScreenText();
  EXPECT_NE(s.ScreenText().find("it has 80 columns and 24 lines."), std::string::npos);
  EXPECT_NE(s.ScreenWithColours().find("\x1b[1mPress Esc to quit."), std::string::npos)
      << s.ScreenWithColours();
  // Enter, PgDn and a letter are dropped; Ctrl-C does not end the program.
  s.SendKeys("Enter NPage x C-c");
  std::this_thread::sleep_for(milliseconds(200));
  s.Resize(80, 25);
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE")) << s.ScreenText();
  EXPECT_EQ(s.ScreenText().find("DATA FILES ON DISK DRIVE"), std::string::npos) << s.ScreenText();
  s.Resize(80, 24);
  ASSERT_TRUE(s.WaitForText("Press Esc to quit.")) << s.ScreenText();
  s.SendKeys("Escape");
  ASSERT_TRUE(s.WaitForText("exit status 1", seconds(2))) << s.ScreenText();
  const std::string screen = s.ScreenText();
  EXPECT_NE(screen.find("vaqdif: ended by Esc: the terminal is 80 x 24, smaller than 80 x 25\n"
                        "exit status 1\n"),
            std::string::npos)
      << screen;
  // The screen behind the notice is not printed.
  EXPECT_EQ(screen.find("PURPOSE"), std::string::npos) << screen;
  EXPECT_EQ(s.Display("#{cursor_flag} #{alternate_on}"), "1 0\n");
  EXPECT_EQ(testing::FileNames(dir.Path()), std::set<std::string>{"SAMPLE.DF"});
}

// Bright white (15) is sent bold as well as in its bright colour, so that it
// stands out where a terminal's 15 and 7 hardly differ.
TEST_F(VaqdifE2e, BrightWhiteIsBold) {
  TempDir dir;
  WriteFile(dir / "A.DF", "x");
  TmuxSession s("bright", dir.Path(), Launch());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  EXPECT_EQ(s.StyleBefore(6, "PURPOSE"), "\x1b[1m\x1b[97m") << s.RowWithColours(6);
  EXPECT_EQ(s.StyleBefore(25, "Esc"), "\x1b[1m\x1b[97m") << s.RowWithColours(25);
  EXPECT_EQ(s.StyleBefore(17, "enter"), "\x1b[1m\x1b[97m") << s.RowWithColours(17);
  Quit(s);
}

// The last screen printed on the normal screen: whole 80-column rows, blank
// rows too, in white on black, so that a black-on-white terminal shows one
// black block instead of ragged bars.
TEST_F(VaqdifE2e, LastScreenIsPrintedAsWholeRowsInWhiteOnBlack) {
  TempDir dir;
  TmuxSession s("dump", dir.Path(), LaunchInShell());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("exit status 0", seconds(8))) << s.ScreenText();
  // -N keeps trailing blanks; tmux writes colours only where they change.
  const std::vector<std::string> rows = SplitLines(s.Capture("-e -N"));
  ASSERT_GE(rows.size(), 5u);
  EXPECT_EQ(rows[0], "\x1b[37m\x1b[40m" + std::string(80, ' '));
  EXPECT_EQ(rows[1], "NO DATA FILES ON DISK DRIVE C" + std::string(51, ' '));
  // The empty line after the message, and the new line the end starts.
  EXPECT_EQ(rows[2], std::string(80, ' '));
  EXPECT_EQ(rows[3], std::string(80, ' '));
  // The shell goes on below, in the terminal's own colours.
  EXPECT_TRUE(rows[4].starts_with("\x1b[39m\x1b[49mexit status 0")) << rows[4];
}

}  // namespace
}  // namespace vaq::e2e
