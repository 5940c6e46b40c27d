/*
 * Drives DiskFile against real files in a temporary folder and compares the bytes on disk, the
 * values read back and the error numbers raised. Output is staged: it goes to a temporary file
 * that takes over the real name on closing, while abandoning it or destroying the table drops it.
 * For record files, GetRecord refills a buffer that FieldRecord exposes as a view. Sequential
 * input hands out one text or integer item at a time.
 */
#include "services/files/disk_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "tests/support/error_of.h"
#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

using testing::ErrorOf;
using testing::FileNames;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The bytes a closed output file holds: the text, 1Ah, zeros to 128-byte blocks.
std::string Closed(std::string text) {
  // The marker goes in before the filler is worked out: 22 characters make 23 bytes, and 105 zeros
  // follow. The outer % 128 gives 0 instead of 128 when text and marker fill a block exactly, as
  // 127 characters do.
  text.push_back('\x1a');
  text.append((128 - text.size() % 128) % 128, '\0');
  return text;
}

class DiskFileTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_.Path() / name; }
  // Runs one whole output cycle and returns the bytes left on disk. It has a table of its own, so
  // files_ stays untouched, and it reads after CloseFile because the name does not hold the new
  // text before that.
  std::string Written(const std::function<void(DiskFile&)>& write) {
    DiskFile disk(dir_.Path());
    disk.OpenFile("O", 1, "OUT.TXT");
    write(disk);
    disk.CloseFile(1);
    return ReadFile(Path("OUT.TXT"));
  }

  // Declared before files_, so the folder exists when the table is built over it and is still
  // there when the table is destroyed and drops its open output.
  TempDir dir_{"vaq-files"};
  DiskFile files_{dir_.Path()};
};

// --- Output -----------------------------------------------------------------

TEST_F(DiskFileTest, OneLineFileIsOneFullBlock) {
  std::string bytes = Written([](DiskFile& d) { d.FilePrint(1, {"ABCDEFGHIJKLMNOPQRST"}); });
  // Asserted first, because substr throws when its start lies past the end of the string.
  ASSERT_EQ(bytes.size(), 128u);
  // 20 letters, CR, LF and the marker make 23 bytes, which leaves 105 of the 128 for zeros.
  EXPECT_EQ(bytes.substr(0, 23), "ABCDEFGHIJKLMNOPQRST\r\n\x1a");
  EXPECT_EQ(bytes.substr(23), std::string(105, '\0'));
}

TEST_F(DiskFileTest, SettingsLineInWriteForm) {
  std::string bytes = Written([](DiskFile& d) { d.FileWrite(1, {"A:", "B:", -1, -1}); });
  EXPECT_EQ(bytes, Closed("\"A:\",\"B:\",-1,-1\r\n"));
  EXPECT_EQ(bytes.size(), 128u);
}

