#include "services/listing/listing.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "services/files/dos_name.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vaq-listing-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  void Touch(const std::string& name) const { std::ofstream(path_ / name) << "x"; }

 private:
  fs::path path_;
};

// The names in the order the directory itself gives them.
std::vector<std::string> RawDirectoryOrder(const fs::path& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  while (dirent* e = readdir(d)) names.emplace_back(e->d_name);
  closedir(d);
  return names;
}

TEST(ListDirectoryEntries, ListsOnlyRegularFilesWithDosNames) {
  TempDir dir;
  dir.Touch("ab.df");
  dir.Touch("README");
  dir.Touch(".profile");
  dir.Touch("much-too-long.df");
  for (const char* refused :
       {"a+b.df", "a b.df", "a.", "a.b.c", "x.dfxx", "\xC3\xA9t\xC3\xA9.df"}) {
    dir.Touch(refused);
  }
  fs::create_directory(dir.Path() / "SUB.DF");
  fs::create_symlink(dir.Path() / "ab.df", dir.Path() / "LINK.DF");
  fs::create_symlink(dir.Path() / "missing", dir.Path() / "BROKEN.DF");
  std::vector<Text> entries = ListDirectoryEntries(dir.Path());
  EXPECT_EQ(std::set<Text>(entries.begin(), entries.end()),
            (std::set<Text>{"AB      .DF ", "README  .   ", "LINK    .DF "}));
  EXPECT_EQ(entries.size(), 3u);
}

TEST(ListDirectoryEntries, KeepsTheDirectoryOrder) {
  TempDir dir;
  for (const char* name : {"M.DF", "b.df", "Z.DAT", "A.DF", "q", "C.DF", "k.x"}) dir.Touch(name);
  std::vector<Text> expected;
  for (const std::string& name : RawDirectoryOrder(dir.Path())) {
    if (auto entry = DosDirectoryEntry(name)) expected.push_back(*entry);
  }
  ASSERT_EQ(expected.size(), 7u);
  EXPECT_EQ(ListDirectoryEntries(dir.Path()), expected);
}

TEST(ListDirectoryEntries, NamesDifferingOnlyInCaseGiveOneEntryTheFirst) {
  TempDir dir;
  dir.Touch("abc.df");
  dir.Touch("ABC.DF");
  dir.Touch("Abc.Df");
  std::vector<Text> entries = ListDirectoryEntries(dir.Path());
  EXPECT_EQ(entries, std::vector<Text>{"ABC     .DF "});
}

TEST(ListDirectoryEntries, StopsAfterNinetyNineEntriesCountingOnlyEntries) {
  TempDir dir;
  for (int i = 0; i < 120; ++i) dir.Touch("F" + std::to_string(i) + ".DF");
  // Neither these nor the case twins of the entries count towards the limit.
  for (int i = 0; i < 40; ++i) dir.Touch(".hidden" + std::to_string(i));
  for (int i = 0; i < 40; ++i) dir.Touch("f" + std::to_string(i) + ".df");
  std::vector<Text> entries = ListDirectoryEntries(dir.Path());
  ASSERT_EQ(entries.size(), 99u);
  std::set<Text> unique(entries.begin(), entries.end());
  EXPECT_EQ(unique.size(), 99u);
  // They are the first 99 that the directory gives.
  std::vector<Text> expected;
  std::set<Text> seen;
  for (const std::string& name : RawDirectoryOrder(dir.Path())) {
    auto entry = DosDirectoryEntry(name);
    if (entry && seen.insert(*entry).second && expected.size() < 99) expected.push_back(*entry);
  }
  EXPECT_EQ(entries, expected);
}

TEST(ListDirectoryEntries, MissingOrEmptyDirectoryGivesNoEntries) {
  TempDir dir;
  EXPECT_TRUE(ListDirectoryEntries(dir.Path()).empty());
  EXPECT_TRUE(ListDirectoryEntries(dir.Path() / "nowhere").empty());
  dir.Touch("A.DF");
  EXPECT_TRUE(ListDirectoryEntries(dir.Path(), 0).empty());
}

}  // namespace
}  // namespace vaq
