/*
 * Checks the installer's settings file from both sides: raw bytes are read into an
 * InstallSettings, and settings are written back as one line padded to 128 bytes. The fixture
 * gives a test its own directory, where INSTALL.INS is prepared and then compared as plain bytes.
 * A read yields either all four values or the complete defaults. The later tests make the write
 * itself fail, mostly in forked children run as root, and require the earlier file to survive.
 */
#include "installer/settings/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/installer/test_support.h"

namespace vaq {
namespace {

using testing::ReadFile;
using testing::SettingsFileBytes;
using testing::TempDir;
using testing::WriteFile;

// Expected whenever a file cannot be used whole. There is no mixed result: three good items
// without a fourth give these four values, not the three that were read.
const InstallSettings kDefaults{"A:", "B:", -1, -1};

class SettingsFile : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return dir_.Path() / "INSTALL.INS"; }
  // Makes a new DiskFile for each call, so nothing left open earlier can affect the result. The
  // trap must be idle afterwards: ReadSettings has to finish handling its own errors, also when it
  // falls back to defaults.
  InstallSettings Read() {
    DiskFile files(dir_.Path(), 'C');
    ErrorTrap trap;
    InstallSettings read = ReadSettings(files, trap);
    EXPECT_FALSE(trap.Handling());
    return read;
  }
  TempDir dir_{"vaq-installer"};
};

struct ReadCase {
  const char* what;
  std::string bytes;
  InstallSettings expected;
};

TEST_F(SettingsFile, ReadingCases) {
  // The numbers are 16-bit: -32768 is kept, while 40000 and -32769 make the file unusable. A text
  // of 254 characters is kept, but one of 255 is refused even with its closing quote, because a
  // longer text cut there has the same length. Items past the fourth and lines past the first do
  // not count.
  const ReadCase cases[] = {
      {"as written", SettingsFileBytes("\"C:\",\"D:\",0,1"), {"C:", "D:", 0, 1}},
      {"defaults as written", SettingsFileBytes("\"A:\",\"B:\",-1,-1"), kDefaults},
      {"unquoted drive texts", "C:,A:,-1,-1\r\n\x1a", {"C:", "A:", -1, -1}},
      {"unquoted with trailing blanks", "C:  ,A: ,0,0\r\n", {"C:", "A:", 0, 0}},
      {"blanks before items", "  \"C:\", \"E:\",  0,  -1\r\n", {"C:", "E:", 0, -1}},
      {"no line end, no end marker", "\"C:\",\"D:\",0,1", {"C:", "D:", 0, 1}},
      {"items after the fourth", "\"C:\",\"D:\",0,1,7,\"x\"\r\n", {"C:", "D:", 0, 1}},
      {"second line ignored", "\"C:\",\"D:\",0,1\r\n\"E:\",\"F:\",-1,-1\r\n", {"C:", "D:", 0, 1}},
      {"display of the smallest integer", "\"C:\",\"D:\",0,-32768\r\n", {"C:", "D:", 0, -32768}},
      {"other truth values", "\"C:\",\"D:\",5,7\r\n", {"C:", "D:", 5, 7}},
      {"empty quoted texts", "\"\",\"\",0,0\r\n", {"", "", 0, 0}},
      {"only the two drive texts", SettingsFileBytes("\"C:\",\"D:\""), kDefaults},
      {"three items", "\"C:\",\"D:\",0\r\n\x1a", kDefaults},
      {"three items and a comma", "\"C:\",\"D:\",0,\x1a", kDefaults},
      {"third item out of range", "\"C:\",\"D:\",40000,1\r\n", kDefaults},
      {"fourth item out of range", "\"C:\",\"D:\",0,-32769\r\n", kDefaults},
      {"empty file", "", kDefaults},
      {"end marker only", "\x1a", kDefaults},
      {"end marker before the items", "\x1a\"C:\",\"D:\",0,1\r\n", kDefaults},
      // A drive text is shown by its first character and written back in
      // quotes: a quote or a control code inside it makes the file unusable.
      {"quote inside an unquoted text", "C\"D,B:,-1,-1\r\n", kDefaults},
      {"form feed in a drive text", "\"\x0c:\",\"B:\",-1,-1\r\n", kDefaults},
      {"carriage return in a quoted text", "\"C\r:\",\"B:\",-1,-1\r\n", kDefaults},
      {"tab in a drive text", "\"C:\",\"\tB:\",-1,-1\r\n", kDefaults},
      // The reader cuts an item at 255 characters: such a text is not whole.
      {"drive text of 254 characters",
       "\"" + std::string(254, 'X') + "\",\"B:\",0,0\r\n",
       {std::string(254, 'X'), "B:", 0, 0}},
      {"quoted drive text of 255 characters", "\"" + std::string(255, 'X') + "\",\"B:\",0,0\r\n",
       kDefaults},
      {"unquoted drive text cut at 255", std::string(300, 'X') + ",B:,0,0\r\n", kDefaults},
  };
  for (const auto& c : cases) {
    WriteFile(File(), c.bytes);
    EXPECT_EQ(Read(), c.expected) << c.what;
    // The memory route (the fuzz target's) reads the same.
    EXPECT_EQ(ParseSettings(c.bytes), c.expected) << c.what << " (in memory)";
  }
}