TEST_F(DiskFileTest, PrintAndWriteForms) {
  const std::string kText = "TEXT";
  struct Case {
    std::function<void(DiskFile&)> write;
    std::string expected;
  };
  // Print form gives a number a blank or minus sign in front and a blank behind, and sets strings
  // side by side with nothing between. Write form quotes strings, puts commas between items and
  // adds no blanks. Both drop the zero before the decimal point, so -0.75 prints as "-.75 ".
  const Case cases[] = {
      {[](DiskFile& d) { d.FilePrint(1, {"TABLE"}); }, "TABLE\r\n"},
      {[](DiskFile& d) {
         d.FilePrint(1, {"0,", Single{12.5}});
       },
       "0, 12.5 \r\n"},
      {[](DiskFile& d) { d.FilePrint(1, {Single{100}}); }, " 100 \r\n"},
      {[](DiskFile& d) { d.FilePrint(1, {Single{-0.75}}); }, "-.75 \r\n"},
      {[](DiskFile& d) {
         d.FilePrint(1, {100, -1, 0, -32768, 32767});
       },
       " 100 -1  0 -32768  32767 \r\n"},
      {[](DiskFile& d) {
         d.FilePrint(1, {"1,0"});
         // Passing false leaves out the CR LF, so V, the number and the quoted x end up on one
         // line.
         d.FilePrint(1, {"V"}, false);
         d.FilePrint(1, {Single{1}}, false);
         d.FilePrint(1, {"\"x\""});
       },
       "1,0\r\nV 1 \"x\"\r\n"},
      {[](DiskFile& d) { d.FilePrint(1, {}); }, "\r\n"},
      {[&](DiskFile& d) {
         d.FilePrint(1, {kText, std::string_view("SV"), Text("T")});
       },
       "TEXTSVT\r\n"},
      {[](DiskFile& d) { d.FileWrite(1, {""}); }, "\"\"\r\n"},
      {[](DiskFile& d) {
         d.FileWrite(1, {"A:", "B:", -1, 0});
       },
       "\"A:\",\"B:\",-1,0\r\n"},
      {[](DiskFile& d) {
         d.FileWrite(1, {Single{100}, Single{-1}, Single{0.5}, Single{0}});
       },
       "100,-1,.5,0\r\n"},
      {[](DiskFile& d) {
         d.FileWrite(1, {Single{1e7}, 7, "a,b"});
       },
       "1E+07,7,\"a,b\"\r\n"},
      {[](DiskFile& d) { d.FileWrite(1, {}); }, "\r\n"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(Written(cases[i].write), Closed(cases[i].expected)) << "case " << i;
  }
}

TEST_F(DiskFileTest, EmptyOutputFileHoldsTheMarkerBlock) {
  EXPECT_EQ(Written([](DiskFile&) {}), Closed(""));
}

// Lengths around the 128-byte blocks and the 64 KiB buffer.
TEST_F(DiskFileTest, LengthIsWholeBlocksAtEverySize) {
  // With 127 characters the marker fills the block and the file is 128 bytes; with 128 it spills
  // over and the file is 256. In the same way 65535 characters and the marker make exactly 64 KiB.
  for (std::size_t n :
       {1u, 125u, 126u, 127u, 128u, 129u, 65534u, 65535u, 65536u, 65537u, 131071u, 200001u}) {
    std::string text;
    // Cycling letters reveal a misplaced piece, where a run of one letter could show only a wrong
    // length.
    for (std::size_t i = 0; i < n; ++i) text.push_back(static_cast<char>('a' + i % 26));
    std::string bytes = Written([&](DiskFile& d) { d.FilePrint(1, {text}, false); });
    EXPECT_EQ(bytes, Closed(text)) << n;
    EXPECT_EQ(bytes.size() % 128, 0u);
  }
}

TEST_F(DiskFileTest, ManyLinesStreamThroughTheBuffer) {
  std::string expected;
  std::string bytes = Written([&](DiskFile& d) {
    for (int i = 0; i < 30000; ++i) {
      // The text without a line end and the number with its blanks form one line, so i = 17 gives
      // "0, 17 " and CR LF. The expected text grows in step with the file.
      d.FilePrint(1, {"0,"}, false);
      d.FilePrint(1, {i});
      expected += "0, " + std::to_string(i) + " \r\n";
    }
  });
  EXPECT_EQ(bytes, Closed(expected));
}

// --- Staged output ----------------------------------------------------------

// Each open output file has its own sink; small and large blocks (past the
// 64 KiB buffer) land in order among printed items, and the block filler
// counts them all.
TEST_F(DiskFileTest, OutputSinksWriteBlocksInOrderWithPrintedItems) {
  const std::string large(200000, 'L');
  files_.OpenFile("O", 1, "ONE.DIF");
  files_.OpenFile("O", 2, "TWO.DIF");
  // The reference is kept across FilePrint and further writes, so it has to stay valid until the
  // file is closed. After that, asking for the sink raises kBadFileNumber.
  ByteSink& one = files_.OutputSink(1);
  ByteSink& two = files_.OutputSink(2);
  EXPECT_NE(&one, &two);
  one.Write("a");
  two.Write("b");
  files_.FilePrint(1, {"x"}, false);
  // The short pieces before this may still be buffered, so a large block sent straight to the file
  // would overtake them.
  one.Write(large);
  one.Write("z");
  files_.CloseFile(1);
  files_.CloseFile(2);
  EXPECT_EQ(ReadFile(Path("ONE.DIF")), Closed("ax" + large + "z"));
  EXPECT_EQ(ReadFile(Path("TWO.DIF")), Closed("b"));
  EXPECT_EQ(ErrorOf([&] { files_.OutputSink(1); }), kBadFileNumber);
  files_.OpenFile("R", 3, "TWO.DIF", 64);
  EXPECT_EQ(ErrorOf([&] { files_.OutputSink(3); }), kBadFileMode);
}

TEST_F(DiskFileTest, OutputReplacesTheEarlierFileOnlyWhenClosed) {
  WriteFile(Path("OUT.DIF"), "earlier");
  files_.OpenFile("O", 1, "OUT.DIF");
  // 100000 characters exceed the 64 KiB buffer, so output has reached the disk before the check
  // that the old file is unchanged. A short text might still sit in memory and prove nothing.
  files_.FilePrint(1, {std::string(100000, 'x')});
  EXPECT_EQ(ReadFile(Path("OUT.DIF")), "earlier");
  const std::set<std::string> names = dir_.Names();
  // Guards the use of begin() below. The set is sorted and a dot comes before O, so the first name
  // is the temporary one.
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names.begin()->rfind(".OUT.DIF.", 0), 0u) << *names.begin();  // a dot-named temporary
  files_.CloseFile(1);
  EXPECT_EQ(ReadFile(Path("OUT.DIF")), Closed(std::string(100000, 'x') + "\r\n"));
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"OUT.DIF"});
}

TEST_F(DiskFileTest, AbandonKeepsTheEarlierFileAndLeavesNothing) {
  WriteFile(Path("OUT.DIF"), "earlier");
  files_.OpenFile("O", 1, "OUT.DIF");
  files_.OpenFile("O", 2, "NEW.DIF");
  // File 1 has an earlier version to keep and file 2 has none, so its name must not appear at all.
  // Going past the buffer makes sure that abandoning has a partly written temporary to remove.
  files_.FilePrint(1, {std::string(70000, 'x')});
  files_.FilePrint(2, {"y"});
  files_.AbandonFile(1);
  files_.AbandonFile(2);
  EXPECT_FALSE(files_.IsOpen(1));
  EXPECT_FALSE(files_.IsOpen(2));
  EXPECT_EQ(ReadFile(Path("OUT.DIF")), "earlier");
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"OUT.DIF"});
  files_.OpenFile("O", 1, "OUT.DIF");  // the number is free again
}

