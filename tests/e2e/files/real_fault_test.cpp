// DiskFile on real faults: a full tmpfs, a read-only mount, a directory
// with no free inode (each inside `unshare -m`, so the machine's mounts stay
// untouched), and device errors injected into system calls with strace.
// files_fault_tool performs the operations and checks the expected error
// numbers itself; these tests check what is left on the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/shell.h"
#include "tests/support/temp_dir.h"

namespace vaq {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitizerBuild = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitizerBuild = true;
#else
constexpr bool kSanitizerBuild = false;
#endif
#else
constexpr bool kSanitizerBuild = false;
#endif

struct Result {
  int status;  // exit status of the script
  std::string output;
};

using testing::ShellQuote;
using testing::TempDir;

// Runs a script with sh; D is the test's directory and T the tool.
Result RunScript(const std::string& prefix, const std::string& dir, const std::string& script) {
  const std::string command = "D=" + ShellQuote(dir) + " T=" + ShellQuote(FAULT_TOOL) + " " +
                              prefix + " sh -c " + ShellQuote(script) + " 2>&1";
  Result result{-1, ""};
  result.output = testing::RunCommand(command, &result.status);
  return result;
}

std::optional<std::string> MissingRoot() {
  if (geteuid() != 0) return "needs root: mounts a tmpfs inside unshare -m";
  if (std::system("unshare -m true >/dev/null 2>&1") != 0) {
    return "unshare -m does not work here (no CAP_SYS_ADMIN?)";
  }
  return std::nullopt;
}

std::optional<std::string> MissingStrace() {
  if (std::system("strace -f -o /dev/null true >/dev/null 2>&1") != 0) {
    return "strace is missing or cannot trace here";
  }
  return std::nullopt;
}

class RealFaultTest : public ::testing::Test {
 protected:
  // The script runs in its own mount namespace; what it prints is checked.
  Result InNamespace(const std::string& script) {
    return RunScript("unshare -m", dir_.Path().string(), "set -e\n" + script);
  }
  // For strace: LeakSanitizer cannot run under ptrace (in a sanitizer build).
  Result Plain(const std::string& script) {
    return RunScript(
        "", dir_.Path().string(),
        "set -e\nexport ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n" + script);
  }
  TempDir dir_{"vaq-faults"};
};

// A write that finds no space: 61, the file number is free at once, the
// earlier file is kept byte for byte and no temporary is left; the freed
// space takes the next file normally.
TEST_F(RealFaultTest, DiskFullKeepsTheEarlierFileAndLeavesNoTemporary) {
  if (auto why = MissingRoot()) GTEST_SKIP() << *why;
  Result r = InNamespace(R"(
mount -t tmpfs -o size=64k tmpfs "$D"
printf earlier > "$D/OUT.DIF"
"$T" "$D" open O 1 OUT.DIF expect 0 print 1 1000000 expect 61 expect-closed 1 \
  print 1 10 expect 52 open O 1 OUT.DIF expect 0 abandon 1
ls -A "$D"; cat "$D/OUT.DIF"; echo
"$T" "$D" open O 2 OUT.DIF print 2 1000 close 2 expect 0
ls -A "$D"; wc -c < "$D/OUT.DIF"
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "OUT.DIF\nearlier\nOUT.DIF\n1152\n");
}

// The last block, written by the close, finds no space.
TEST_F(RealFaultTest, DiskFullAtCloseKeepsTheEarlierFile) {
  if (auto why = MissingRoot()) GTEST_SKIP() << *why;
  Result r = InNamespace(R"(
mount -t tmpfs -o size=32k tmpfs "$D"
printf earlier > "$D/OUT.DIF"
"$T" "$D" open O 1 OUT.DIF print 1 40000 expect 0 close 1 expect 61 expect-closed 1
ls -A "$D"; cat "$D/OUT.DIF"; echo
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "OUT.DIF\nearlier\n");
}

// A write-protected disk refuses every creation and deletion with 70, and
// still reads.
TEST_F(RealFaultTest, ReadOnlyDiskRefusesCreationWith70AndStillReads) {
  if (auto why = MissingRoot()) GTEST_SKIP() << *why;
  Result r = InNamespace(R"(
mount -t tmpfs -o size=1m tmpfs "$D"
printf earlier > "$D/OUT.DIF"; printf "a,b\r\n" > "$D/DATA.DF"
mount -o remount,ro "$D"
"$T" "$D" open O 1 OUT.DIF expect 70 expect-closed 1 open O 1 NEW.DIF expect 70 \
  open A 1 OUT.DIF expect 70 open R 2 NEW.DF 64 expect 70 expect-closed 2 \
  delete OUT.DIF expect 70 open I 3 data.df expect 0 input 3 expect 0 \
  open R 4 DATA.DF 64 expect 0 get 4 1 expect 0 get 4 9 expect 0
ls -A "$D"; cat "$D/OUT.DIF"; echo
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "DATA.DF\nOUT.DIF\nearlier\n");
}

// The installer's retry: after 70 the disk is made writable and the next
// OpenFile in the same run works normally.
TEST_F(RealFaultTest, OpenWorksAgainOnceTheDiskIsWritable) {
  if (auto why = MissingRoot()) GTEST_SKIP() << *why;
  Result r = InNamespace(R"(
mount -t tmpfs -o size=1m tmpfs "$D"
printf earlier > "$D/INSTALL.INS"
mount -o remount,ro "$D"
"$T" "$D" open O 1 INSTALL.INS expect 70 close 1 expect 0 \
  shell "mount -o remount,rw $D" expect 0 \
  open O 1 INSTALL.INS expect 0 print 1 10 close 1 expect 0
ls -A "$D"; wc -c < "$D/INSTALL.INS"
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "INSTALL.INS\n128\n");
}

// A directory with no free entry (tmpfs out of inodes): creating gives 67.
TEST_F(RealFaultTest, FullDirectoryGives67) {
  if (auto why = MissingRoot()) GTEST_SKIP() << *why;
  Result r = InNamespace(R"(
mount -t tmpfs -o size=1m,nr_inodes=3 tmpfs "$D"
printf earlier > "$D/OUT.DIF"; printf x > "$D/DATA.DF"
"$T" "$D" open O 1 NEW.DIF expect 67 expect-closed 1 open R 2 NEW.DF 64 expect 67 \
  open O 1 OUT.DIF expect 67 fill F 10 expect 67
ls -A "$D"; cat "$D/OUT.DIF"; echo
"$T" "$D" delete DATA.DF expect 0 fill F 1 expect 0 fill G 1 expect 67
ls -A "$D"
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "DATA.DF\nOUT.DIF\nearlier\nF1\nOUT.DIF\n");
}

// Every write fails with a device error: the file stays open under its
// number, refuses further output with the same error, and its close keeps
// the earlier file (a close must not leave a file claiming unwritten text).
TEST_F(RealFaultTest, FailingWritesKeepTheFileOpenAndTheEarlierFile) {
  if (auto why = MissingStrace()) GTEST_SKIP() << *why;
  // retval=0: a write that makes no progress is a media error, never a loop.
  const std::pair<const char*, int> faults[] = {{"error=EIO", 72},       {"error=ENXIO", 71},
                                                {"error=ENOMEDIUM", 71}, {"error=ENODEV", 71},
                                                {"error=EROFS", 70},     {"retval=0", 72}};
  for (const auto& [fault, error] : faults) {
    std::string e = std::to_string(error);
    // In a sanitizer build, UBSan's type check probes memory by writing to
    // a pipe; a write that returns 0 there makes it report a false error.
    if (kSanitizerBuild && std::string_view(fault) == "retval=0") continue;
    Result r = Plain(R"(
printf earlier > "$D/OUT.DIF"
strace -f -o /dev/null -e inject=write,writev:)" +
                     std::string(fault) + R"( "$T" "$D" open O 1 OUT.DIF expect 0 \
  print 1 200000 expect )" +
                     e + R"( expect-open 1 print 1 10 expect )" + e + R"( \
  close 1 expect 0 expect-closed 1 open O 1 OUT.DIF expect 0 print 1 100 \
  close 1 expect )" + e +
                     R"( expect-closed 1
ls -A "$D"; cat "$D/OUT.DIF"; echo
)");
    EXPECT_EQ(r.status, 0) << fault << ": " << r.output;
    EXPECT_EQ(r.output, "OUT.DIF\nearlier\n") << fault;
  }
}

