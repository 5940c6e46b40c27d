#include "translator/batch/batch_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <thread>

namespace vaq {
namespace {

constexpr std::size_t kMaxGroup = 1024;
constexpr rlim_t kDescriptorsKept = 64;  // for everything but the staged outputs

// Staged outputs hold a descriptor each until their commit: a group is as
// large as the descriptors allow.
std::size_t GroupSize() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 64;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 8192);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // Each output needs its temporary and its folder, and a translation
  // its data file.
  const rlim_t room =
      limit.rlim_cur > kDescriptorsKept * 2 ? limit.rlim_cur - kDescriptorsKept : kDescriptorsKept;
  return std::clamp<std::size_t>(static_cast<std::size_t>(room / 3), 1, kMaxGroup);
}

// One sync per file system of the group's outputs; false when one failed.
bool SyncFileSystems(const std::vector<JobOutcome>& outcomes) {
  std::set<dev_t> synced;
  bool all = true;
  for (const JobOutcome& outcome : outcomes) {
    if (outcome.failed || outcome.staged == nullptr) continue;
    const int fd = outcome.staged->Descriptor();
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

void SyncFolders(const std::set<std::filesystem::path>& folders) {
  for (const auto& folder : folders) {
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fsync(fd);  // the outputs are complete either way: not reported
    ::close(fd);
  }
}

}  // namespace

bool RunBatch(const std::vector<PlannedOutput>& plan, const JobSettings& settings, int jobs) {
  const std::size_t group = GroupSize();
  bool all_written = true;
  for (std::size_t begin = 0; begin < plan.size(); begin += group) {
    const std::size_t end = std::min(plan.size(), begin + group);
    std::vector<JobOutcome> outcomes(end - begin);
    std::atomic<std::size_t> next{begin};
    const auto work = [&] {
      for (std::size_t i = next++; i < end; i = next++) {
        outcomes[i - begin] = RunJob(plan[i], settings);
      }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(jobs), end - begin);
    if (threads <= 1) {
      work();
    } else {
      std::vector<std::jthread> pool;
      for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
    }

    const std::size_t staged = static_cast<std::size_t>(
        std::count_if(outcomes.begin(), outcomes.end(),
                      [](const JobOutcome& o) { return !o.failed && o.staged != nullptr; }));
    // A lone output syncs itself; a group shares its syncs. When a file
    // system's sync failed, every output syncs itself and reports its error.
    const bool shared = staged > 1 && SyncFileSystems(outcomes);
    std::set<std::filesystem::path> folders;
    for (std::size_t i = begin; i < end; ++i) {
      JobOutcome& outcome = outcomes[i - begin];
      if (shared && !outcome.failed && outcome.staged != nullptr) {
        folders.insert(plan[i].output.parent_path());
      }
      CommitJob(outcome, plan[i], settings, !shared, !shared);
    }
    SyncFolders(folders);
    for (const JobOutcome& outcome : outcomes) {
      for (const std::string& line : outcome.lines) settings.progress->Print(line);
      if (outcome.failed) all_written = false;
    }
  }
  return all_written;
}

}  // namespace vaq