TEST_F(SettingsFile, MissingFileGivesDefaults) { EXPECT_EQ(Read(), kDefaults); }

TEST_F(SettingsFile, NameMatchesWhateverItsCase) {
  WriteFile(dir_.Path() / "install.ins", "\"C:\",\"D:\",0,1\r\n\x1a");
  EXPECT_EQ(Read(), (InstallSettings{"C:", "D:", 0, 1}));
}

TEST_F(SettingsFile, DirectoryInPlaceOfTheFileGivesDefaults) {
  std::filesystem::create_directory(File());
  EXPECT_EQ(Read(), kDefaults);
}

TEST_F(SettingsFile, WritesDefaultsByteForByte) {
  DiskFile files(dir_.Path(), 'C');
  WriteSettings(files, kDefaults);
  // Spelled out in hex instead of built with SettingsFileBytes, so a mistake in that helper cannot
  // hide one in the writer. The items and commas take 15 bytes, CR, LF and 1Ah three more, which
  // leaves 110 zeros.
  const std::string expected_start =
      "\x22\x41\x3a\x22\x2c\x22\x42\x3a\x22\x2c\x2d\x31\x2c\x2d\x31\x0d\x0a\x1a";
  const std::string bytes = ReadFile(File());
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes.substr(0, 18), expected_start);
  EXPECT_EQ(bytes.substr(18), std::string(110, '\0'));
}

// Each case goes both ways, through the disk and in memory, so SettingsLine and ParseSettings
// cannot drift away from WriteSettings and ReadSettings. Empty texts still get their quotes.
TEST_F(SettingsFile, WritesEachValueForm) {
  const std::pair<InstallSettings, const char*> cases[] = {
      {{"C:", "D:", 0, 1}, "\"C:\",\"D:\",0,1"},
      {{"N:", "A:", -1, 0}, "\"N:\",\"A:\",-1,0"},
      {{"", "", 5, -32768}, "\"\",\"\",5,-32768"},
  };
  for (const auto& [settings, line] : cases) {
    DiskFile files(dir_.Path(), 'C');
    WriteSettings(files, settings);
    EXPECT_EQ(ReadFile(File()), SettingsFileBytes(line)) << line;
    EXPECT_EQ(Read(), settings) << line;
    EXPECT_EQ(SettingsLine(settings), line);  // what the fuzz target writes back
    EXPECT_EQ(ParseSettings(SettingsFileBytes(line)), settings) << line;
  }
}

TEST_F(SettingsFile, ReplacesAnyEarlierFileWhole) {
  // Longer than the 128 bytes written: writing over the old content without cutting it would leave
  // 172 of these characters at the end.
  WriteFile(File(), std::string(300, 'x'));
  DiskFile files(dir_.Path(), 'C');
  WriteSettings(files, {"C:", "A:", -1, -1});
  EXPECT_EQ(ReadFile(File()), SettingsFileBytes("\"C:\",\"A:\",-1,-1"));
}