TEST_F(DiskFileTest, DestroyingTheTableAbandonsOpenOutput) {
  WriteFile(Path("OUT.DIF"), "earlier");
  {
    DiskFile disk(dir_.Path());
    disk.OpenFile("O", 1, "OUT.DIF");
    // There is no CloseFile, so the scope ends with number 1 still open. Leaving early, as an
    // exception would, must not replace a good file with a partial one.
    disk.FilePrint(1, {"new"});
  }
  EXPECT_EQ(ReadFile(Path("OUT.DIF")), "earlier");
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"OUT.DIF"});
}

TEST_F(DiskFileTest, NamesMatchCaseInsensitivelyAndNewOnesAreUpperCase) {
  WriteFile(Path("out.dif"), "earlier");
  // Replacing keeps the spelling found on disk, out.dif, and not the one passed in. The mode
  // letter may be lower case too, as the next open shows.
  files_.OpenFile("O", 1, "Out.Dif");
  files_.FilePrint(1, {"new"});
  files_.CloseFile(1);
  files_.OpenFile("o", 2, "new.dif");
  files_.CloseFile(2);
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{"NEW.DIF", "out.dif"}));
  EXPECT_EQ(ReadFile(Path("out.dif")), Closed("new\r\n"));
}

TEST_F(DiskFileTest, ReplacedFileKeepsItsPermissionsAndNewFilesFollowTheUmask) {
  WriteFile(Path("KEEP.DIF"), "earlier");
  // A newly written file takes over the name on closing, so the 0640 would be lost if the mode
  // were not carried across.
  ASSERT_EQ(chmod(Path("KEEP.DIF").c_str(), 0640), 0);
  files_.OpenFile("O", 1, "KEEP.DIF");
  files_.CloseFile(1);
  files_.OpenFile("O", 2, "FRESH.DIF");
  files_.CloseFile(2);
  struct stat info;
  ASSERT_EQ(stat(Path("KEEP.DIF").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  // The umask can be read only by setting it, so it is set to 0 and put back at once. With a mask
  // of 022 a new file gets 0644.
  mode_t mask = umask(0);
  umask(mask);
  ASSERT_EQ(stat(Path("FRESH.DIF").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

// A default ACL on a folder, as setfacl -d -m u::rw,g::rw,o::r gives it.
bool SetDefaultAcl(const fs::path& folder) {
  struct Entry {
    std::uint16_t tag;
    std::uint16_t permissions;
    std::uint32_t id;
  };
  constexpr std::uint32_t kNoId = 0xFFFFFFFF;
  // The bytes are passed on as they lie in memory, so the order and widths of the fields matter: a
  // 4-byte version and three 8-byte entries, 28 bytes without padding. The entries stand for
  // owner, group and others, with permissions 6, 6 and 4.
  const struct {
    std::uint32_t version;
    Entry entries[3];
  } acl = {2, {{0x01, 6, kNoId}, {0x04, 6, kNoId}, {0x20, 4, kNoId}}};
  return ::setxattr(folder.c_str(), "system.posix_acl_default", &acl, sizeof acl, 0) == 0;
}

// A new file, output or record file alike, takes its mode as any new file
// does: where the folder has a default ACL, from the ACL, not the umask.
TEST_F(DiskFileTest, NewFilesTakeTheFoldersDefaultAcl) {
  fs::create_directory(Path("shared"));
  if (!SetDefaultAcl(Path("shared"))) GTEST_SKIP() << "no ACLs on this file system";
  // This mask would cut 0666 to 0644, so the expected 0664 can come only from the ACL. The umask
  // belongs to the whole process and is put back before the assertions, which could leave the test
  // early.
  const mode_t mask = umask(022);
  DiskFile shared(Path("shared"));
  shared.OpenFile("R", 1, "NEW.DAT");
  shared.OpenFile("O", 2, "NEW.TXT");
  shared.CloseAllFiles();
  umask(mask);
  for (const char* name : {"NEW.DAT", "NEW.TXT"}) {
    struct stat info;
    ASSERT_EQ(stat(Path("shared").append(name).c_str(), &info), 0) << name;
    EXPECT_EQ(info.st_mode & 0777, 0664u) << name;
  }
}

// The link is replaced by the new file; the file it named keeps its bytes.
// Append reads the earlier text through the link all the same.
TEST_F(DiskFileTest, OutputReplacesASymbolicLinkAsALink) {
  fs::create_directory(Path("real"));
  WriteFile(Path("real/data.txt"), "earlier\x1a");
  // A relative target is resolved from the folder that holds the link, not from the working
  // directory.
  fs::create_symlink("real/data.txt", Path("LINK.DIF"));
  fs::create_symlink("real/data.txt", Path("MORE.DIF"));
  files_.OpenFile("O", 1, "LINK.DIF");
  files_.FilePrint(1, {"new"});
  files_.CloseFile(1);
  files_.OpenFile("A", 1, "MORE.DIF");
  files_.FilePrint(1, {"+"});
  files_.CloseFile(1);
  EXPECT_FALSE(fs::is_symlink(Path("LINK.DIF")));
  EXPECT_EQ(ReadFile(Path("LINK.DIF")), Closed("new\r\n"));
  EXPECT_FALSE(fs::is_symlink(Path("MORE.DIF")));
  // The old marker is dropped, the new text follows "earlier" directly, and closing adds a new
  // marker and filler.
  EXPECT_EQ(ReadFile(Path("MORE.DIF")), Closed("earlier+\r\n"));
  EXPECT_EQ(ReadFile(Path("real/data.txt")), "earlier\x1a");
}

// A directory, FIFO or device at the name: 58 "File already exists".
TEST_F(DiskFileTest, OnlyARegularFileIsEverReplaced) {
  fs::create_directory(Path("SUB.DIF"));
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("O", 1, "SUB.DIF"); }), kFileAlreadyExists);
  EXPECT_FALSE(files_.IsOpen(1));
  EXPECT_TRUE(fs::is_directory(Path("SUB.DIF")));
  ASSERT_EQ(mkfifo(Path("PIPE.DIF").c_str(), 0600), 0);
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("O", 1, "PIPE.DIF"); }), kFileAlreadyExists);
  // Append has to read the earlier bytes, and opening a FIFO for reading can wait for a writer, so
  // the file type must be settled before any blocking open.
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("A", 1, "PIPE.DIF"); }), kFileAlreadyExists);
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{"PIPE.DIF", "SUB.DIF"}));
}

