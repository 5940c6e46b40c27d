/*
 * Exercises the life of a staged output against a real folder: text is written to a temporary
 * beside the output, Commit moves it into place, and Abandon or the destructor drops it. The tests
 * compare the folder's complete listing, so a leftover temporary shows up as an extra name.
 * Failures are read as error numbers through ErrorOf, or with their errno through ErrnoOf. The
 * last test covers temporaries left by writers that ended early, which a later output in the same
 * folder sweeps away.
 */
#include "services/files/staged_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "services/errors/errors.h"
#include "services/files/staging_temporaries.h"
#include "tests/support/error_of.h"
#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;

using testing::ErrnoOf;
using testing::ErrorOf;
using testing::RaisedErrno;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// Uses lstat, so a symbolic link would report its own mode and not its target's. The mask keeps
// the permission, set-ID and sticky bits and drops the file type.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

// Googletest builds a new fixture for each test, so each starts with its own empty folder and may
// compare dir_.Names() with an exact set.
class StagedOutputTest : public ::testing::Test {
 protected:
  fs::path Path(const std::string& name) const { return dir_ / name; }
  TempDir dir_{"vaq-staged"};
};

TEST_F(StagedOutputTest, ReplacesTheEarlierFileOnlyWhenCommitted) {
  WriteFile(Path("OUT.DIF"), "earlier");
  StagedOutput out(Path("OUT.DIF"));
  out.Write("new ");
  out.Write("text");
  EXPECT_EQ(ReadFile(Path("OUT.DIF")), "earlier");
  const std::string temporary = out.TemporaryPath().filename().string();
  // A result of 0 from rfind with position 0 means that the name starts with this prefix.
  EXPECT_EQ(temporary.rfind(".OUT.DIF.vaq-", 0), 0u) << temporary;
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{"OUT.DIF", temporary}));
  // The text is read back by path while the output is still open, so Write must not hold it in a
  // buffer until the commit.
  EXPECT_EQ(ReadFile(out.TemporaryPath()), "new text");
  out.Commit();
  EXPECT_TRUE(out.Committed());
  EXPECT_EQ(ReadFile(Path("OUT.DIF")), "new text");
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"OUT.DIF"});
  out.Abandon();  // after a commit: nothing happens
  EXPECT_EQ(ReadFile(Path("OUT.DIF")), "new text");
}

TEST_F(StagedOutputTest, AbandonAndDestructorLeaveTheEarlierFileAndNothingElse) {
  WriteFile(Path("OUT.DIF"), "earlier");
  {
    StagedOutput out(Path("OUT.DIF"));
    out.Write("partial");
    out.Abandon();
    // An abandoned output refuses further use, so a late Commit cannot put partial text in place.
    EXPECT_EQ(ErrorOf([&] { out.Write("more"); }), kBadFileNumber);
    EXPECT_EQ(ErrorOf([&] { out.Commit(); }), kBadFileNumber);
  }
  {
    StagedOutput out(Path("OUT.DIF"));
    out.Write("partial");
  }
  {
    // No earlier file exists here, so neither the output name nor a temporary may remain.
    StagedOutput fresh(Path("NEW.DIF"));
    fresh.Write("x");
  }
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"OUT.DIF"});
  EXPECT_EQ(ReadFile(Path("OUT.DIF")), "earlier");
}

TEST_F(StagedOutputTest, CommitWithoutSyncStillPutsTheFileInPlace) {
  StagedOutput out(Path("OUT.CSV"));
  out.Write("a,b\n");
  out.Commit(false);
  EXPECT_EQ(ReadFile(Path("OUT.CSV")), "a,b\n");
  EXPECT_EQ(dir_.Names(), std::set<std::string>{"OUT.CSV"});
}

// The link itself is replaced; the file it named, read-only and in another
// folder, keeps its bytes and mode.
TEST_F(StagedOutputTest, SymbolicLinkIsReplacedAsALink) {
  TempDir elsewhere{"vaq-staged-target"};
  WriteFile(elsewhere / "target.txt", "target");
  ::chmod((elsewhere / "target.txt").c_str(), 0444);
  fs::create_symlink(elsewhere / "target.txt", Path("LINK.DIF"));
  // The target's folder does not exist either. Following this link would fail or create something
  // there, which the check on "missing" at the end would reveal.
  fs::create_symlink("missing/nowhere.txt", Path("DANGLING.DIF"));
  for (const char* name : {"LINK.DIF", "DANGLING.DIF"}) {
    StagedOutput out(Path(name));
    out.Write("new");
    out.Commit();
    // Reading the text back is not enough, since writing through the link would give the same
    // bytes; the link itself must be gone.
    EXPECT_FALSE(fs::is_symlink(Path(name))) << name;
    EXPECT_EQ(ReadFile(Path(name)), "new") << name;
  }
  EXPECT_EQ(ReadFile(elsewhere / "target.txt"), "target");
  EXPECT_EQ(ModeOf(elsewhere / "target.txt"), 0444u);
  EXPECT_EQ(elsewhere.Names(), std::set<std::string>{"target.txt"});
  EXPECT_FALSE(fs::exists(Path("missing")));
}

