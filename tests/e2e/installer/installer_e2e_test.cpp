// The real install binary in tmux: whole runs as a person types them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/installer/tmux.h"
#include "tests/installer/test_support.h"

namespace vaq {
namespace {

using e2e::Quote;
using e2e::Tmux;
using testing::ReadBytes;
using testing::SettingsFileBytes;
using testing::TempDir;
using testing::WriteBytes;

const std::string kBinary = VAQ_INSTALL_BINARY;
const std::string kFirstQuestion = "Does your system use a black & white monitor?";

std::string Command(const std::string& environment = "") {
  return "env VAQ_SOUND=off " + environment + " " + Quote(kBinary);
}

class InstallerE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  std::filesystem::path File() const { return dir_.path() / "INSTALL.INS"; }
  TempDir dir_;
};

TEST_F(InstallerE2e, FirstRunWithSixEnters) {
  Tmux tmux(dir_.path(), Command());
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor(kFirstQuestion, 8)) << tmux.Text();
  for (int i = 0; i < 6; ++i) tmux.Keys("Enter");
  ASSERT_TRUE(tmux.WaitFor("exit status 0")) << tmux.Text();

  const std::vector<std::string> expected = {
      "                     INSTALL PROGRAM FOR IBM PC OR PC/XT",
      "",
      "",
      "  ANSWER THE FOLLOWING QUESTIONS BY PRESSING  Y  FOR YES,  N  FOR NO,",
      "  ENTER  TO ACCEPT THE DEFAULT, OR  ESC  TO QUIT WITHOUT INSTALLING",
      "",
      "                                                 DEFAULT   YOUR ANSWER",
      "  Does your system use a black & white monitor?    NO          NO",
      "  Is the line below legible?                       YES         YES",
      "    To be, or not to be, that is the question",
      "  Does your system have a hard disk?               NO          NO",
      "  Do you want the program tones normally on?       YES         YES",
      "  The program & help files will be stored on       YES         YES",
      "    drive A, ok?",
      "  The data files will be stored on drive B, ok?    YES         YES",
      "",
      "                              INSTALLATION DONE!",
  };
  const auto screen = tmux.Screen();
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(screen[i], expected[i]) << "row " << i + 1;
  // The final screen stays; the shell goes on below it with the cursor shown.
  EXPECT_EQ(screen[17], "");
  EXPECT_EQ(screen[18], "exit status 0");
  EXPECT_TRUE(tmux.CursorVisible());
  EXPECT_EQ(ReadBytes(File()), SettingsFileBytes("\"A:\",\"B:\",-1,-1"));
}

TEST_F(InstallerE2e, EscAtTheFirstQuestion) {
  const std::string earlier = "C:,A:,0,1\r\n";
  WriteBytes(File(), earlier);
  Tmux tmux(dir_.path(), Command());
  ASSERT_TRUE(tmux.Started());
  // The stored display 1 gives the default YES.
  ASSERT_TRUE(tmux.WaitFor(kFirstQuestion + "    YES", 8)) << tmux.Text();
  // Ctrl-C is the break key: it silences a tune but does not end the program.
  tmux.Keys("C-c");
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("exit status 0")) << tmux.Text();
  EXPECT_EQ(tmux.Row(11), "                            INSTALLATION NOT DONE!") << tmux.Text();
  EXPECT_EQ(tmux.Row(9), "");
  EXPECT_EQ(ReadBytes(File()), earlier);
}

TEST_F(InstallerE2e, DriveEntryForBothDrives) {
  Tmux tmux(dir_.path(), Command());
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor(kFirstQuestion, 8)) << tmux.Text();
  for (int i = 0; i < 4; ++i) tmux.Keys("Enter");
  tmux.Keys("N");
  ASSERT_TRUE(tmux.WaitFor("Enter correct drive name (e.g. A for drive A):", 15)) << tmux.Text();
  tmux.Keys("o Z 1 Space Enter Up");  // refused
  tmux.Keys("c");
  ASSERT_TRUE(tmux.WaitFor("The data files will be stored on drive B, ok?", 16)) << tmux.Text();
  tmux.Keys("n");
  ASSERT_TRUE(tmux.WaitFor("Enter correct drive name", 17)) << tmux.Text();
  tmux.Keys("n");
  ASSERT_TRUE(tmux.WaitFor("exit status 0")) << tmux.Text();
  EXPECT_EQ(tmux.Row(15), "    Enter correct drive name (e.g. A for drive A):              C");
  EXPECT_EQ(tmux.Row(17), "    Enter correct drive name (e.g. A for drive A):              N");
  EXPECT_EQ(tmux.Row(19), "                              INSTALLATION DONE!");
  EXPECT_EQ(ReadBytes(File()), SettingsFileBytes("\"C:\",\"N:\",-1,-1"));
}