// Failures in the last steps of a complete close: fsync and the rename over
// the earlier file. Only the close makes these calls, so they are injected
// for every path (strace's -P does not see rename's second path).
TEST_F(RealFaultTest, FailingCloseStepsKeepTheEarlierFile) {
  if (auto why = MissingStrace()) GTEST_SKIP() << *why;
  const std::tuple<const char*, int> faults[] = {
      {"fsync:error=ENOSPC", 61}, {"fsync:error=EDQUOT", 61},   {"fsync:error=EIO", 72},
      {"renameat:error=EIO", 72}, {"renameat:error=EROFS", 70}, {"renameat:error=ENOSPC", 61},
  };
  for (const auto& [inject, error] : faults) {
    Result r =
        Plain(std::string("printf earlier > \"$D/OUT.DIF\"\nstrace -f -o /dev/null -e inject=") +
              inject + " \"$T\" \"$D\" open O 1 OUT.DIF expect 0 print 1 100 close 1 expect " +
              std::to_string(error) + " expect-closed 1\nls -A \"$D\"; cat \"$D/OUT.DIF\"; echo\n");
    EXPECT_EQ(r.status, 0) << inject << ": " << r.output;
    EXPECT_EQ(r.output, "OUT.DIF\nearlier\n") << inject;
  }
}