TEST_F(StagedOutputTest, ReplacedFileKeepsItsModeAndNewFilesFollowTheUmask) {
  WriteFile(Path("OLD.DIF"), "earlier");
  ::chmod(Path("OLD.DIF").c_str(), 0640);
  // The umask belongs to the whole process, so the old value is kept and put back before the
  // checks, or later tests would create files under 027.
  const mode_t mask = ::umask(027);
  {
    StagedOutput old_file(Path("OLD.DIF"));
    old_file.Commit();
    StagedOutput new_file(Path("NEW.DIF"));
    new_file.Commit();
  }
  ::umask(mask);
  EXPECT_EQ(ModeOf(Path("OLD.DIF")), 0640u);
  EXPECT_EQ(ModeOf(Path("NEW.DIF")), 0640u);  // 0666 less 027
}

// Root replacing a set-user-ID or set-group-ID file, its own or another
// user's, keeps the owner and the other mode bits but drops those two.
TEST_F(StagedOutputTest, ReplacementDropsSetUserAndGroupId) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to chown";
  // chown takes a bare number, so no account with this ID has to exist.
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* name;
    uid_t owner;
    mode_t before;
    mode_t after;
  } cases[] = {
      {"ROOTS.DIF", 0, 04755, 0755},
      {"THEIRS.DIF", kNobody, 06750, 0750},
      {"GROUP.DIF", kNobody, 02644, 0644},
      {"PLAIN.DIF", kNobody, 0640, 0640},
  };
  for (const auto& c : cases) {
    WriteFile(Path(c.name), "earlier");
    // The owner is set before the mode because chown can clear the set-ID bits. The check of
    // c.before then proves that they were really there to be dropped.
    ASSERT_EQ(::chown(Path(c.name).c_str(), c.owner, c.owner), 0);
    ASSERT_EQ(::chmod(Path(c.name).c_str(), c.before), 0);
    ASSERT_EQ(ModeOf(Path(c.name)), c.before);
    StagedOutput out(Path(c.name));
    out.Write("new");
    out.Commit();
    struct stat info {};
    ASSERT_EQ(::stat(Path(c.name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.after) << c.name;
    EXPECT_EQ(info.st_uid, c.owner) << c.name;
    EXPECT_EQ(ReadFile(Path(c.name)), "new");
  }
}

// A directory, FIFO or socket at the output name is never replaced: 58
// ("File already exists"), and nothing is created.
TEST_F(StagedOutputTest, OnlyARegularFileIsEverReplaced) {
  fs::create_directory(Path("DIR.DIF"));
  // Opening a FIFO for writing normally waits for a reader, and none comes here, so the refusal
  // has to rest on the kind of file.
  ASSERT_EQ(::mkfifo(Path("FIFO.DIF").c_str(), 0644), 0);
  for (const char* name : {"DIR.DIF", "FIFO.DIF"}) {
    // No system call failed: the error carries no errno.
    EXPECT_EQ(ErrnoOf([&] { StagedOutput out(Path(name)); }), (RaisedErrno{kFileAlreadyExists, 0}))
        << name;
  }
  // Root could rename over a device, so permissions alone would not stop this; the refusal must
  // come before anything is touched.
  EXPECT_EQ(ErrorOf([] { StagedOutput out("/dev/null"); }), kFileAlreadyExists);
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{"DIR.DIF", "FIFO.DIF"}));
  EXPECT_TRUE(fs::is_directory(Path("DIR.DIF")));
}