// A record file that must be there: missing gives 53 and creates nothing;
// a present one reads as OpenFile "R" does.
TEST_F(DiskFileTest, OpenExistingRecordFileNeverCreates) {
  EXPECT_EQ(ErrorOf([&] { files_.OpenExistingRecordFile(3, "GONE.DF", 64); }), kFileNotFound);
  EXPECT_FALSE(files_.IsOpen(3));
  EXPECT_TRUE(dir_.Names().empty());
  EXPECT_EQ(ErrorOf([&] { files_.OpenExistingRecordFile(0, "GONE.DF", 64); }), kBadFileNumber);
  // An overlong name gives kBadFileNumber here, as it does in OpenFile, whereas DeleteFile gives
  // kBadFileName.
  EXPECT_EQ(ErrorOf([&] { files_.OpenExistingRecordFile(3, "TOOLONGNAME.DF", 64); }),
            kBadFileNumber);
  fs::create_directory(Path("DIR.DF"));
  EXPECT_EQ(ErrorOf([&] { files_.OpenExistingRecordFile(3, "DIR.DF", 64); }), kFileNotFound);
  WriteFile(Path("data.df"), std::string(64, 'a') + std::string(10, 'b'));
  files_.OpenExistingRecordFile(3, "DATA.DF", 64);
  EXPECT_EQ(ErrorOf([&] { files_.OpenExistingRecordFile(3, "DATA.DF", 64); }), kFileAlreadyOpen);
  // The view is taken before any record is read. It shows the file's record buffer, so GetRecord
  // changes what it holds without another FieldRecord call.
  std::string_view record = files_.FieldRecord(3, 64);
  files_.GetRecord(3, 2);
  // Record 2 starts at byte 64 of 74, so 10 bytes are data and 54 are filler. The partial record
  // still counts, which makes the total 2.
  EXPECT_EQ(record, std::string(10, 'b') + std::string(54, '\0'));
  EXPECT_EQ(files_.RecordCount(3), 2);
}

TEST_F(DiskFileTest, AppendContinuesBeforeTheMarker) {
  WriteFile(Path("LOG.TXT"), Closed("abc\r\n"));
  files_.OpenFile("A", 1, "LOG.TXT");
  files_.FilePrint(1, {"def"});
  files_.CloseFile(1);
  EXPECT_EQ(ReadFile(Path("LOG.TXT")), Closed("abc\r\ndef\r\n"));
  std::string big(150000, 'q');  // no marker at all: everything is kept
  WriteFile(Path("BIG.TXT"), big);
  files_.OpenFile("a", 1, "BIG.TXT");
  files_.FilePrint(1, {"!"}, false);
  files_.CloseFile(1);
  EXPECT_EQ(ReadFile(Path("BIG.TXT")), Closed(big + "!"));
  // Appending to a missing file starts an empty one, which closes as a single marker block.
  files_.OpenFile("A", 1, "NEW.TXT");
  files_.CloseFile(1);
  EXPECT_EQ(ReadFile(Path("NEW.TXT")), Closed(""));
}

// --- Opening and its errors -------------------------------------------------

TEST_F(DiskFileTest, OpenFileErrorsInTheirOrder) {
  WriteFile(Path("IN.TXT"), "x");
  files_.OpenFile("I", 1, "IN.TXT");
  struct Case {
    std::string_view mode;
    int number;
    std::string_view name;
    int error;
  };
  // Some rows break several rules at once to show the order of the checks. A bad name and a bad
  // number share kBadFileNumber, so the row with number 1 and an overlong name tells them apart:
  // number 1 is open, and checking it first would give kFileAlreadyOpen. Valid numbers run from 1
  // to 127.
  const Case cases[] = {
      {"X", 2, "IN.TXT", kBadFileMode},
      {"", 2, "IN.TXT", kBadFileMode},
      {"X", 0, "BAD\x01", kBadFileMode},  // the mode comes first
      {"I", 0, "BAD\x01", kBadFileNumber},
      {"I", 1, "ABCDEFGHI.TXT", kBadFileNumber},  // the name before the number
      {"I", 0, "IN.TXT", kBadFileNumber},
      {"I", 128, "IN.TXT", kBadFileNumber},
      {"I", -1, "IN.TXT", kBadFileNumber},
      {"I", 1, "IN.TXT", kFileAlreadyOpen},
      {"O", 1, "OTHER.TXT", kFileAlreadyOpen},
      {"I", 2, "MISSING.TXT", kFileNotFound},
      {"O", 2, "in.txt", kFileAlreadyOpen},  // open under another number
      {"A", 2, "IN.TXT", kFileAlreadyOpen},
      {"I", 2, "A:IN.TXT", kBadFileNumber},
      {"O", 2, "../ESCAPE.TXT", kBadFileNumber},
      {"O", 2, "/tmp/ESCAPE", kBadFileNumber},
      {
          "R",
          2,
          "REC.DAT",
          kIllegalFunctionCall,
      },
  };
  for (const auto& c : cases) {
    // The row that needs a bad record length is recognised by its expected error. Another row
    // expecting kIllegalFunctionCall would get -1 as well.
    int record_length = c.error == kIllegalFunctionCall ? -1 : 0;
    EXPECT_EQ(ErrorOf([&] { files_.OpenFile(c.mode, c.number, c.name, record_length); }), c.error)
        << c.mode << " " << c.number << " " << c.name;
    // Later rows rely on number 2 being free, so a refused open must not leave it taken.
    EXPECT_FALSE(files_.IsOpen(2));
  }
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"IN.TXT"});
  EXPECT_FALSE(fs::exists(dir_.Path().parent_path() / "ESCAPE.TXT"));
  // Input may open the same file under a second number.
  files_.OpenFile("i", 2, "C:in.txt");
  files_.OpenFile("I", 127, "IN.TXT");
  EXPECT_TRUE(files_.IsOpen(127));
}

