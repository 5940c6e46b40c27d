/*
 * Runs ListDirectoryEntries on real files in a fresh temporary directory for each test. Since the
 * order of a directory's entries is up to the file system, the order tests read it back with
 * readdir, turn the names into entries with DosDirectoryEntry and compare with that. The other
 * tests compare sets or sizes, or expect a list of at most one entry.
 */
#include "services/listing/listing.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "services/files/dos_name.h"
#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;

using testing::TempDir;

void Touch(const TempDir& dir, const std::string& name) { testing::WriteFile(dir / name, "x"); }

// The names in the order the directory itself gives them.
std::vector<std::string> RawDirectoryOrder(const fs::path& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return names;
}

// An entry is the name in capitals, padded to eight characters, a dot, and the extension padded to
// three. SUB.DF and BROKEN.DF have valid names but are a directory and a dangling link, while
// LINK.DF counts because it leads to a regular file.
TEST(ListDirectoryEntries, ListsOnlyRegularFilesWithDosNames) {
  TempDir dir;
  Touch(dir, "ab.df");
  Touch(dir, "README");
  Touch(dir, ".profile");
  Touch(dir, "much-too-long.df");
  for (const char* refused :
       {"a+b.df", "a b.df", "a.", "a.b.c", "x.dfxx", "\xC3\xA9t\xC3\xA9.df"}) {
    Touch(dir, refused);
  }
  fs::create_directory(dir.Path() / "SUB.DF");
  fs::create_symlink(dir.Path() / "ab.df", dir.Path() / "LINK.DF");
  fs::create_symlink(dir.Path() / "missing", dir.Path() / "BROKEN.DF");
  std::vector<Text> entries = ListDirectoryEntries(dir.Path());
  EXPECT_EQ(std::set<Text>(entries.begin(), entries.end()),
            (std::set<Text>{"AB      .DF ", "README  .   ", "LINK    .DF "}));
  // The set above would hide a repeated entry, so the count is checked as well.
  EXPECT_EQ(entries.size(), 3u);
}

TEST(ListDirectoryEntries, KeepsTheDirectoryOrder) {
  TempDir dir;
  for (const char* name : {"M.DF", "b.df", "Z.DAT", "A.DF", "q", "C.DF", "k.x"}) Touch(dir, name);
  std::vector<Text> expected;
  for (const std::string& name : RawDirectoryOrder(dir.Path())) {
    if (auto entry = DosDirectoryEntry(name)) expected.push_back(*entry);
  }
  // Seven files give seven entries, which also shows that "." and ".." from the raw listing
  // convert to none.
  ASSERT_EQ(expected.size(), 7u);
  EXPECT_EQ(ListDirectoryEntries(dir.Path()), expected);
}

TEST(ListDirectoryEntries, NamesDifferingOnlyInCaseGiveOneEntryTheFirst) {
  TempDir dir;
  Touch(dir, "abc.df");
  Touch(dir, "ABC.DF");
  Touch(dir, "Abc.Df");
  std::vector<Text> entries = ListDirectoryEntries(dir.Path());
  EXPECT_EQ(entries, std::vector<Text>{"ABC     .DF "});
}

TEST(ListDirectoryEntries, StopsAfterNinetyNineEntriesCountingOnlyEntries) {
  TempDir dir;
  for (int i = 0; i < 120; ++i) Touch(dir, "F" + std::to_string(i) + ".DF");
  // Neither these nor the case twins of the entries count towards the limit.
  for (int i = 0; i < 40; ++i) Touch(dir, ".hidden" + std::to_string(i));
  // f0.df to f39.df give the same entries as F0.DF to F39.DF, so the directory still holds 120
  // different entries, more than the limit.
  for (int i = 0; i < 40; ++i) Touch(dir, "f" + std::to_string(i) + ".df");
  std::vector<Text> entries = ListDirectoryEntries(dir.Path());
  ASSERT_EQ(entries.size(), 99u);
  std::set<Text> unique(entries.begin(), entries.end());
  EXPECT_EQ(unique.size(), 99u);
  // They are the first 99 that the directory gives.
  std::vector<Text> expected;
  std::set<Text> seen;
  for (const std::string& name : RawDirectoryOrder(dir.Path())) {
    auto entry = DosDirectoryEntry(name);
    // The order of the conditions matters: the entry must exist before it is dereferenced, and a
    // repeated one must be rejected before it takes a place among the 99.
    if (entry && seen.insert(*entry).second && expected.size() < 99) expected.push_back(*entry);
  }
  EXPECT_EQ(entries, expected);
}

TEST(ListDirectoryEntries, MissingOrEmptyDirectoryGivesNoEntries) {
  TempDir dir;
  EXPECT_TRUE(ListDirectoryEntries(dir.Path()).empty());
  EXPECT_TRUE(ListDirectoryEntries(dir.Path() / "nowhere").empty());
  Touch(dir, "A.DF");
  // The second argument is the limit on entries; zero gives an empty list although A.DF is there.
  EXPECT_TRUE(ListDirectoryEntries(dir.Path(), 0).empty());
}

}  // namespace
}  // namespace vaq