TEST_F(InstallerE2e, CurrentDriveFromTheEnvironment) {
  Tmux tmux(dir_.path(), Command("VAQ_DRIVE=D"));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor(kFirstQuestion, 8)) << tmux.Text();
  tmux.Keys("Enter Enter y Enter");
  ASSERT_TRUE(tmux.WaitFor("drive D, ok?", 14)) << tmux.Text();
  tmux.Keys("Enter Enter");
  ASSERT_TRUE(tmux.WaitFor("exit status 0")) << tmux.Text();
  EXPECT_EQ(ReadBytes(File()), SettingsFileBytes("\"D:\",\"D:\",-1,-1"));
}

// The directory is a read-only bind mount (in a mount namespace of its own):
// the instructions appear, Enter retries, and once the mount is writable
// again Enter writes the file.
TEST_F(InstallerE2e, WriteProtectRetryOnAReadOnlyMount) {
  if (auto why = testing::MountTestsUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const auto dir = dir_.path();
  const std::string result = testing::RunInMountNamespace([&]() -> std::string {
    if (!testing::BindReadOnly(dir)) return "SKIP: read-only bind mount failed";
    std::string failures;
    auto expect = [&](bool ok, const std::string& what) {
      if (!ok) failures += what + "\n";
    };
    const std::string line1 =
        "        REMOVE DISK FROM DRIVE AND REMOVE WRITE-PROTECT TAB FROM DISK.";
    const std::string line2 = "                        RE-INSERT DISK AND PRESS ENTER!";
    Tmux tmux(dir, Command());
    if (!tmux.Started()) return "tmux did not start";
    if (!tmux.WaitFor(kFirstQuestion, 8)) return "no first question:\n" + tmux.Text();
    for (int i = 0; i < 6; ++i) tmux.Keys("Enter");
    if (!tmux.WaitFor(line2, 18)) return "no instructions:\n" + tmux.Text();
    expect(tmux.Row(17) == line1, "row 17: " + tmux.Row(17));
    tmux.Keys("Escape");
    tmux.Keys("y");
    tmux.Keys("Enter");  // still read-only: the same two lines again
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    expect(tmux.Row(17) == line1 && tmux.Row(18) == line2,
           "instructions after a retry on the read-only mount:\n" + tmux.Text());
    expect(tmux.Text().find("INSTALLATION") == std::string::npos, "ended early:\n" + tmux.Text());
    expect(!std::filesystem::exists(dir / "INSTALL.INS"), "file written on a read-only mount");

    if (!testing::RemountWritable(dir)) return failures + "remount rw failed";
    tmux.Keys("Enter");
    if (!tmux.WaitFor("exit status 0")) return failures + "did not end:\n" + tmux.Text();
    expect(tmux.Row(17) == "                              INSTALLATION DONE!",
           "screen at the end:\n" + tmux.Text());
    expect(tmux.Row(18) == "", "row 18: " + tmux.Row(18));
    expect(ReadBytes(dir / "INSTALL.INS") == SettingsFileBytes("\"A:\",\"B:\",-1,-1"),
           "file not written");
    return failures;
  });
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "");
}

// The installed layout: bin/vaq-install starts libexec/vaqdif/install, also
// through a symbolic link, and no program named install lands in bin.
TEST_F(InstallerE2e, WrapperStartsTheInstaller) {
  TempDir prefix;
  const auto bin = prefix.path() / "bin";
  const auto program_dir = (bin / VAQ_INSTALL_FROM_BIN).lexically_normal();
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(program_dir);
  std::filesystem::copy_file(VAQ_INSTALL_WRAPPER, bin / "vaq-install");
  std::filesystem::permissions(bin / "vaq-install", std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add);
  std::filesystem::copy_file(kBinary, program_dir / "install");
  std::filesystem::create_directories(prefix.path() / "elsewhere");
  std::filesystem::create_symlink(bin / "vaq-install", prefix.path() / "elsewhere" / "vaq-install");
  EXPECT_FALSE(std::filesystem::exists(bin / "install"));

  Tmux tmux(dir_.path(),
            "env VAQ_SOUND=off " + Quote((prefix.path() / "elsewhere" / "vaq-install").string()));
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor(kFirstQuestion, 8)) << tmux.Text();
  tmux.Keys("Escape");
  ASSERT_TRUE(tmux.WaitFor("exit status 0")) << tmux.Text();
  EXPECT_EQ(tmux.Row(11), "                            INSTALLATION NOT DONE!") << tmux.Text();
}

}  // namespace
}  // namespace vaq
