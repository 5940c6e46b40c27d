#include "translator/engine/zlib_deflater.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "services/errors/errors.h"

namespace vaq {
namespace {

constexpr std::size_t kBlockSize = 512 * 1024;
constexpr std::size_t kWindow = 32 * 1024;
static_assert(kBlockSize > kWindow);
constexpr int kOutOfMemory = 7;

// A raw deflate stream (no zlib header or trailer).
class ZStream {
 public:
  explicit ZStream(int level) {
    if (deflateInit2(&z_, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      RaiseError(kOutOfMemory);
    }
  }
  ~ZStream() { deflateEnd(&z_); }
  ZStream(const ZStream&) = delete;
  ZStream& operator=(const ZStream&) = delete;

  void Reset() { deflateReset(&z_); }
  void Prime(std::string_view dictionary) {
    if (dictionary.empty()) return;
    deflateSetDictionary(&z_, reinterpret_cast<const Bytef*>(dictionary.data()),
                         static_cast<uInt>(dictionary.size()));
  }
  // Deflates input with flush (Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FINISH) onto out.
  void Deflate(std::string_view input, int flush, std::string& out) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
    z_.avail_in = static_cast<uInt>(input.size());
    for (;;) {
      const std::size_t start = out.size();
      const std::size_t room = deflateBound(&z_, z_.avail_in) + 64;
      out.resize(start + room);
      z_.next_out = reinterpret_cast<Bytef*>(out.data() + start);
      z_.avail_out = static_cast<uInt>(room);
      const int result = deflate(&z_, flush);
      out.resize(start + room - z_.avail_out);
      if (result == Z_STREAM_ERROR) RaiseError(kOutOfMemory);
      if (flush == Z_FINISH ? result == Z_STREAM_END : z_.avail_in == 0 && z_.avail_out != 0) {
        return;
      }
    }
  }

 private:
  z_stream z_{};
};

std::uint32_t Crc(std::uint32_t crc, std::string_view bytes) {
  // zlib takes at most 4 GiB a call.
  while (!bytes.empty()) {
    const std::size_t n = std::min<std::size_t>(bytes.size(), 1u << 30);
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(n)));
    bytes.remove_prefix(n);
  }
  return crc;
}

// Blocks of kBlockSize compressed by workers, taken back in order; with no
// workers, by the calling thread. The blocks start at the same offsets of the
// entry's data however the input is handed over and however many threads
// there are, so the same data always gives the same bytes.
class ParallelDeflater final : public ChecksummingDeflater {
 public:
  ParallelDeflater(int level, int threads) : level_(level), own_(level) {
    try {
      for (int i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      // Fewer workers; with none, the calling thread compresses.
    }
    limit_ = workers_.size() + 1;
  }
  ~ParallelDeflater() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      waiting_.clear();  // an abandoned entry: its blocks are not needed
    }
    wake_workers_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  void Compress(std::string_view input, bool finish, std::string& out) override {
    while (!input.empty()) {
      const std::size_t n = std::min(input.size(), kBlockSize - block_.size());
      block_.append(input.substr(0, n));
      input.remove_prefix(n);
      if (block_.size() == kBlockSize) Submit(false, out);
    }
    if (!finish) {
      TakeDone(out, false);
      return;
    }
    Submit(true, out);
    TakeDone(out, true);
    finished_crc_ = crc_;
    crc_ = 0;
    dictionary_.clear();
  }
  std::uint32_t FinishedCrc() const override { return finished_crc_; }

 private:
  struct Job {
    std::string input;
    std::string dictionary;
    bool last = false;
    std::string output;
    std::uint32_t crc = 0;
    bool done = false;
    bool failed = false;
  };

  static void Run(ZStream& stream, Job& job) {
    stream.Reset();
    stream.Prime(job.dictionary);
    job.output.reserve(job.input.size() / 4 + 1024);
    stream.Deflate(job.input, job.last ? Z_FINISH : Z_SYNC_FLUSH, job.output);
    job.crc = Crc(0, job.input);
  }

  void Submit(bool last, std::string& out) {
    auto job = std::make_unique<Job>();
    job->input.swap(block_);
    block_.reserve(kBlockSize);
    job->dictionary = dictionary_;
    job->last = last;
    // Only the last block can be shorter than kBlockSize: the next block's
    // dictionary is the end of this one.
    if (!last) dictionary_.assign(job->input, job->input.size() - kWindow, kWindow);
    if (workers_.empty()) {
      Run(own_, *job);
      job->done = true;
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    } else {
      {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        waiting_.push_back(jobs_.back().get());
      }
      wake_workers_.notify_one();
    }
    // Bounded memory: wait for the oldest block when too many are out.
    std::unique_lock lock(mutex_);
    while (jobs_.size() > limit_) {
      done_.wait(lock, [this] { return jobs_.front()->done; });
      TakeFront(lock, out);
    }
  }

  void TakeFront(std::unique_lock<std::mutex>& lock, std::string& out) {
    std::unique_ptr<Job> job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    if (job->failed) RaiseError(kOutOfMemory);
    out.append(job->output);
    crc_ = static_cast<std::uint32_t>(
        crc32_combine(crc_, job->crc, static_cast<z_off_t>(job->input.size())));
    lock.lock();
  }

  // Appends the finished blocks at the front; every block when all is set.
  void TakeDone(std::string& out, bool all) {
    std::unique_lock lock(mutex_);
    while (!jobs_.empty()) {
      if (!jobs_.front()->done) {
        if (!all) return;
        done_.wait(lock, [this] { return jobs_.front()->done; });
      }
      TakeFront(lock, out);
    }
  }

  void Work() {
    std::unique_ptr<ZStream> stream;
    for (;;) {
      Job* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_workers_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        job = waiting_.front();
        waiting_.pop_front();
      }
      bool failed = false;
      try {
        if (!stream) stream = std::make_unique<ZStream>(level_);
        Run(*stream, *job);
      } catch (...) {
        failed = true;
      }
      {
        std::lock_guard lock(mutex_);
        job->done = true;
        job->failed = failed;
      }
      done_.notify_all();
    }
  }

  int level_;
  ZStream own_;
  std::vector<std::thread> workers_;
  std::size_t limit_ = 1;
  std::string block_;
  std::string dictionary_;
  std::uint32_t crc_ = 0;
  std::uint32_t finished_crc_ = 0;
  std::mutex mutex_;
  std::condition_variable wake_workers_;
  std::condition_variable done_;
  std::deque<std::unique_ptr<Job>> jobs_;  // submitted, in stream order
  std::deque<Job*> waiting_;               // not yet taken by a worker
  bool stopping_ = false;
};

}  // namespace

std::unique_ptr<ChecksummingDeflater> MakeZlibDeflater(int threads, int level) {
  return std::make_unique<ParallelDeflater>(level, std::max(0, threads - 1));
}

}  // namespace vaq