TEST_F(SettingsFile, WhatIsReadReadsBackTheSameAfterWriting) {
  // Forms that WriteSettings does not produce, such as unquoted texts and an exponent. In the
  // third the two texts alone take 454 bytes, so both directions must go past the first 128.
  const std::string contents[] = {
      "C:,A:,-1,-1\r\n",
      "  C: , \"x,y\" ,1e3,-0\r\n",
      std::string(254, 'Y') + "," + std::string(200, '\xdb') + ",0,1\r\n",
  };
  for (const auto& bytes : contents) {
    WriteFile(File(), bytes);
    const InstallSettings read = Read();
    {
      DiskFile files(dir_.Path(), 'C');
      WriteSettings(files, read);
    }
    EXPECT_EQ(Read(), read) << bytes;
  }
}

TEST_F(SettingsFile, UnquotedTextsAreWrittenBackQuoted) {
  WriteFile(File(), "C:,A:,-1,-1\r\n");
  DiskFile files(dir_.Path(), 'C');
  ErrorTrap trap;
  const InstallSettings read = ReadSettings(files, trap);
  WriteSettings(files, read);
  EXPECT_EQ(ReadFile(File()), SettingsFileBytes("\"C:\",\"A:\",-1,-1"));
}

TEST_F(SettingsFile, WritingAfterAReadThatFailedPartWay) {
  // The failed read leaves the file open for input; writing closes it first.
  WriteFile(File(), "\"C:\",\"D:\"\r\n");
  DiskFile files(dir_.Path(), 'C');
  ErrorTrap trap;
  // The line has only two items, so the read runs out of data at the third, when the file is
  // already open.
  EXPECT_EQ(ReadSettings(files, trap), kDefaults);
  WriteSettings(files, {"C:", "D:", 0, 1});
  EXPECT_FALSE(files.IsOpen(kSettingsFileNumber));
  EXPECT_EQ(ReadFile(File()), SettingsFileBytes("\"C:\",\"D:\",0,1"));
}

TEST_F(SettingsFile, FileLeftOpenForOutputIsReplacedByTheNextWrite) {
  // An attempt that failed after opening leaves staged output behind; the
  // next attempt must drop it, not close it into the real file.
  WriteFile(File(), SettingsFileBytes("\"C:\",\"D:\",0,1"));
  DiskFile files(dir_.Path(), 'C');
  files.OpenFile("O", kSettingsFileNumber, kSettingsFileName);
  files.FilePrint(kSettingsFileNumber, {"partial"}, false);
  WriteSettings(files, {"E:", "F:", -1, -1});
  EXPECT_EQ(ReadFile(File()), SettingsFileBytes("\"E:\",\"F:\",-1,-1"));
}

// A symbolic link named INSTALL.INS is replaced by the settings file; the
// file it named, elsewhere and read-only, is never written.
TEST_F(SettingsFile, LinkAtTheNameIsReplacedAndItsTargetKept) {
  TempDir elsewhere{"vaq-installer-target"};
  WriteFile(elsewhere / "other.cfg", "keep");
  ::chmod((elsewhere / "other.cfg").c_str(), 0444);
  std::filesystem::create_symlink(elsewhere / "other.cfg", File());
  DiskFile files(dir_.Path(), 'C');
  WriteSettings(files, kDefaults);
  // ReadFile follows links, so the content check alone would also pass if the settings had gone
  // through the link into its target.
  EXPECT_FALSE(std::filesystem::is_symlink(File()));
  EXPECT_EQ(ReadFile(File()), SettingsFileBytes("\"A:\",\"B:\",-1,-1"));
  EXPECT_EQ(ReadFile(elsewhere / "other.cfg"), "keep");
}

