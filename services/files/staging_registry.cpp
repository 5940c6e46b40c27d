#include "services/files/staging_registry.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vaq {
namespace {

// A fixed table, so the signal handler needs no allocation or lock. A
// program has at most a handful of output files open at once; a temporary
// that finds no free slot is simply not tracked.
constexpr int kSlots = 32;
enum SlotState : int { kFree = 0, kClaimed = 1, kReady = 2 };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Slot g_slots[kSlots];

int Claim(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (g_slots[i].state.compare_exchange_strong(expected, kClaimed)) {
      std::memcpy(g_slots[i].path, path.c_str(), path.size() + 1);
      g_slots[i].state.store(kReady);
      return i;
    }
  }
  return -1;
}

void OnTerminatingSignal(int sig) {
  const int saved = errno;
  RemoveStagedFilesNow();
  signal(sig, SIG_DFL);
  raise(sig);
  errno = saved;
}

}  // namespace

StagingName& StagingName::operator=(const std::string& path) {
  clear();
  path_ = path;
  slot_ = Claim(path_);
  return *this;
}

void StagingName::clear() {
  if (slot_ >= 0) g_slots[slot_].state.store(kFree);
  slot_ = -1;
  path_.clear();
}

void RemoveStagedFilesNow() {
  for (auto& slot : g_slots) {
    if (slot.state.load() == kReady) ::unlink(slot.path);
  }
}

void InstallStagingSignalCleanup() {
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (current.sa_handler == SIG_IGN) continue;  // e.g. SIGHUP under nohup
    struct sigaction action {};
    action.sa_handler = OnTerminatingSignal;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace vaq
