// The real install binary in tmux: whole runs as a person types them.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/support/tmux_session.h"
#include "tests/installer/test_support.h"

namespace vaq {
namespace {

using e2e::RunCommand;
using e2e::ShellQuote;
using e2e::TmuxSession;
using testing::Failures;
using testing::FirstRunDoneScreen;
using testing::ReadFile;
using testing::SettingsFileBytes;
using testing::TempDir;
using testing::WriteFile;

const std::string kBinary = VAQ_INSTALL_BINARY;
const std::string kFirstQuestion = "Does your system use a black & white monitor?";

// The program run by sh: after it ends, the shell prints "exit status N"
// below the program's last screen and keeps the pane open (a dead pane would
// add a notice line and scroll the screen).
std::string Script(const std::string& program, const std::string& environment = "") {
  return "env VAQ_SOUND=off " + environment + " " + ShellQuote(program) +
         "; echo \"exit status $?\"; exec sleep 3600";
}
std::string Command(const std::string& environment = "") { return Script(kBinary, environment); }

class InstallerE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  std::filesystem::path File() const { return dir_.Path() / "INSTALL.INS"; }
  TempDir dir_;
};

TEST_F(InstallerE2e, FirstRunWithSixEnters) {
  TmuxSession tmux("installer", dir_.Path(), Command());
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitForTextOnRow(8, kFirstQuestion)) << tmux.ScreenText();
  for (int i = 0; i < 6; ++i) tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitForText("exit status 0")) << tmux.ScreenText();

  const std::vector<std::string>& expected = FirstRunDoneScreen();
  const auto screen = tmux.Lines();
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(screen[i], expected[i]) << "row " << i + 1;
  // The final screen stays; the shell goes on below it with the cursor shown.
  EXPECT_EQ(screen[17], "");
  EXPECT_EQ(screen[18], "exit status 0");
  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_EQ(ReadFile(File()), SettingsFileBytes("\"A:\",\"B:\",-1,-1"));
}

TEST_F(InstallerE2e, EscAtTheFirstQuestion) {
  const std::string earlier = "C:,A:,0,1\r\n";
  WriteFile(File(), earlier);
  TmuxSession tmux("installer", dir_.Path(), Command());
  ASSERT_TRUE(tmux.Started());
  // The stored display 1 gives the default YES.
  ASSERT_TRUE(tmux.WaitForTextOnRow(8, kFirstQuestion + "    YES")) << tmux.ScreenText();
  // Ctrl-C is the break key: it silences a tune but does not end the program.
  tmux.SendKeys("C-c");
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitForText("exit status 1")) << tmux.ScreenText();
  EXPECT_EQ(tmux.Line(11), "                            INSTALLATION NOT DONE!")
      << tmux.ScreenText();
  EXPECT_EQ(tmux.Line(9), "");
  EXPECT_EQ(ReadFile(File()), earlier);
}

TEST_F(InstallerE2e, DriveEntryForBothDrives) {
  TmuxSession tmux("installer", dir_.Path(), Command());
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitForTextOnRow(8, kFirstQuestion)) << tmux.ScreenText();
  for (int i = 0; i < 4; ++i) tmux.SendKeys("Enter");
  tmux.SendKeys("N");
  ASSERT_TRUE(tmux.WaitForTextOnRow(15, "Enter correct drive name (e.g. A for drive A):"))
      << tmux.ScreenText();
  tmux.SendKeys("o Z 1 Space Enter Up");  // refused
  tmux.SendKeys("c");
  ASSERT_TRUE(tmux.WaitForTextOnRow(16, "The data files will be stored on drive B, ok?"))
      << tmux.ScreenText();
  tmux.SendKeys("n");
  ASSERT_TRUE(tmux.WaitForTextOnRow(17, "Enter correct drive name")) << tmux.ScreenText();
  tmux.SendKeys("n");
  ASSERT_TRUE(tmux.WaitForText("exit status 0")) << tmux.ScreenText();
  EXPECT_EQ(tmux.Line(15), "    Enter correct drive name (e.g. A for drive A):              C");
  EXPECT_EQ(tmux.Line(17), "    Enter correct drive name (e.g. A for drive A):              N");
  EXPECT_EQ(tmux.Line(19), "                              INSTALLATION DONE!");
  EXPECT_EQ(ReadFile(File()), SettingsFileBytes("\"C:\",\"N:\",-1,-1"));
}