TEST_F(DiskFileTest, FileNumberOfAFailedOpenStaysFree) {
  EXPECT_EQ(ErrorOf([&] { files_.OpenFile("I", 3, "NONE.DF"); }), kFileNotFound);
  EXPECT_FALSE(files_.IsOpen(3));
  WriteFile(Path("NONE.DF"), "x");
  files_.OpenFile("I", 3, "NONE.DF");
  EXPECT_TRUE(files_.IsOpen(3));
}

TEST_F(DiskFileTest, InputOfADirectoryOrAFifoIsNotFoundAndNeverWaits) {
  fs::create_directory(Path("DIR.DF"));
  ASSERT_EQ(mkfifo(Path("FIFO.DF").c_str(), 0600), 0);
  // Opening a FIFO that has no writer normally blocks, so if the check for a regular file were
  // lost, this test could hang instead of failing.
  for (const char* name : {"DIR.DF", "FIFO.DF"}) {
    EXPECT_EQ(ErrorOf([&] { files_.OpenFile("I", 1, name); }), kFileNotFound) << name;
    EXPECT_EQ(ErrorOf([&] { files_.OpenFile("R", 1, name, 64); }), kFileNotFound) << name;
  }
}

TEST_F(DiskFileTest, DriveLetterIsTheTablesOwn) {
  DiskFile on_a(dir_.Path(), 'A');
  on_a.OpenFile("O", 1, "a:X.TXT");
  on_a.CloseFile(1);
  // The letter given to the table replaces C and does not join it.
  EXPECT_EQ(ErrorOf([&] { on_a.OpenFile("I", 1, "C:X.TXT"); }), kBadFileNumber);
  EXPECT_TRUE(fs::exists(Path("X.TXT")));
}

TEST_F(DiskFileTest, CloseOfANumberNotOpenDoesNothing) {
  // Free and out-of-range numbers are ignored alike, whereas FilePrint and InputText raise
  // kBadFileNumber for them. A caller can close without asking IsOpen first.
  files_.CloseFile(1);
  files_.CloseFile(0);
  files_.CloseFile(999);
  files_.CloseFile(-5);
  files_.AbandonFile(1);
  files_.CloseAllFiles();
}

TEST_F(DiskFileTest, CloseAllFilesClosesAndCompletesEverything) {
  WriteFile(Path("IN.TXT"), "x");
  files_.OpenFile("I", 3, "IN.TXT");
  files_.OpenFile("O", 1, "OUT.DIF");
  files_.OpenFile("R", 7, "REC.DAT", 64);
  files_.FilePrint(1, {"done"});
  // Unlike destroying the table, this completes staged output, so OUT.DIF gets its marker block
  // and its name.
  files_.CloseAllFiles();
  for (int n : {1, 3, 7}) EXPECT_FALSE(files_.IsOpen(n));
  EXPECT_EQ(ReadFile(Path("OUT.DIF")), Closed("done\r\n"));
}

// --- Wrong-mode operations ----------------------------------------------------