// A settings file whose permission bits refuse the user gives 70, the
// installer's write-protect retry; once the user may write it, the next
// attempt in the same run writes it. Run as nobody in a child process.
TEST_F(SettingsFile, ReadOnlySettingsFileRaises70UntilItIsWritable) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const std::string earlier = SettingsFileBytes("\"C:\",\"D:\",0,1");
  WriteFile(File(), earlier);
  // Anyone may create and rename files in this directory, so the refusal can come only from the
  // file's own mode. A replacement by rename needs rights on the directory alone and would
  // otherwise succeed.
  ASSERT_EQ(::chmod(dir_.Path().c_str(), 0777), 0);
  // Makes the child's user the owner, so that it may change the mode itself later.
  ASSERT_EQ(::chown(File().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chmod(File().c_str(), 0444), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group goes first: once the user id is no longer root, setgid would be refused. The exit
    // codes 10 to 14 name the step that failed, because gtest failures recorded in the child would
    // be lost. Leaving by _exit also keeps the child from destroying its copy of the fixture.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    DiskFile files(dir_.Path(), 'C');
    try {
      WriteSettings(files, kDefaults);
      ::_exit(11);
    } catch (const NumberedError& e) {
      if (e.Number() != kDiskWriteProtect) ::_exit(12);
    }
    if (ReadFile(File()) != earlier) ::_exit(13);
    if (::chmod(File().c_str(), 0644) != 0) ::_exit(14);
    WriteSettings(files, kDefaults);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // On failure this prints the raw wait status; on Linux the exit code is its second byte, so 3072
  // means code 12.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(File()), SettingsFileBytes("\"A:\",\"B:\",-1,-1"));
  EXPECT_EQ(testing::FileNames(dir_.Path()), std::set<std::string>{"INSTALL.INS"});
}

// Real faults: a read-only bind mount and a full tmpfs, in a child process
// with a mount namespace of its own.
TEST_F(SettingsFile, WriteProtectedDirectoryRaises70AndKeepsTheFile) {
  const std::string earlier = SettingsFileBytes("\"C:\",\"D:\",0,1");
  WriteFile(File(), earlier);
  const auto dir = dir_.Path();
  testing::ExpectInMountNamespace([&]() -> std::string {
    // A read-only mount refuses root as well, which permission bits do not, so no change of user
    // is needed here.
    if (!testing::BindReadOnly(dir)) return "SKIP: read-only bind mount failed";
    DiskFile files(dir, 'C');
    try {
      WriteSettings(files, kDefaults);
      return "writing on a read-only mount did not fail";
    } catch (const NumberedError& e) {
      if (e.Number() != kDiskWriteProtect) return "error " + std::to_string(e.Number());
    }
    if (ReadFile(dir / "INSTALL.INS") != earlier) return "earlier file changed";
    if (!testing::RemountWritable(dir)) return "remount rw failed";
    WriteSettings(files, kDefaults);  // a new attempt once writable
    if (ReadFile(dir / "INSTALL.INS") != SettingsFileBytes("\"A:\",\"B:\",-1,-1"))
      return "second attempt did not write the file";
    return {};
  });
}

TEST_F(SettingsFile, FullDiskRaisesAnErrorAndKeepsTheFile) {
  const auto dir = dir_.Path();
  testing::ExpectInMountNamespace([&]() -> std::string {
    // The mount covers the directory and hides what was in it, so the earlier settings are written
    // inside the new file system.
    const std::string earlier = SettingsFileBytes("\"C:\",\"D:\",0,1");
    if (!testing::MountFullDisk(dir, earlier)) return "SKIP: tmpfs mount failed";
    DiskFile files(dir, 'C');
    try {
      WriteSettings(files, kDefaults);
      return "writing on a full disk did not fail";
    } catch (const NumberedError& e) {
      if (e.Number() != kDiskFull && e.Number() != kTooManyFiles)
        return "error " + std::to_string(e.Number());
    }
    if (ReadFile(dir / "INSTALL.INS") != earlier) return "earlier file changed";
    // FILLER belongs to the disk setup; a further name would be staged output that the failed
    // write did not remove.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const auto name = entry.path().filename().string();
      if (name != "INSTALL.INS" && name != "FILLER") return "left behind: " + name;
    }
    return {};
  });
}

}  // namespace
}  // namespace vaq