TEST_F(InstallerE2e, CurrentDriveFromTheEnvironment) {
  TmuxSession tmux("installer", dir_.Path(), Command("VAQ_DRIVE=D"));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitForTextOnRow(8, kFirstQuestion)) << tmux.ScreenText();
  tmux.SendKeys("Enter Enter y Enter");
  ASSERT_TRUE(tmux.WaitForTextOnRow(14, "drive D, ok?")) << tmux.ScreenText();
  tmux.SendKeys("Enter Enter");
  ASSERT_TRUE(tmux.WaitForText("exit status 0")) << tmux.ScreenText();
  EXPECT_EQ(ReadFile(File()), SettingsFileBytes("\"D:\",\"D:\",-1,-1"));
}

// The directory is a read-only bind mount (in a mount namespace of its own):
// the instructions appear, Enter retries, and once the mount is writable
// again Enter writes the file.
TEST_F(InstallerE2e, WriteProtectRetryOnAReadOnlyMount) {
  const auto dir = dir_.Path();
  testing::ExpectInMountNamespace([&]() -> std::string {
    if (!testing::BindReadOnly(dir)) return "SKIP: read-only bind mount failed";
    Failures expect;
    const std::string line1 =
        "        REMOVE DISK FROM DRIVE AND REMOVE WRITE-PROTECT TAB FROM DISK.";
    const std::string line2 = "                        RE-INSERT DISK AND PRESS ENTER!";
    TmuxSession tmux("installer", dir, Command());
    if (!tmux.Started()) return "tmux did not start";
    if (!tmux.WaitForTextOnRow(8, kFirstQuestion))
      return "no first question:\n" + tmux.ScreenText();
    for (int i = 0; i < 6; ++i) tmux.SendKeys("Enter");
    if (!tmux.WaitForTextOnRow(18, line2)) return "no instructions:\n" + tmux.ScreenText();
    expect(tmux.Line(17) == line1, "row 17: " + tmux.Line(17));
    tmux.SendKeys("Escape");
    tmux.SendKeys("y");
    tmux.SendKeys("Enter");  // still read-only: the same two lines again
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expect(tmux.Line(17) == line1 && tmux.Line(18) == line2,
           "instructions after a retry on the read-only mount:\n" + tmux.ScreenText());
    expect(tmux.ScreenText().find("INSTALLATION") == std::string::npos,
           "ended early:\n" + tmux.ScreenText());
    expect(!std::filesystem::exists(dir / "INSTALL.INS"), "file written on a read-only mount");

    if (!testing::RemountWritable(dir)) return expect.Text() + "remount rw failed";
    tmux.SendKeys("Enter");
    if (!tmux.WaitForText("exit status 0"))
      return expect.Text() + "did not end:\n" + tmux.ScreenText();
    expect(tmux.Line(17) == "                              INSTALLATION DONE!",
           "screen at the end:\n" + tmux.ScreenText());
    expect(tmux.Line(18) == "", "row 18: " + tmux.Line(18));
    expect(ReadFile(dir / "INSTALL.INS") == SettingsFileBytes("\"A:\",\"B:\",-1,-1"),
           "file not written");
    return expect.Text();
  });
}

// A refusal the user cannot remove: once the failure tune is over, Ctrl-C
// leaves the write-protect wait as a disk problem, status 2, the earlier
// settings file as it was.
TEST_F(InstallerE2e, CtrlCLeavesTheWriteProtectWait) {
  const auto dir = dir_.Path();
  const std::string earlier = SettingsFileBytes("\"C:\",\"D:\",0,1");
  WriteFile(dir / "INSTALL.INS", earlier);
  testing::ExpectInMountNamespace([&]() -> std::string {
    if (!testing::BindReadOnly(dir)) return "SKIP: read-only bind mount failed";
    Failures expect;
    TmuxSession tmux("installer-out", dir, Command());
    if (!tmux.Started()) return "tmux did not start";
    if (!tmux.WaitForTextOnRow(8, kFirstQuestion))
      return "no first question:\n" + tmux.ScreenText();
    for (int i = 0; i < 6; ++i) tmux.SendKeys("Enter");
    if (!tmux.WaitForTextOnRow(18, "                        RE-INSERT DISK AND PRESS ENTER!"))
      return "no instructions:\n" + tmux.ScreenText();
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // the tune has ended
    tmux.SendKeys("C-c");
    if (!tmux.WaitForText("exit status 2")) return "no status 2:\n" + tmux.ScreenText();
    expect(tmux.Line(17) == "                  INSTALLATION NOT DONE - PROBLEM WITH DISK!",
           "row 17: " + tmux.Line(17));
    expect(tmux.Line(18) == "", "row 18: " + tmux.Line(18));
    expect(ReadFile(dir / "INSTALL.INS") == earlier, "the earlier file changed");
    return expect.Text();
  });
}

