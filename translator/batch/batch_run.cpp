#include "translator/batch/batch_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "translator/batch/batch_options.h"
#include "translator/engine/parallel_translation.h"
#include "translator/engine/xlsx_writer.h"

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

// Growing the descriptor table while several threads run waits for the
// other processors each time (the old table is freed only after an RCU
// grace period): the table is grown once to what a group needs, before the
// threads start.
void ReserveDescriptors(std::size_t group) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur <= kDescriptorsKept) return;
  const rlim_t wanted = std::min<rlim_t>(limit.rlim_cur - 1, group * 3 + kDescriptorsKept);
  const int base = ::open("/", O_PATH | O_CLOEXEC);
  if (base < 0) return;
  const int high = ::fcntl(base, F_DUPFD_CLOEXEC, static_cast<int>(wanted));
  if (high >= 0) ::close(high);
  ::close(base);
}

// Starts the writing of finished outputs to the disk while the next files
// are translated, so that the one sync before the commits finds little left
// to write. On a thread of its own: starting the writing waits whenever the
// device's queue is full, and the translations need not wait with it. The
// descriptors stay open until the commits, after the starter has ended.
class WritebackStarter {
 public:
  WritebackStarter() : thread_([this] { Run(); }) {}
  ~WritebackStarter() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  WritebackStarter(const WritebackStarter&) = delete;
  WritebackStarter& operator=(const WritebackStarter&) = delete;

  void Add(int fd) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(fd);
    }
    wake_.notify_one();
  }

 private:
  void Run() {
    std::vector<int> taken;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return done_ || !queue_.empty(); });
        if (queue_.empty()) return;
        taken.swap(queue_);
      }
      // Failures show at the sync before the commits.
      for (const int fd : taken) ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
      taken.clear();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<int> queue_;
  bool done_ = false;
  std::thread thread_;
};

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

bool RunBatch(const std::vector<PlannedOutput>& plan, const JobSettings& batch_settings, int jobs,
              bool* data_lost) {
  if (data_lost != nullptr) *data_lost = false;
  const std::size_t group = GroupSize();
  ReserveDescriptors(std::min(group, plan.size()));
  // The threads go to files first; a batch of fewer files than threads
  // splits each large file across the threads left over.
  JobSettings settings = batch_settings;
  const int budget = std::max(1, std::min(jobs, ProcessorCount()));
  const int files = static_cast<int>(std::clamp<std::size_t>(plan.size(), 1, group));
  // A workbook's deflate gains from every thread it is given (up to
  // kXlsxMostThreads); DIF and CSV stop gaining past DefaultTranslationThreads.
  const int most = settings.format == OutputFormat::kXlsx ? std::min(budget, kXlsxMostThreads)
                                                          : DefaultTranslationThreads();
  settings.translation_threads = std::clamp(budget / std::min(files, budget), 1, most);
  bool all_written = true;
  for (std::size_t begin = 0; begin < plan.size(); begin += group) {
    const std::size_t end = std::min(plan.size(), begin + group);
    std::vector<JobOutcome> outcomes(end - begin);
    {
      // A lone output is synced by its commit.
      std::optional<WritebackStarter> writeback;
      if (end - begin > 1) writeback.emplace();
      std::atomic<std::size_t> next{begin};
      const auto work = [&] {
        for (std::size_t i = next++; i < end; i = next++) {
          JobOutcome& outcome = outcomes[i - begin];
          outcome = RunJob(plan[i], settings);
          if (writeback && !outcome.failed && outcome.staged != nullptr) {
            writeback->Add(outcome.staged->Descriptor());
          }
        }
      };
      const std::size_t threads =
          std::min<std::size_t>(static_cast<std::size_t>(jobs), end - begin);
      if (threads <= 1) {
        work();
      } else {
        std::vector<std::jthread> pool;
        for (std::size_t t = 0; t < threads; ++t) pool.emplace_back(work);
      }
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
      if (!outcome.failed && outcome.data_lost && data_lost != nullptr) *data_lost = true;
    }
  }
  return all_written;
}

}  // namespace vaq
