/*
 * Checks how names given in DOS style are matched to files on the host. ParseDosName turns a name
 * into an upper-case 8.3 name or refuses it, and FindDosFile and DosHostName look for that result
 * in a real temporary folder. DosDirectoryEntry goes the other way, from a host name to the padded
 * form of a directory entry. The folder tests create names that differ only in case, so they need
 * a case-sensitive file system.
 */
#include "services/files/dos_name.h"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

using testing::TempDir;

struct ParseCase {
  std::string_view name;
  std::optional<std::string_view> file_name;  // nullopt: refused
};

TEST(ParseDosNameTest, AcceptsAndRefusesAsDosDoes) {
  // The name with a NUL in it passes its length of 4, because a string_view made from the literal
  // alone would end at the NUL and test plain "FO".
  const ParseCase cases[] = {
      {"INSTALL.INS", "INSTALL.INS"},
      {"install.ins", "INSTALL.INS"},
      {"C:FOO.DF", "FOO.DF"},
      {"c:foo.df", "FOO.DF"},
      {"A:FOO.DF", std::nullopt},  // another drive
      {"FOO", "FOO"},
      {"FOO.", "FOO"},
      {"ABCDEFGH.DIF", "ABCDEFGH.DIF"},
      {"ABCDEFGHI.DIF", std::nullopt},  // base of 9 before a "."
      {"ABCDEFGHIJK", "ABCDEFGH.IJK"},  // no ".": 8 + 3
      {"ABCDEFGHIJKLMN", "ABCDEFGH.IJK"},
      {"A.BCDEF", "A.BCD"},  // extension: first 3 count
      {"A.B.C", std::nullopt},
      {".DF", std::nullopt},
      {"", std::nullopt},
      {"C:", std::nullopt},
      {"..", std::nullopt},
      {"SUB/FOO.DF", std::nullopt},
      {"../FOO.DF", std::nullopt},
      {"SUB\\FOO", std::nullopt},
      {"FOO\x01.DF", std::nullopt},
      {"FOO\x1f", std::nullopt},
      {std::string_view("FO\0O", 4), std::nullopt},
      {"FOO BAR", std::nullopt},
      {"FOO.D F", std::nullopt},
      {"A*.DF", std::nullopt},
      {"A?.DF", std::nullopt},
      {"A\"B", std::nullopt},
      {"A+B", std::nullopt},
      {"A,B", std::nullopt},
      {"A;B", std::nullopt},
      {"A<B", std::nullopt},
      {"A=B", std::nullopt},
      {"A>B", std::nullopt},
      {"A[B]", std::nullopt},
      {"A|B", std::nullopt},
      {"AB:C", std::nullopt},
      {"ABCDEFGHIJK/", std::nullopt},  // ignored characters are checked too
      {"CAF\xc3\xa9", std::nullopt},
      {"$#&!'()-.@^_", "$#&!'()-.@^_"},
      {"`{}~.X", "`{}~.X"},
  };
  for (const auto& c : cases) {
    auto parsed = ParseDosName(c.name, 'C');
    if (c.file_name) {
      ASSERT_TRUE(parsed) << c.name;
      EXPECT_EQ(parsed->FileName(), *c.file_name) << c.name;
    } else {
      // The message is evaluated only when the expectation fails, that is when parsed holds a
      // value, so the dereference is never reached for a refused name.
      EXPECT_FALSE(parsed) << c.name << " -> " << parsed->FileName();
    }
  }
}

TEST(ParseDosNameTest, DriveLetterIsTheCurrentOne) {
  EXPECT_TRUE(ParseDosName("A:X", 'A'));
  EXPECT_TRUE(ParseDosName("a:X", 'A'));
  EXPECT_FALSE(ParseDosName("C:X", 'A'));
  // Equality with the current drive is not enough: the character before the colon must also be a
  // letter.
  EXPECT_FALSE(ParseDosName("1:X", '1'));
}

