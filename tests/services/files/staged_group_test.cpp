#include "services/files/staged_group.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "services/files/disk_errors.h"
#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

class StagedGroupTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_ / name; }
  static std::string Name(int i) { return "F" + std::to_string(i) + ".DIF"; }

  // count outputs named F0.DIF ... staged into group (each holding "new
  // NAME"), the even ones over an earlier file.
  void Stage(StagedGroup& group, int count) {
    for (int i = 0; i < count; ++i) {
      if (i % 2 == 0) WriteFile(Path(Name(i)), "earlier");
      auto output = std::make_unique<StagedOutput>(Path(Name(i)));
      output->Write("new " + Name(i));
      EXPECT_EQ(group.Add(std::move(output)), static_cast<std::size_t>(i));
    }
  }

  TempDir dir_{"vaq-group"};
};

// Small groups rename on the committing thread, large ones on several.
TEST_F(StagedGroupTest, CommitPutsEveryOutputInPlace) {
  for (const int count : {1, 2, 7, 100}) {
    SCOPED_TRACE(count);
    for (const auto& entry : fs::directory_iterator(dir_.Path())) fs::remove(entry.path());
    StagedGroup group;
    Stage(group, count);
    EXPECT_EQ(group.Size(), static_cast<std::size_t>(count));
    EXPECT_EQ(ReadFile(Path(Name(0))), "earlier");  // nothing replaced before the commit
    const std::vector<StagedGroup::Outcome> outcomes = group.Commit();
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(count));
    std::set<std::string> names;
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(outcomes[i].number, 0) << i;
      EXPECT_EQ(ReadFile(Path(Name(i))), "new " + Name(i));
      names.insert(Name(i));
    }
    EXPECT_EQ(dir_.Names(), names);  // no temporary left
  }
}

// Outputs added from several threads at once all take their place.
TEST_F(StagedGroupTest, AddIsThreadSafe) {
  StagedGroup group;
  std::vector<std::jthread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t * 25; i < t * 25 + 25; ++i) {
        auto output = std::make_unique<StagedOutput>(Path(Name(i)));
        output->Write("new " + Name(i));
        group.Add(std::move(output));
      }
    });
  }
  threads.clear();
  for (const StagedGroup::Outcome& outcome : group.Commit()) EXPECT_EQ(outcome.number, 0);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(ReadFile(Path(Name(i))), "new " + Name(i));
  EXPECT_EQ(dir_.Names().size(), 100u);
}

// An output whose rename fails in the middle of a group (a folder took its
// name meanwhile) reports its error and leaves no temporary; the outputs
// before and after it are put in place.
TEST_F(StagedGroupTest, FailingRenameInTheMiddleFailsOnlyThatOutput) {
  for (const int count : {5, 100}) {
    SCOPED_TRACE(count);
    for (const auto& entry : fs::directory_iterator(dir_.Path())) fs::remove_all(entry.path());
    StagedGroup group;
    Stage(group, count);
    const int blocked = count / 2 + 1;
    fs::remove(Path(Name(blocked)));
    fs::create_directories(Path(Name(blocked)) / "kept");
    const std::vector<StagedGroup::Outcome> outcomes = group.Commit();
    ASSERT_EQ(outcomes.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      if (i == blocked) {
        EXPECT_EQ(outcomes[i].errno_value, EISDIR);
        EXPECT_EQ(outcomes[i].number, DiskErrorNumber(EISDIR, DiskAccess::kWrite));
        EXPECT_TRUE(fs::is_directory(Path(Name(i)) / "kept"));
      } else {
        EXPECT_EQ(outcomes[i].number, 0) << i;
        EXPECT_EQ(ReadFile(Path(Name(i))), "new " + Name(i));
      }
    }
    EXPECT_EQ(dir_.Names().size(), static_cast<std::size_t>(count));
  }
}

// A group that is not committed leaves every earlier file as it was and
// nothing else.
TEST_F(StagedGroupTest, DestructorAbandonsEveryOutput) {
  {
    StagedGroup group;
    Stage(group, 6);
  }
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{Name(0), Name(2), Name(4)}));
  for (const int i : {0, 2, 4}) EXPECT_EQ(ReadFile(Path(Name(i))), "earlier");
  StagedGroup empty;
  EXPECT_TRUE(empty.Commit().empty());
}

}  // namespace
}  // namespace vaq