TEST_F(DiskFileTest, OperationsInTheWrongModeOrOnAClosedNumber) {
  WriteFile(Path("IN.TXT"), "x");
  files_.OpenFile("I", 1, "IN.TXT");
  files_.OpenFile("O", 2, "OUT.TXT");
  files_.OpenFile("R", 3, "REC.DAT", 64);
  struct Case {
    const char* what;
    std::function<void()> action;
    int error;
  };
  // The error depends on the operation as well as on the file. A closed number gives
  // kBadFileNumber for print, input and field but kBadFileMode for GetRecord, while number 0 gives
  // kBadFileNumber there too. Input from an output file counts as past the end, and from a record
  // file as a wrong mode. Record 0 and record -1 also raise different errors.
  const Case cases[] = {
      {"print to input", [&] { files_.FilePrint(1, {"x"}); }, kBadFileMode},
      {"write to input", [&] { files_.FileWrite(1, {"x"}); }, kBadFileMode},
      {"print to record", [&] { files_.FilePrint(3, {"x"}); }, kBadFileMode},
      {"print to closed", [&] { files_.FilePrint(9, {"x"}); }, kBadFileNumber},
      {"write to 0", [&] { files_.FileWrite(0, {"x"}); }, kBadFileNumber},
      {"input from output", [&] { files_.InputText(2); }, kInputPastEnd},
      {"input number from output", [&] { files_.InputInteger(2); }, kInputPastEnd},
      {"input from record", [&] { files_.InputText(3); }, kBadFileMode},
      {"input from closed", [&] { files_.InputText(9); }, kBadFileNumber},
      {"input from 200", [&] { files_.InputInteger(200); }, kBadFileNumber},
      {"field on closed", [&] { files_.FieldRecord(9, 10); }, kBadFileNumber},
      {"field on input", [&] { files_.FieldRecord(1, 10); }, kBadFileMode},
      {"field too wide", [&] { files_.FieldRecord(3, 65); }, kFieldOverflow},
      {"field negative", [&] { files_.FieldRecord(3, -1); }, kIllegalFunctionCall},
      {"get on closed", [&] { files_.GetRecord(9); }, kBadFileMode},
      {"get numbered on closed", [&] { files_.GetRecord(9, 1); }, kBadFileMode},
      {"get on input", [&] { files_.GetRecord(1, 1); }, kBadFileMode},
      {"get on output", [&] { files_.GetRecord(2); }, kBadFileMode},
      {"get on 0", [&] { files_.GetRecord(0, 1); }, kBadFileNumber},
      {"record 0", [&] { files_.GetRecord(3, 0); }, kBadRecordNumber},
      {"record -1", [&] { files_.GetRecord(3, -1); }, kIllegalFunctionCall},
      {"count of input", [&] { files_.RecordCount(1); }, kBadFileMode},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.action), c.error) << c.what;
  // A refused operation must leave the file it was tried on open.
  for (int n : {1, 2, 3}) EXPECT_TRUE(files_.IsOpen(n));
}

// --- Record files -------------------------------------------------------------

TEST_F(DiskFileTest, MissingRecordFileIsCreatedEmptyAndReadsZeros) {
  files_.OpenFile("R", 3, "NEW.DF", 64);
  EXPECT_TRUE(fs::exists(Path("NEW.DF")));
  EXPECT_EQ(fs::file_size(Path("NEW.DF")), 0u);
  std::string_view record = files_.FieldRecord(3, 64);
  // Reading past the end is no error: it fills the buffer with zeros and adds nothing to the file,
  // so the count stays 0.
  files_.GetRecord(3, 1);
  EXPECT_EQ(record, std::string(64, '\0'));
  EXPECT_EQ(files_.RecordCount(3), 0);
}

TEST_F(DiskFileTest, RecordsSpanBlocksAndAreZeroFilledPastTheEnd) {
  std::string data;
  // The values run from 1 to 251 and are never 0, so filler cannot be mistaken for data.
  for (int i = 0; i < 300; ++i) data.push_back(static_cast<char>(i % 251 + 1));
  WriteFile(Path("DATA.DF"), data);
  files_.OpenFile("R", 3, "data.df", 64);
  std::string_view record = files_.FieldRecord(3, 64);
  // Both views start at the first byte of the same buffer; a second call does not move on past the
  // first field.
  std::string_view head = files_.FieldRecord(3, 4);
  // 300 bytes make four full records of 64, and the 44 left over count as a fifth.
  EXPECT_EQ(files_.RecordCount(3), 5);
  for (long n = 1; n <= 4; ++n) {
    // Without a number, GetRecord reads the record after the last one read, starting at 1 on a
    // newly opened file.
    files_.GetRecord(3);
    EXPECT_EQ(record, data.substr(static_cast<std::size_t>(n - 1) * 64, 64)) << n;
    EXPECT_EQ(head, data.substr(static_cast<std::size_t>(n - 1) * 64, 4)) << n;
  }
  files_.GetRecord(3);  // record 5 reaches past the end
  // Only 44 bytes remain from byte 256, and the other 20 must be zeros, not leftovers of record 4.
  EXPECT_EQ(record, data.substr(256) + std::string(20, '\0'));
  files_.GetRecord(3, 9);
  EXPECT_EQ(record, std::string(64, '\0'));
  files_.GetRecord(3, 2);
  EXPECT_EQ(record, data.substr(64, 64));
  // The position follows the latest read wherever it was, so record 3 comes after 2, and not
  // record 10.
  files_.GetRecord(3);
  EXPECT_EQ(record, data.substr(128, 64));
}

TEST_F(DiskFileTest, RecordLengthZeroMeans128) {
  std::string data(300, 'r');
  // This is the first byte of record 2 only if a record is 128 bytes long.
  data[128] = 'S';
  WriteFile(Path("DATA.DF"), data);
  files_.OpenFile("R", 1, "DATA.DF");
  EXPECT_EQ(ErrorOf([&] { files_.FieldRecord(1, 129); }), kFieldOverflow);
  std::string_view record = files_.FieldRecord(1, 128);
  files_.GetRecord(1, 2);
  EXPECT_EQ(record, "S" + std::string(127, 'r'));
  EXPECT_EQ(files_.RecordCount(1), 3);
}