// The installed layout: bin/vaq-install starts libexec/vaqdif/install, also
// through a symbolic link, and no program named install lands in bin.
TEST_F(InstallerE2e, WrapperStartsTheInstaller) {
  TempDir prefix;
  const auto bin = prefix.Path() / "bin";
  const auto program_dir = (bin / VAQ_INSTALL_FROM_BIN).lexically_normal();
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(program_dir);
  std::filesystem::copy_file(VAQ_INSTALL_WRAPPER, bin / "vaq-install");
  std::filesystem::permissions(bin / "vaq-install", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  std::filesystem::copy_file(kBinary, program_dir / "install");
  std::filesystem::create_directories(prefix.Path() / "elsewhere");
  std::filesystem::create_symlink(bin / "vaq-install", prefix.Path() / "elsewhere" / "vaq-install");
  EXPECT_FALSE(std::filesystem::exists(bin / "install"));

  TmuxSession tmux("installer", dir_.Path(),
                   Script((prefix.Path() / "elsewhere" / "vaq-install").string()));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitForTextOnRow(8, kFirstQuestion)) << tmux.ScreenText();
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitForText("exit status 1")) << tmux.ScreenText();
  EXPECT_EQ(tmux.Line(11), "                            INSTALLATION NOT DONE!")
      << tmux.ScreenText();

  // On the command line, without a terminal, under the name it was started by.
  const std::string wrapper = ShellQuote((prefix.Path() / "elsewhere" / "vaq-install").string());
  int status = -1;
  EXPECT_EQ(RunCommand(wrapper + " --version </dev/null 2>&1", &status),
            "vaq-install " VAQ_VERSION "\nSound output: " VAQ_SOUND_OUTPUT "\n");
  EXPECT_EQ(status, 0);
  const std::string help = RunCommand(wrapper + " --help </dev/null 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(help.rfind("Usage: vaq-install\n", 0), 0u) << help;
  EXPECT_NE(help.find("Exit status: 0 installed"), std::string::npos) << help;
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "INSTALL.INS"));
  // Its messages carry that name too.
  EXPECT_EQ(RunCommand(wrapper + " </dev/null 2>&1", &status),
            "vaq-install: this program needs a terminal: its input and output must not be "
            "redirected\n");
  EXPECT_EQ(status, 1);
}

// The wrapper the build tree holds starts the program beside it.
TEST_F(InstallerE2e, BuildTreeWrapperRuns) {
  int status = -1;
  EXPECT_EQ(RunCommand(ShellQuote(VAQ_BUILD_WRAPPER) + " --version </dev/null 2>&1", &status),
            "vaq-install " VAQ_VERSION "\nSound output: " VAQ_SOUND_OUTPUT "\n");
  EXPECT_EQ(status, 0);
  TmuxSession tmux("installer-build", dir_.Path(), Script(VAQ_BUILD_WRAPPER));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitForTextOnRow(8, kFirstQuestion)) << tmux.ScreenText();
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitForText("exit status 1")) << tmux.ScreenText();
}

// Any write failure but write protection: the disk problem ending, status 2,
// the earlier file kept.
TEST_F(InstallerE2e, FullDiskEndsWithStatusTwo) {
  const auto dir = dir_.Path();
  testing::ExpectInMountNamespace([&]() -> std::string {
    const std::string earlier = "\"C:\",\"D:\",0,1\r\n";
    if (!testing::MountFullDisk(dir, earlier)) return "SKIP: tmpfs mount failed";
    Failures expect;
    TmuxSession tmux("installer", dir, Command());
    if (!tmux.Started()) return "tmux did not start";
    if (!tmux.WaitForTextOnRow(8, kFirstQuestion))
      return "no first question:\n" + tmux.ScreenText();
    for (int i = 0; i < 6; ++i) tmux.SendKeys("Enter");
    if (!tmux.WaitForText("exit status 2")) return "no status 2:\n" + tmux.ScreenText();
    expect(tmux.Line(17) == "                  INSTALLATION NOT DONE - PROBLEM WITH DISK!",
           "row 17: " + tmux.Line(17));
    expect(ReadFile(dir / "INSTALL.INS") == earlier, "the earlier file changed");
    return expect.Text();
  });
}