// CloseAllFiles closes every file even when one fails, then raises the error.
TEST_F(RealFaultTest, CloseAllFilesClosesEverythingDespiteAFailure) {
  if (auto why = MissingStrace()) GTEST_SKIP() << *why;
  Result r = Plain(R"(
printf earlier > "$D/OUT.DIF"; printf "a\r\n" > "$D/DATA.DF"
strace -f -o /dev/null -e inject=fsync:error=EIO "$T" "$D" open I 3 DATA.DF \
  open O 1 OUT.DIF open O 2 NEW.DIF open R 4 DATA.DF 64 print 1 10 print 2 10 \
  close-all expect 72 expect-closed 1 expect-closed 2 expect-closed 3 expect-closed 4
ls -A "$D"; cat "$D/OUT.DIF"; echo
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "DATA.DF\nOUT.DIF\nearlier\n");
}

// Reading: a drive that is not ready (71) and a media error (72).
TEST_F(RealFaultTest, InjectedReadFaults) {
  if (auto why = MissingStrace()) GTEST_SKIP() << *why;
  struct Case {
    const char* inject;
    const char* commands;
  };
  const Case cases[] = {
      {"openat:error=ENXIO", "open I 3 DATA.DF expect 71 expect-closed 3"},
      {"openat:error=ENOMEDIUM", "open I 3 DATA.DF expect 71 open R 3 DATA.DF 64 expect 71"},
      {"openat:error=EIO", "open I 3 DATA.DF expect 72 expect-closed 3"},
      {"pread64:error=EIO",
       "open I 3 DATA.DF expect 0 input 3 expect 72 expect-open 3 "
       "open R 4 DATA.DF 64 expect 0 get 4 1 expect 72 expect-open 4"},
      {"pread64:error=ENXIO", "open R 4 DATA.DF 64 expect 0 get 4 2 expect 71"},
      {"unlink:error=EIO", "delete DATA.DF expect 72"},
      {"unlink:error=EROFS", "delete DATA.DF expect 70"},
  };
  for (const auto& c : cases) {
    Result r = Plain(std::string(R"(
printf "a,b\r\n" > "$D/DATA.DF"
strace -f -o /dev/null -P "$D/DATA.DF" -e inject=)") +
                     c.inject + R"( "$T" "$D" )" + c.commands + R"(
ls -A "$D"
)");
    EXPECT_EQ(r.status, 0) << c.inject << ": " << r.output;
    EXPECT_EQ(r.output, "DATA.DF\n") << c.inject;
  }
}

// --- Linux causes DOS did not have, and leftovers ---------------------------

std::optional<std::string> MissingRootForUsers() {
  if (geteuid() != 0) return "needs root: runs the tool as another user with setpriv";
  if (!testing::HaveProgram("setpriv")) return "setpriv is missing";
  return std::nullopt;
}

// As an ordinary user (nobody): a data file that user may not read is 68,
// not a disk fault; an existing output whose permission bits refuse the user
// is 70 (the write-protect advice), for "O" and "A"; the user's own file is
// replaced and stays theirs.
TEST_F(RealFaultTest, PermissionRefusalsAsAnotherUser) {
  if (auto why = MissingRootForUsers()) GTEST_SKIP() << *why;
  Result r = Plain(R"(
chmod 0777 "$D"
printf earlier > "$D/OUT.DIF"; chmod 0444 "$D/OUT.DIF"
printf "a,b\r\n" > "$D/DATA.DF"; chmod 0600 "$D/DATA.DF"
printf mine > "$D/MINE.DIF"; chown 65534:65534 "$D/MINE.DIF"
setpriv --reuid=65534 --regid=65534 --clear-groups "$T" "$D" \
  open I 3 DATA.DF expect 68 expect-closed 3 open R 3 DATA.DF 64 expect 68 expect-closed 3 \
  open O 1 OUT.DIF expect 70 expect-closed 1 open A 1 OUT.DIF expect 70 expect-closed 1 \
  open O 2 MINE.DIF expect 0 print 2 10 close 2 expect 0
ls -A "$D"; cat "$D/OUT.DIF" "$D/DATA.DF"; echo; stat -c '%U %a %s' "$D/MINE.DIF" "$D/OUT.DIF"
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "DATA.DF\nMINE.DIF\nOUT.DIF\nearliera,b\r\n\nnobody 644 128\nroot 444 7\n");
}

