#include "translator/batch/batch_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "services/files/staged_group.h"
#include "translator/batch/batch_messages.h"
#include "translator/batch/batch_options.h"
#include "translator/engine/parallel_translation.h"
#include "translator/engine/xlsx_writer.h"

namespace vaq {
namespace {

constexpr std::size_t kMaxGroup = 1024;
// While one group is committed the next fills: a batch is put in place in
// about this many groups (more when the commits are slower than that).
constexpr std::size_t kGroupsPerBatch = 8;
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

}  // namespace

bool RunBatch(const std::vector<PlannedOutput>& plan, const JobSettings& batch_settings, int jobs,
              bool* data_lost) {
  if (data_lost != nullptr) *data_lost = false;
  if (plan.empty()) return true;
  // Outputs translated and not yet in place, and translations running: at
  // most this many (each holds descriptors until its commit).
  const std::size_t limit = GroupSize();
  ReserveDescriptors(std::min(limit, plan.size()));
  // The threads go to files first; a batch of fewer files than threads
  // splits each large file across the threads left over.
  JobSettings settings = batch_settings;
  const int budget = std::max(1, std::min(jobs, ProcessorCount()));
  const int files = static_cast<int>(std::clamp<std::size_t>(plan.size(), 1, limit));
  // A workbook's deflate gains from every thread it is given (up to
  // kXlsxMostThreads); DIF and CSV stop gaining past DefaultTranslationThreads.
  const int most = settings.format == OutputFormat::kXlsx ? std::min(budget, kXlsxMostThreads)
                                                          : DefaultTranslationThreads();
  settings.translation_threads = std::clamp(budget / std::min(files, budget), 1, most);

  // Translations run on the pool; this thread commits. Each commit takes
  // the outputs finished so far as one group while the pool goes on with
  // the next files, and then writes the messages of the files that are
  // done, in input order. Without a pool this thread does both in turn.
  const std::size_t total = plan.size();
  const std::size_t least =
      std::clamp<std::size_t>(total / kGroupsPerBatch, 1, std::max<std::size_t>(1, limit / 2));
  std::vector<JobOutcome> outcomes(total);
  std::vector<char> done(total, 0);
  std::mutex mutex;
  std::condition_variable changed;
  auto group = std::make_unique<StagedGroup>();
  std::vector<std::size_t> grouped;  // the input of each of group's outputs
  std::size_t held = 0;              // translations running or waiting for their commit
  std::size_t finished = 0;          // translations ended
  std::size_t printed = 0;
  bool all_written = true;
  std::atomic<std::size_t> next{0};
  bool pool_running = false;

  // Puts the group in place and prints what is done; with the lock held.
  const auto commit = [&](std::unique_lock<std::mutex>& lock) {
    std::unique_ptr<StagedGroup> taken = std::exchange(group, std::make_unique<StagedGroup>());
    const std::vector<std::size_t> inputs = std::exchange(grouped, {});
    lock.unlock();
    const std::vector<StagedGroup::Outcome> results = taken->Commit();
    taken.reset();
    for (std::size_t k = 0; k < inputs.size(); ++k) {
      if (results[k].number == 0) continue;
      JobOutcome& outcome = outcomes[inputs[k]];
      outcome.failed = true;
      outcome.lines.push_back(BatchMessage(
          plan[inputs[k]].name, JobFailureText(results[k].number, results[k].errno_value,
                                               JobStep::kWrite, plan[inputs[k]].output)));
    }
    lock.lock();
    for (const std::size_t i : inputs) done[i] = 1;
    held -= inputs.size();
    changed.notify_all();
    std::size_t ready = printed;
    while (ready < total && done[ready] != 0) ++ready;
    lock.unlock();
    // Only this thread prints, and what is done is no longer touched.
    for (; printed < ready; ++printed) {
      const JobOutcome& outcome = outcomes[printed];
      for (const std::string& line : outcome.lines) settings.progress->Print(line);
      if (outcome.failed) all_written = false;
      if (!outcome.failed && outcome.data_lost && data_lost != nullptr) *data_lost = true;
    }
    lock.lock();
  };

  const auto translate = [&] {
    for (std::size_t i = next++; i < total; i = next++) {
      {
        std::unique_lock lock(mutex);
        if (pool_running) {
          changed.wait(lock, [&] { return held < limit; });
        } else if (held >= limit) {
          commit(lock);  // no pool: this thread commits in turn
        }
        ++held;
      }
      JobOutcome outcome = RunJob(plan[i], settings);
      std::lock_guard lock(mutex);
      if (outcome.staged != nullptr && !outcome.failed) {
        group->Add(std::move(outcome.staged));
        grouped.push_back(i);
      } else {
        done[i] = 1;
        --held;
      }
      outcomes[i] = std::move(outcome);
      ++finished;
      changed.notify_all();
    }
  };

  {
    std::vector<std::jthread> pool;
    // One thread (-j 1, or a lone file, which the translation splits itself)
    // translates and commits in turn on this thread, as one after the other.
    const std::size_t threads =
        jobs <= 1 || total == 1 ? 0 : std::min(static_cast<std::size_t>(jobs), total);
    {
      // Fewer threads than asked only make the batch slower.
      std::lock_guard lock(mutex);
      for (std::size_t t = 0; t < threads; ++t) {
        try {
          pool.emplace_back(translate);
        } catch (const std::system_error&) {
          break;
        }
      }
      pool_running = !pool.empty();
    }
    if (!pool_running) translate();
    std::unique_lock lock(mutex);
    for (;;) {
      // A group of a few outputs costs a file system sync as a large one
      // does: each waits for a share of the batch, unless the translations
      // wait for it or have all ended.
      changed.wait(lock, [&] {
        return grouped.size() >= least || (!grouped.empty() && held >= limit) || finished == total;
      });
      if (grouped.empty() && printed == total) break;
      commit(lock);
    }
  }
  return all_written;
}

}  // namespace vaq
