// Helpers shared by the installer's tests: the settings file's bytes, the
// screen of a first run, and a child process in a mount namespace of its own
// for real disk faults.
#pragma once

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace vaq::testing {

// The settings file as the installer writes it: the line, 1Ah, zeros to 128.
inline std::string SettingsFileBytes(const std::string& line) {
  std::string bytes = line + "\r\n\x1a";
  bytes.resize(128, '\0');
  return bytes;
}

// The screen after six Enters on a first run, rows 1 to 17 without their
// trailing blanks; the rows below are blank.
inline const std::vector<std::string>& FirstRunDoneScreen() {
  static const std::vector<std::string> rows = {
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
  return rows;
}

// Why real mount tests cannot run here, or empty when they can.
inline std::string MountTestsUnavailable() {
  if (geteuid() != 0) return "needs root for mount namespaces and read-only bind mounts";
  return {};
}

// The failures of checks made inside RunInMountNamespace (gtest's own checks
// would be lost with the child): expect(ok, what) keeps `what` when !ok.
class Failures {
 public:
  void operator()(bool ok, const std::string& what) {
    if (!ok) text_ += what + "\n";
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

// Runs `body` in a forked child with a private mount namespace. The body
// returns its failures as text (empty: passed). Returns the child's failures,
// or a text starting with "SKIP: " when the namespace could not be set up.
inline std::string RunInMountNamespace(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return "pipe failed";
  const pid_t pid = fork();
  if (pid < 0) return "fork failed";
  if (pid == 0) {
    close(pipe_fds[0]);
    std::string result;
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      result = "SKIP: cannot make a private mount namespace";
    } else {
      try {
        result = body();
      } catch (const std::exception& e) {
        result = std::string("exception: ") + e.what();
      } catch (...) {
        result = "unknown exception";
      }
    }
    const char* data = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      const ssize_t n = write(pipe_fds[1], data, left);
      if (n <= 0) break;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(pipe_fds[1]);
  std::string result;
  char buffer[512];
  ssize_t n;
  while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    result.append(buffer, static_cast<std::size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) result += " (child did not exit cleanly)";
  return result;
}

// Inside RunInMountNamespace: makes `dir` a read-only (or again writable) bind mount.
inline bool BindReadOnly(const std::filesystem::path& dir) {
  return mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}
inline bool RemountWritable(const std::filesystem::path& dir) {
  return mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND, nullptr) == 0;
}
// Inside RunInMountNamespace: a full disk at `dir`, a small tmpfs holding
// INSTALL.INS with `settings` and FILLER, which takes every byte left. False
// when the tmpfs cannot be mounted.
inline bool MountFullDisk(const std::filesystem::path& dir, const std::string& settings) {
  if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0) return false;
  WriteFile(dir / "INSTALL.INS", settings);
  std::ofstream filler(dir / "FILLER", std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  return true;
}

// A test's whole check run by RunInMountNamespace: skips the test where
// mounts cannot be made here, fails it with the body's failures.
inline void ExpectInMountNamespace(const std::function<std::string()>& body) {
  if (auto why = MountTestsUnavailable(); !why.empty()) GTEST_SKIP() << why;
  const std::string result = RunInMountNamespace(body);
  if (result.rfind("SKIP: ", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "");
}

}  // namespace vaq::testing
