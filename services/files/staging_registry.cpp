#include "services/files/staging_registry.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace vaq {
namespace {

// A fixed table, so the signal handler needs no allocation or lock. It
// holds a batch's whole group of outputs (up to 1024 open at once); a
// temporary that finds no free slot is simply not tracked. The states are
// kept apart from the paths, so that finding a free slot reads a few cache
// lines, and the search starts after the slot taken last.
constexpr int kSlots = 1088;
enum SlotState : int { kFree = 0, kClaimed = 1, kReady = 2 };

std::atomic<int> g_states[kSlots];
char g_paths[kSlots][PATH_MAX];
std::atomic<int> g_hint{0};

int Claim(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  const int start = g_hint.load(std::memory_order_relaxed);
  for (int n = 0; n < kSlots; ++n) {
    const int i = (start + n) % kSlots;
    int expected = kFree;
    if (g_states[i].compare_exchange_strong(expected, kClaimed)) {
      std::memcpy(g_paths[i], path.c_str(), path.size() + 1);
      g_states[i].store(kReady);
      g_hint.store((i + 1) % kSlots, std::memory_order_relaxed);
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
  if (slot_ >= 0) g_states[slot_].store(kFree);
  slot_ = -1;
  path_.clear();
}

void RemoveStagedFilesNow() {
  for (int i = 0; i < kSlots; ++i) {
    if (g_states[i].load() == kReady) ::unlink(g_paths[i]);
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