// A window of 80 x 24: the notice says how to leave; keys but Esc are
// dropped while it shows; Esc ends at once, not done, with the file kept.
TEST_F(InstallerE2e, EscAtTheTooSmallNoticeEndsNotDone) {
  const std::string earlier = "\"C:\",\"A:\",0,1\r\n";
  WriteFile(File(), earlier);
  TmuxSession tmux("installer", dir_.Path(), Command(), 80, 24);
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitForText("Please enlarge the window.")) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("Press Esc to quit."), std::string::npos) << tmux.ScreenText();
  EXPECT_NE(tmux.ScreenText().find("it has 80 columns and 24 lines."), std::string::npos);
  // Typed while the notice hides the question: dropped.
  tmux.SendKeys("n Enter");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tmux.Resize(80, 25);
  ASSERT_TRUE(tmux.WaitForTextOnRow(8, kFirstQuestion + "    YES")) << tmux.ScreenText();
  EXPECT_EQ(tmux.ScreenText().find("Is the line below legible?"), std::string::npos)
      << tmux.ScreenText();
  tmux.Resize(80, 24);
  ASSERT_TRUE(tmux.WaitForText("Press Esc to quit.")) << tmux.ScreenText();
  tmux.SendKeys("Escape");
  ASSERT_TRUE(tmux.WaitForText("exit status 1", std::chrono::seconds(3))) << tmux.ScreenText();
  const std::string screen = tmux.ScreenText();
  EXPECT_NE(screen.find(": INSTALLATION NOT DONE! (Esc: the terminal is smaller than 80 x 25)\n"),
            std::string::npos)
      << screen;
  // The hidden screen is not printed, and the terminal is back.
  EXPECT_EQ(screen.find(kFirstQuestion), std::string::npos) << screen;
  EXPECT_EQ(tmux.Display("#{cursor_flag} #{alternate_on}"), "1 0\n");
  EXPECT_EQ(ReadFile(File()), earlier);
}

// The last screen printed above the shell's lines: every row whole, blank
// rows included, white on black; bright text bold as well.
TEST_F(InstallerE2e, LastScreenIsPrintedAsWholeRowsInWhiteOnBlack) {
  TmuxSession tmux("installer", dir_.Path(), Command());
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitForTextOnRow(8, kFirstQuestion)) << tmux.ScreenText();
  // Bright white while running: bold with colour 15.
  EXPECT_EQ(tmux.StyleBefore(4, "  Y  "), "\x1b[1m\x1b[97m") << tmux.RowWithColours(4);
  EXPECT_EQ(tmux.StyleBefore(5, "ENTER  "), "\x1b[1m\x1b[97m") << tmux.RowWithColours(5);
  for (int i = 0; i < 6; ++i) tmux.SendKeys("Enter");
  ASSERT_TRUE(tmux.WaitForText("exit status 0")) << tmux.ScreenText();
  // -N keeps each row's trailing blanks.
  const std::vector<std::string> rows = e2e::SplitLines(tmux.Capture("-e -N"));
  ASSERT_GE(rows.size(), 19u);
  const std::string white_on_black = "\x1b[37m\x1b[40m";
  const std::string blanks(80, ' ');
  EXPECT_EQ(rows[0].rfind(white_on_black + std::string(20, ' ') + "\x1b[30m\x1b[47m", 0), 0u)
      << rows[0];
  EXPECT_TRUE(rows[0].ends_with(white_on_black + std::string(23, ' '))) << rows[0];
  // Rows 2, 3, 6 and 16 are blank: whole rows, still white on black (tmux
  // writes a sequence only where the colours change).
  for (int row : {2, 3, 6, 16, 18}) EXPECT_EQ(rows[row - 1], blanks) << "row " << row;
  EXPECT_TRUE(rows[3].starts_with("  ANSWER THE FOLLOWING QUESTIONS BY PRESSING\x1b[1m\x1b[97m"))
      << rows[3];
  EXPECT_EQ(rows[16], std::string(30, ' ') + "INSTALLATION DONE!" + std::string(32, ' '));
  // The shell's line starts in the terminal's own colours.
  EXPECT_TRUE(rows[18].starts_with("\x1b[39m\x1b[49mexit status 0")) << rows[18];
}

}  // namespace
}  // namespace vaq