// A name longer than the folder takes is 64 at once; the longest name that
// fits is written, its temporary shortened to fit as well.
TEST_F(StagedOutputTest, NameTooLongIsBadFileNameBeforeAnyWriting) {
  const long name_max = ::pathconf(dir_.Path().c_str(), _PC_NAME_MAX);
  // Also rules out the -1 that pathconf returns for an error or no limit, which would spoil the
  // subtractions below.
  ASSERT_GT(name_max, 20);
  // With a limit of 255 this is 252 characters, and ".DIF" makes it 256, one too many. The longest
  // name below is 251 + 4 = 255.
  const std::string too_long(static_cast<std::size_t>(name_max) - 3, 'N');
  EXPECT_EQ(ErrorOf([&] { StagedOutput out(Path(too_long + ".DIF")); }), kBadFileName);
  EXPECT_TRUE(dir_.Names().empty());
  const std::string longest(static_cast<std::size_t>(name_max) - 4, 'L');
  StagedOutput out(Path(longest + ".DIF"));
  EXPECT_LE(out.TemporaryPath().filename().string().size(), static_cast<std::size_t>(name_max));
  out.Write("x");
  out.Commit();
  EXPECT_EQ(ReadFile(Path(longest + ".DIF")), "x");
  EXPECT_EQ(dir_.Names().size(), 1u);
}

TEST_F(StagedOutputTest, MissingFolderIsFileNotFound) {
  EXPECT_EQ(ErrnoOf([&] { StagedOutput out(Path("nowhere/OUT.DIF")); }),
            (RaisedErrno{kFileNotFound, ENOENT}));
}

// The folder removed while the file is written: the next write after about
// a second, or the commit, reports 53 and nothing is recreated.
TEST_F(StagedOutputTest, RemovedFolderIsNoticedWhileWritingAndAtCommit) {
  for (const bool at_commit : {true, false}) {
    fs::create_directory(Path("sub"));
    StagedOutput out(Path("sub/OUT.DIF"));
    out.Write("start");
    // The temporary goes with the folder, but an open file on POSIX still takes writes after its
    // name is removed. The loss therefore has to be looked for; a plain write would not fail.
    fs::remove_all(Path("sub"));
    int error = 0;
    if (at_commit) {
      error = ErrorOf([&] { out.Commit(); });
    } else {
      const std::string block(4096, 'x');
      // The deadline only keeps the loop from running forever. If no error comes within 5 seconds,
      // error stays 0 and the check below fails.
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      while (error == 0 && std::chrono::steady_clock::now() < until) {
        error = ErrorOf([&] { out.Write(block); });
        std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a steady, slow write
      }
    }
    EXPECT_EQ(error, kFileNotFound) << at_commit;
    EXPECT_FALSE(out.Committed());
    EXPECT_TRUE(dir_.Names().empty());
  }
}

// As another user (root's tests switch to nobody in a child process): an
// existing file whose permission bits refuse that user is not replaced (70);
// root replaces it and keeps its owner, group and mode.
TEST_F(StagedOutputTest, ReadOnlyFileIsRefusedForUsersAndReplacedByRoot) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user and to chown";
  constexpr uid_t kNobody = 65534;
  ::chmod(dir_.Path().c_str(), 0777);
  // The folder was opened to everyone so that nobody can create temporaries in it. A refusal of
  // RO.DIF then comes from the file's own bits and not from the folder's.
  WriteFile(Path("RO.DIF"), "earlier");
  ::chmod(Path("RO.DIF").c_str(), 0444);
  WriteFile(Path("MINE.DIF"), "earlier");
  ASSERT_EQ(::chown(Path("MINE.DIF").c_str(), kNobody, kNobody), 0);
  // Giving up root cannot be undone within a process, so a child does it and the parent stays root
  // for the second half.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group has to change first, since setgid would be refused once setuid has given up root.
    // The child leaves by _exit so that it does not run the fixture's destructor and remove the
    // folder the parent still uses.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
    // Failed expectations recorded in the child would not reach the parent, so both results are
    // folded into the exit status.
    const int refused = ErrorOf([&] { StagedOutput out(Path("RO.DIF")); });
    int written = ErrorOf([&] {
      StagedOutput out(Path("MINE.DIF"));
      out.Write("by nobody");
      out.Commit();
    });
    ::_exit(refused == kDiskWriteProtect && written == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(ReadFile(Path("RO.DIF")), "earlier");
  EXPECT_EQ(ReadFile(Path("MINE.DIF")), "by nobody");

  // The file now belongs to another user and is still 0444, so the checks below show that root's
  // replacement takes over the owner and mode instead of its own.
  ASSERT_EQ(::chown(Path("RO.DIF").c_str(), kNobody, kNobody), 0);
  StagedOutput out(Path("RO.DIF"));
  out.Write("by root");
  out.Commit();
  struct stat info {};
  ASSERT_EQ(::stat(Path("RO.DIF").c_str(), &info), 0);
  EXPECT_EQ(ReadFile(Path("RO.DIF")), "by root");
  EXPECT_EQ(info.st_uid, kNobody);
  EXPECT_EQ(info.st_gid, kNobody);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{"MINE.DIF", "RO.DIF"}));
}