// Data files hold more records than a 16-bit number counts; reading jumps
// between 64 KiB windows in both directions.
TEST_F(DiskFileTest, RecordNumbersBeyond32767AndRandomAccess) {
  constexpr long kRecords = 40000;
  std::string data(static_cast<std::size_t>(kRecords) * 64, '\0');
  for (long n = 0; n < kRecords; ++n) {
    std::string tag = std::to_string(n + 1);
    // Each record begins with its own number as text, so reading the wrong record shows at once.
    data.replace(static_cast<std::size_t>(n) * 64, tag.size(), tag);
  }
  WriteFile(Path("BIG.DF"), data);
  files_.OpenFile("R", 3, "BIG.DF", 64);
  std::string_view record = files_.FieldRecord(3, 64);
  EXPECT_EQ(files_.RecordCount(3), kRecords);
  // A 64 KiB window holds 1024 of these records, so going from 1025 to 1024 steps back over the
  // first window edge. 32767 and 32768 lie on either side of the 16-bit limit.
  for (long n : {32767L, 32768L, 40000L, 1L, 1025L, 1024L, 39999L, 20000L}) {
    files_.GetRecord(3, n);
    EXPECT_EQ(record, data.substr(static_cast<std::size_t>(n - 1) * 64, 64)) << n;
  }
  files_.GetRecord(3, 1);
  for (long n = 2; n <= kRecords; ++n) {
    files_.GetRecord(3);
    ASSERT_EQ(record, std::string_view(data).substr(static_cast<std::size_t>(n - 1) * 64, 64)) << n;
  }
  files_.GetRecord(3);
  EXPECT_EQ(record, std::string(64, '\0'));
  // For LONG_MAX the byte offset, (n - 1) * 64, no longer fits in 64 bits, so such a number has to
  // be found past the end without a product that overflows.
  for (long n : {40001L, 1L << 40, LONG_MAX}) {
    files_.GetRecord(3, n);
    EXPECT_EQ(record, std::string(64, '\0')) << n;
  }
}

TEST_F(DiskFileTest, OddRecordLengthsAcrossTheCacheWindow) {
  std::string data;
  for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>('A' + i % 23));
  WriteFile(Path("ODD.DAT"), data);
  // Except for length 1, these lengths make records straddle a 64 KiB edge: at 4097, record 16
  // covers bytes 61455 to 65551.
  for (int length : {1, 7, 100, 4097, 32767}) {
    files_.OpenFile("R", 2, "ODD.DAT", length);
    std::string_view record = files_.FieldRecord(2, length);
    auto len = static_cast<std::size_t>(length);
    // Rounds up: at 4097 bytes, 200000 bytes give 48 full records and 3344 bytes more, so 49.
    std::size_t count = (data.size() + len - 1) / len;
    EXPECT_EQ(files_.RecordCount(2), static_cast<long>(count));
    // Samples at most 50 records per length: 49 records give a step of 1, and 200000 records a
    // step of 4001.
    for (std::size_t n = 1; n <= count; n += count / 50 + 1) {
      files_.GetRecord(2, static_cast<long>(n));
      std::string expected = data.substr((n - 1) * len, len);
      // substr stops at the end of the data, so a short last record is filled with zeros here to
      // match.
      expected.resize(len, '\0');
      ASSERT_EQ(record, expected) << length << " " << n;
    }
    files_.CloseFile(2);
  }
}

// --- Sequential input ---------------------------------------------------------

// One input step: a text item, an integer item, or the error expected.
struct Step {
  enum Kind { kText, kInteger } kind;
  std::string text;
  int integer = 0;
  // 0 means that the step must succeed.
  int error = 0;
};
Step T(std::string text) { return {Step::kText, std::move(text)}; }
Step I(int value) { return {Step::kInteger, "", value}; }
Step TErr(int error) { return {Step::kText, "", 0, error}; }
Step IErr(int error) { return {Step::kInteger, "", 0, error}; }

