// Fuzzes the settings reader: any bytes as INSTALL.INS. Reading must never
// fail, must give either the file's items or all four defaults, and what it
// gives must survive a write and a second read unchanged. The files live in
// a tmpfs folder, so the syncs of every run never reach a disk.
#include <linux/magic.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "installer/settings/settings.h"

namespace {

constexpr char kFolderPrefix[] = "settings-fuzz-";

// The settings file is written and synced on every run: a folder in memory
// (tmpfs, where fsync costs nothing) keeps the fuzzer off the real disk.
std::filesystem::path MemoryFolder() {
  struct statfs info {};
  if (::statfs("/dev/shm", &info) == 0 && info.f_type == TMPFS_MAGIC &&
      ::access("/dev/shm", W_OK) == 0) {
    return "/dev/shm";
  }
  std::fprintf(stderr, "settings_fuzzer: /dev/shm is not a writable tmpfs; using %s\n",
               std::filesystem::temp_directory_path().c_str());
  return std::filesystem::temp_directory_path();
}

// A fuzzer killed in the middle of an input leaves its folder; folders are
// named after their process, and those of processes that no longer run are
// removed when the next fuzzer starts.
void RemoveFoldersOfEndedRuns(const std::filesystem::path& parent) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(parent, error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(kFolderPrefix, 0) != 0) continue;
    const long pid = std::atol(name.c_str() + std::strlen(kFolderPrefix));
    if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

// This process's folder, made anew for each input and removed after it
// (libFuzzer may end the process without running exit handlers).
const std::filesystem::path& Directory() {
  static const std::filesystem::path dir = [] {
    const std::filesystem::path parent = MemoryFolder();
    RemoveFoldersOfEndedRuns(parent);
    return parent / (kFolderPrefix + std::to_string(::getpid()));
  }();
  return dir;
}

struct FolderForOneInput {
  FolderForOneInput() {
    std::error_code ignored;
    std::filesystem::remove_all(Directory(), ignored);
    if (!std::filesystem::create_directory(Directory(), ignored)) std::abort();
  }
  ~FolderForOneInput() {
    std::error_code ignored;
    std::filesystem::remove_all(Directory(), ignored);
  }
};

bool ShowableDrive(const vaq::Text& text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 32 || c == '"') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const FolderForOneInput folder;
  const auto file = Directory() / "INSTALL.INS";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  vaq::DiskFile files(Directory(), 'C');
  vaq::ErrorTrap trap;
  const vaq::InstallSettings read = vaq::ReadSettings(files, trap);
  if (trap.Handling()) std::abort();
  if (!ShowableDrive(read.programDrive) || !ShowableDrive(read.dataDrive)) std::abort();

  vaq::WriteSettings(files, read);
  vaq::ErrorTrap again_trap;
  vaq::DiskFile again_files(Directory(), 'C');
  if (!(vaq::ReadSettings(again_files, again_trap) == read)) std::abort();
  return 0;
}