// --- Leftovers of writers that died -----------------------------------------

// The tag, process and start time this process puts into its names.
std::string OwnPrefix() { return TemporaryNamePrefix("X", 255); }

TEST_F(StagedOutputTest, DeadWritersTemporariesAreSweptLiveOnesKept) {
  const std::string own = OwnPrefix();  // ".X.vaq-TAG-PID-START-"
  const std::size_t tag_at = own.find(".vaq-") + 5;
  const std::string tag = own.substr(tag_at, 8);
  // The prefix ends in a dash, so the search starts before it and finds the dash in front of the
  // start time. The trailing dash stays in the string, and std::stoull stops at it.
  const std::string start = own.substr(own.rfind('-', own.size() - 2) + 1);

  // A process that has ended, and one that still runs (its own prefix).
  const pid_t ended = ::fork();
  // The waitpid that follows is needed: until it is reaped, an ended child still occupies its
  // process number.
  if (ended == 0) ::_exit(0);
  ::waitpid(ended, nullptr, 0);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t running = ::fork();
  if (running == 0) {
    // The child must build the prefix itself, because it carries the child's own process number
    // and start time. It then pauses, so that it is alive during the sweep.
    const std::string prefix = TemporaryNamePrefix("LIVE.DIF", 255);
    (void)!::write(pipe_fds[1], prefix.data(), prefix.size());
    ::close(pipe_fds[1]);
    ::pause();
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  char buffer[256];
  // Waits until the child has written. The parent closed its own write end first, so a child that
  // died early gives 0 here instead of a hang.
  const ssize_t got = ::read(pipe_fds[0], buffer, sizeof buffer);
  ::close(pipe_fds[0]);
  ASSERT_GT(got, 0);
  const std::string live_other(buffer, static_cast<std::size_t>(got));

  const std::string dead = ".OUT.DIF.vaq-" + tag + "-" + std::to_string(ended) + "-1-abcdef";
  // This process's number with another start time: the number was reused.
  const std::string reused = ".OLD.DIF.vaq-" + tag + "-" + std::to_string(::getpid()) + "-" +
                             std::to_string(std::stoull(start) + 1) + "-abcdef";
  // own.substr(2) drops ".X", leaving ".vaq-TAG-PID-START-" to follow the new name.
  const std::string live_self = ".SELF.DIF" + own.substr(2) + "abcdef";
  const std::string live_child = live_other + "abcdef";
  // Another boot or namespace, written just now: its writer may still run.
  const std::string foreign_recent =
      ".F.DIF.vaq-" + std::string(tag == "00000000" ? "11111111" : "00000000") + "-5-5-abcdef";
  // Same form as the recent one, with a tag that is sure to differ from ours. Its writer cannot be
  // looked up, so age decides: it is set back two hours below and swept.
  const std::string foreign_old =
      ".G.DIF.vaq-" + std::string(tag == "00000000" ? "11111111" : "00000000") + "-5-5-abcdef";
  // These do not have the full form of a temporary's name, so the sweep must leave them alone.
  const std::set<std::string> other = {".OUT.DIF.Ab12Cd", "DATA.DF", ".vaq-x"};
  for (const auto& name : {dead, reused, live_self, live_child, foreign_recent, foreign_old}) {
    WriteFile(Path(name), "partial");
  }
  for (const auto& name : other) WriteFile(Path(name), "keep");
  const auto two_hours_ago = fs::file_time_type::clock::now() - std::chrono::hours(2);
  fs::last_write_time(Path(foreign_old), two_hours_ago);

  EXPECT_TRUE(WriterHasEnded(dead));
  EXPECT_TRUE(WriterHasEnded(reused));
  EXPECT_FALSE(WriterHasEnded(live_self));
  EXPECT_FALSE(WriterHasEnded(live_child));
  {
    // An output of an unrelated name sets off the sweep, so it covers the temporaries of other
    // outputs in the folder too. The running child is killed only afterwards, or its temporary
    // would count as a dead writer's.
    StagedOutput out(Path("NEW.DIF"));
    out.Commit();
  }
  ::kill(running, SIGKILL);
  ::waitpid(running, nullptr, 0);
  std::set<std::string> expected = other;
  // The names absent here are the ones swept: dead, reused and foreign_old.
  expected.insert({live_self, live_child, foreign_recent, "NEW.DIF"});
  EXPECT_EQ(dir_.Names(), expected);
}

}  // namespace
}  // namespace vaq