// An entry is the base padded to 8, a dot, and the extension padded to 3, so 8 + 1 + 3 = 12
// characters. Nothing is cut to fit here: "A.DIFF" has no entry, although ParseDosName shortens
// "A.BCDEF" to "A.BCD".
TEST(DosDirectoryEntryTest, EntriesOfHostNames) {
  const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
      {"ab.df", "AB      .DF "},
      {"SAMPLE.DF", "SAMPLE  .DF "},
      {"readme", "README  .   "},
      {"ABCDEFGH.DIF", "ABCDEFGH.DIF"},
      {"X.A", "X       .A  "},
      {"ABCDEFGHI", std::nullopt},
      {"A.DIFF", std::nullopt},
      {"NAME.", std::nullopt},
      {".hidden", std::nullopt},
      {".FOO.DIF.x1Y2z3", std::nullopt},  // a staging temporary
      {".", std::nullopt},
      {"..", std::nullopt},
      {"", std::nullopt},
      {"A.B.C", std::nullopt},
      {"my file", std::nullopt},
      {"a+b.df", std::nullopt},
      {"caf\xc3\xa9.df", std::nullopt},
  };
  for (const auto& [host, entry] : cases) {
    auto got = DosDirectoryEntry(host);
    if (entry) {
      ASSERT_TRUE(got) << host;
      EXPECT_EQ(*got, *entry) << host;
      EXPECT_EQ(got->size(), 12u);
    } else {
      EXPECT_FALSE(got) << host << " -> " << *got;
    }
  }
}

void Touch(const std::filesystem::path& path) { testing::WriteFile(path, "x"); }

TEST(FindDosFileTest, MatchesCaseInsensitivelyPreferringExact) {
  TempDir dir;
  DosName name = *ParseDosName("data.df", 'C');
  EXPECT_FALSE(FindDosFile(dir.Path(), name));
  // With no match in the folder, DosHostName falls back to the upper-case name, which is the name
  // a new file would get.
  EXPECT_EQ(DosHostName(dir.Path(), name), "DATA.DF");

  Touch(dir.Path() / "data.Df");
  EXPECT_EQ(DosHostName(dir.Path(), name), "data.Df");
  // Upper-case letters sort before lower-case ones in byte order, so "Data.df" now beats
  // "data.Df".
  Touch(dir.Path() / "Data.df");
  EXPECT_EQ(DosHostName(dir.Path(), name), "Data.df");  // smallest of the inexact ones
  Touch(dir.Path() / "DATA.DF");
  EXPECT_EQ(DosHostName(dir.Path(), name), "DATA.DF");

  // "DATA.DF.bak", "DATA.DF " and "DATA" are other files.
  DosName bare = *ParseDosName("DATA", 'C');
  // A host name ending in a dot does not stand for the bare name, just as "NAME." has no directory
  // entry.
  Touch(dir.Path() / "data.");
  EXPECT_FALSE(FindDosFile(dir.Path(), bare));
  Touch(dir.Path() / "data");
  EXPECT_EQ(DosHostName(dir.Path(), bare), "data");
}

// A directory that differs only in case from a regular file must not hide
// the file: the listing offers the file, so opening must find it.
TEST(FindDosFileTest, RegularFileWinsOverADirectoryOfTheSameName) {
  TempDir dir;
  DosName name = *ParseDosName("X.DF", 'C');
  std::filesystem::create_directory(dir.Path() / "X.DF");
  EXPECT_EQ(DosHostName(dir.Path(), name), "X.DF");  // only the directory
  Touch(dir.Path() / "x.df");
  // The directory has the exact spelling, yet the file is chosen: being a regular file counts
  // before matching the case.
  EXPECT_EQ(DosHostName(dir.Path(), name), "x.df");
}

TEST(FindDosFileTest, UnreadableDirectoryFindsNothing) {
  DosName name = *ParseDosName("X", 'C');
  EXPECT_FALSE(FindDosFile("/nonexistent-dir-for-vaq-test", name));
}

}  // namespace
}  // namespace vaq