TEST_F(DiskFileTest, SequentialInputRules) {
  // The steps of a case run in order on one open file, each starting where the last one stopped.
  // An unquoted text item ends at a comma, a carriage return or the end of input and loses the
  // blanks around it; blanks inside quotes are kept. A 1Ah ends the input even when more bytes
  // follow.
  struct Case {
    std::string content;
    std::vector<Step> steps;
  };
  // A text item holds at most 255 characters and the rest becomes the next item, so 300 come out
  // as 255 and 45. In the quoted case the rest no longer counts as quoted, and its closing quote
  // stays in the text.
  const std::string x300(300, 'x');
  // Integers round halves away from zero: 3.5 gives 4, -2.5 gives -3 and -0.5 gives -1, while
  // 0.4999 gives 0. 40000 is out of range and raises error 6, but its item is used up, so the next
  // step reads 1. An item that does not start with a number, such as abc, gives 0.
  const Case cases[] = {
      {Closed("\"A:\",\"B:\",-1,0\r\n"), {T("A:"), T("B:"), I(-1), I(0), TErr(62), IErr(62)}},
      {"\"C:\",\"D:\",0,1\r\n\x1a", {T("C:"), T("D:"), I(0), I(1), IErr(62)}},
      {"C:  ,A:,-1,-1\r\n", {T("C:"), T("A:"), I(-1), I(-1), TErr(62)}},
      {"\"a, b\"  , c d  \r\n", {T("a, b"), T("c d"), TErr(62)}},
      {"\"x\"   \r\n\"y\"", {T("x"), T("y"), TErr(62)}},
      {"one\r\ntwo\r\n", {T("one"), T("two"), TErr(62)}},
      {"   lead", {T("lead"), TErr(62)}},
      {"\r\nB\r\n", {T(""), T("B"), TErr(62)}},
      {",x", {T(""), T("x")}},
      {"abc\x1a,def\r\n", {T("abc"), TErr(62)}},
      {"\x1a"
       "abc",
       {TErr(62)}},
      {"", {TErr(62)}},
      {"    ", {IErr(62)}},
      {"\"open", {T("open"), TErr(62)}},
      {"no end", {T("no end"), TErr(62)}},
      {x300 + ",y", {T(std::string(255, 'x')), T(std::string(45, 'x')), T("y")}},
      {"\"" + x300 + "\"", {T(std::string(255, 'x')), T(std::string(45, 'x') + "\"")}},
      // A lone line feed does not end an item; in a text item it is dropped.
      {"ab\ncd,ef\n", {T("abcd"), T("ef"), TErr(62)}},
      {"\"q\nr\"", {T("qr")}},
      {"\"s\r\nt\"", {T("s\r\nt")}},
      {"\"C:\",\"D:\",0,1\n", {T("C:"), T("D:"), I(0), I(1), IErr(62)}},
      {"\n\n7\n", {I(7), IErr(62)}},
      // Number items end at a blank, a comma or a carriage return.
      {"1 2,3\r\n4 , 5\r\n", {I(1), I(2), I(3), I(4), I(5), IErr(62)}},
      {"12ab,3.5,-2.5,0.4999,-0.5", {I(12), I(4), I(-3), I(0), I(-1)}},
      {"32767,-32768,40000,1", {I(32767), I(-32768), IErr(6), I(1)}},
      {"abc,1E3\r\n", {I(0), I(1000)}},
      {"  -1  ,  x", {I(-1), T("x")}},
      {"12\n3,4", {I(12), I(4)}},
      {"\"7\",8", {I(0), I(8)}},
      {"7,\"8\"", {T("7"), T("8")}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    WriteFile(Path("IN.TXT"), cases[i].content);
    // A new table for each case starts reading at the first byte and carries no position over from
    // the case before.
    DiskFile disk(dir_.Path());
    disk.OpenFile("I", 1, "IN.TXT");
    for (std::size_t s = 0; s < cases[i].steps.size(); ++s) {
      const Step& step = cases[i].steps[s];
      std::string where = "case " + std::to_string(i) + " step " + std::to_string(s);
      if (step.error != 0) {
        EXPECT_EQ(ErrorOf([&] {
                    if (step.kind == Step::kText) {
                      disk.InputText(1);
                    } else {
                      disk.InputInteger(1);
                    }
                  }),
                  step.error)
            << where;
      } else if (step.kind == Step::kText) {
        EXPECT_EQ(disk.InputText(1), step.text) << where;
      } else {
        EXPECT_EQ(disk.InputInteger(1), step.integer) << where;
      }
    }
    // Neither running past the end nor a number out of range closes the file.
    EXPECT_TRUE(disk.IsOpen(1));
  }
}

TEST_F(DiskFileTest, InputReadsAcrossTheBufferAndBackWhatWasWritten) {
  {
    DiskFile disk(dir_.Path());
    disk.OpenFile("O", 1, "ROUND.TXT");
    // The file is far longer than 64 KiB, so items fall across the buffer's edge. The remainder
    // keeps the numbers within the 16-bit range that InputInteger accepts.
    for (int i = 0; i < 40000; ++i) disk.FileWrite(1, {"item " + std::to_string(i), i % 30000});
    disk.CloseFile(1);
  }
  files_.OpenFile("I", 1, "round.txt");
  for (int i = 0; i < 40000; ++i) {
    ASSERT_EQ(files_.InputText(1), "item " + std::to_string(i));
    ASSERT_EQ(files_.InputInteger(1), i % 30000);
  }
  // The last line end, the marker and the filler must not be read as one more empty item.
  EXPECT_EQ(ErrorOf([&] { files_.InputText(1); }), kInputPastEnd);
}

// --- DeleteFile ----------------------------------------------------------------

TEST_F(DiskFileTest, DeleteFileRulesAndErrors) {
  WriteFile(Path("old.dif"), "x");
  WriteFile(Path("KEEP.DF"), "x");
  fs::create_directory(Path("SUB.DIF"));
  files_.OpenFile("I", 3, "KEEP.DF");
  // This name is not on disk yet, only its temporary is, so the refusal below has to come from the
  // table of open files and not from a look at the folder.
  files_.OpenFile("O", 1, "STAGED.DIF");
  struct Case {
    std::string_view name;
    int error;
  };
  // A bad name gives kBadFileName here, where OpenFile gives kBadFileNumber. A foreign drive
  // letter counts as a bad name, and a directory as a file not found.
  const Case cases[] = {
      {"MISSING.DIF", kFileNotFound},
      {"SUB.DIF", kFileNotFound},
      {"KEEP.DF", kFileAlreadyOpen},
      {"keep.df", kFileAlreadyOpen},
      {"STAGED.DIF", kFileAlreadyOpen},
      {"ABCDEFGHI.DIF", kBadFileName},
      {"BAD\x02.DIF", kBadFileName},
      {"../old.dif", kBadFileName},
      {"SUB.DIF/X", kBadFileName},
      {"A:OLD.DIF", kBadFileName},
      {"", kBadFileName},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ErrorOf([&] { files_.DeleteFile(c.name); }), c.error) << c.name;
  // The table's own drive prefix is accepted and the name matches old.dif without regard to case,
  // so the lower-case file is the one removed.
  files_.DeleteFile("C:OLD.DIF");
  EXPECT_FALSE(fs::exists(Path("old.dif")));
  EXPECT_TRUE(fs::exists(Path("KEEP.DF")));
  EXPECT_TRUE(fs::is_directory(Path("SUB.DIF")));
  EXPECT_EQ(ErrorOf([&] { files_.DeleteFile("OLD.DIF"); }), kFileNotFound);
}

}  // namespace
}  // namespace vaq
