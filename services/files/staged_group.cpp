#include "services/files/staged_group.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "services/errors/errors.h"

namespace vaq {
namespace {

// Renames over existing files spend most of their time freeing the files
// they replace, outside the folder's lock: a few at a time go faster.
constexpr std::size_t kRenameThreads = 8;
constexpr std::size_t kRenamesPerThread = 32;

// Runs task on this thread and on up to extra more; a thread that cannot
// be started only makes it slower.
template <typename Task>
void RunOnThreads(std::size_t extra, const Task& task) {
  std::vector<std::jthread> helpers;
  for (std::size_t i = 0; i < extra; ++i) {
    try {
      helpers.emplace_back(task);
    } catch (const std::system_error&) {
      break;
    }
  }
  task();
}

}  // namespace

struct StagedGroup::Impl {
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::unique_ptr<StagedOutput>> outputs;
  std::vector<int> queue;  // descriptors whose writing to the disk is to start
  bool stopping = false;
  bool committed = false;
  std::thread starter;  // not started: each output is synced by the sync before the renames

  ~Impl() { StopStarter(); }

  // Starts the writing of finished outputs to the disk, so that the sync
  // before the renames finds little left to write. On a thread of its own:
  // starting the writing waits whenever the device's queue is full, and the
  // caller need not wait with it. Failures show at that sync.
  void RunStarter() {
    std::vector<int> taken;
    for (;;) {
      {
        std::unique_lock lock(mutex);
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (queue.empty()) return;
        taken.swap(queue);
      }
      for (const int fd : taken) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      taken.clear();
    }
  }

  void StopStarter() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
    }
    wake.notify_one();
    if (starter.joinable()) starter.join();
  }

  // One sync per file system of the outputs; false when one failed.
  bool SyncFileSystems() const {
    std::set<dev_t> synced;
    bool all = true;
    for (const auto& output : outputs) {
      const int fd = output->Descriptor();
      struct stat info;
      if (fd < 0 || ::fstat(fd, &info) != 0) {
        all = false;
        continue;
      }
      if (!synced.insert(info.st_dev).second) continue;
      if (::syncfs(fd) != 0) all = false;
    }
    return all;
  }

  // Each folder that took an output, synced once; the outputs are complete
  // either way, so a failure is not reported.
  void SyncFolders(const std::vector<Outcome>& outcomes) const {
    std::set<std::pair<dev_t, ino_t>> synced;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      const StagedOutput& output = *outputs[i];
      if (outcomes[i].number != 0 || !output.FolderSyncable()) continue;
      struct stat info;
      if (::fstat(output.FolderDescriptor(), &info) != 0) continue;
      if (!synced.insert({info.st_dev, info.st_ino}).second) continue;
      ::fsync(output.FolderDescriptor());
    }
  }
};

StagedGroup::StagedGroup() : impl_(std::make_unique<Impl>()) {}

StagedGroup::~StagedGroup() = default;

std::size_t StagedGroup::Add(std::unique_ptr<StagedOutput> output) {
  Impl& impl = *impl_;
  bool start = false;
  std::size_t place = 0;
  {
    std::lock_guard lock(impl.mutex);
    place = impl.outputs.size();
    impl.queue.push_back(output->Descriptor());
    impl.outputs.push_back(std::move(output));
    start = place == 1;  // a lone output is synced by its own commit
  }
  if (start) {
    try {
      impl.starter = std::thread([&impl] { impl.RunStarter(); });
    } catch (const std::system_error&) {
      // Without it the sync before the renames writes everything.
    }
  }
  impl.wake.notify_one();
  return place;
}

std::size_t StagedGroup::Size() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->outputs.size();
}

std::vector<StagedGroup::Outcome> StagedGroup::Commit() {
  Impl& impl = *impl_;
  impl.StopStarter();
  std::vector<Outcome> outcomes(impl.outputs.size());
  if (impl.committed) return outcomes;
  impl.committed = true;
  const std::size_t count = impl.outputs.size();
  // A lone output syncs itself; a group shares its syncs. When a file
  // system's sync failed, every output syncs itself and reports its error.
  const bool shared = count > 1 && impl.SyncFileSystems();
  std::atomic<std::size_t> next{0};
  const auto commit = [&] {
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        impl.outputs[i]->Commit(!shared, !shared);
      } catch (const NumberedError& error) {
        outcomes[i] = Outcome{error.Number(), error.SystemError()};
      }
    }
  };
  RunOnThreads(std::min(kRenameThreads, count / kRenamesPerThread), commit);
  if (shared) impl.SyncFolders(outcomes);
  return outcomes;
}

}  // namespace vaq