// A name longer than the file system takes is 64 before anything is
// written; the longest name that fits is written normally.
TEST_F(RealFaultTest, NameTooLongIsBadFileNameAtOnce) {
  Result r = Plain(R"(
printf earlier > "$D/OUT.DIF"
N=$(printf 'N%.0s' $(seq 252))
"$T" "$D" write-staged "$D/$N.DIF" 256 expect 64 write-staged "$D/$N" 256 expect 0
ls -A "$D" | cut -c1-8 | sort; wc -c < "$D/$N"; cat "$D/OUT.DIF"; echo
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "NNNNNNNN\nOUT.DIF\n256\nearlier\n");
}

// The output's folder removed during a long write: the write stops with 53
// within a second or so (not after the whole file), the file stays open
// under its number until closed, and nothing reappears.
TEST_F(RealFaultTest, RemovedFolderStopsTheWrite) {
  Result r = Plain(R"(
mkdir "$D/sub"; printf earlier > "$D/KEEP.DIF"; printf old > "$D/sub/OUT.DIF"
"$T" "$D/sub" open O 1 OUT.DIF expect 0 print 1 1000 \
  shell "rm -rf '$D/sub'" print-for 1 10 expect 53 expect-open 1 print 1 10 expect 53 \
  close 1 expect 0 expect-closed 1
ls -A "$D"; cat "$D/KEEP.DIF"; echo
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "KEEP.DIF\nearlier\n");
}

// A writer killed with SIGKILL leaves its temporary; the next program that
// writes in that folder removes it. A temporary whose writer still runs is
// kept, and that writer completes its file.
TEST_F(RealFaultTest, KilledWritersTemporaryIsRemovedByTheNextRunLiveOnesKept) {
  Result r = Plain(R"(
printf earlier > "$D/OUT.DIF"
("$T" "$D" open O 1 OUT.DIF print 1 100000 shell 'kill -KILL $PPID' || true) 2>/dev/null
ls -A "$D" | sed 's/vaq-.*/vaq-/'
mkfifo "$D/go"
"$T" "$D" open O 1 LIVE.DIF print 1 1000 shell "cat '$D/go' >/dev/null" close 1 expect 0 &
live=$!
for i in $(seq 200); do ls -A "$D" | grep -q '^\.LIVE' && break; sleep 0.05; done
"$T" "$D" open O 2 NEW.DIF print 2 10 close 2 expect 0
ls -A "$D" | sed 's/vaq-.*/vaq-/'
echo > "$D/go"; wait $live; rm "$D/go"
ls -A "$D"; cat "$D/OUT.DIF"; echo
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output,
            ".OUT.DIF.vaq-\nOUT.DIF\n"
            ".LIVE.DIF.vaq-\nNEW.DIF\nOUT.DIF\ngo\n"
            "LIVE.DIF\nNEW.DIF\nOUT.DIF\nearlier\n");
}

// The same on a full disk (tmpfs): a temporary left by a killed writer is
// removed when the next run writes there, and its space serves that run.
TEST_F(RealFaultTest, KilledWritersSpaceIsReclaimedOnAFullDisk) {
  if (auto why = MissingRoot()) GTEST_SKIP() << *why;
  Result r = InNamespace(R"(
mount -t tmpfs -o size=256k tmpfs "$D"
printf earlier > "$D/OUT.DIF"
("$T" "$D" open O 1 OUT.DIF print 1 200000 shell 'kill -KILL $PPID' || true) 2>/dev/null
"$T" "$D" open O 2 NEW.DIF print 2 200000 close 2 expect 0
ls -A "$D"; cat "$D/OUT.DIF"; echo
)");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output, "NEW.DIF\nOUT.DIF\nearlier\n");
}

}  // namespace
}  // namespace vaq
