#include "translator/engine/record_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/files/file_reads.h"

namespace vaq {
namespace {

constexpr char kZeroRecord[kRecordLength] = {};

// Record numbers as DiskFile's GetRecord takes them: 0 is error 63, below 0 error 5.
void CheckRecordNumber(long n) {
  if (n == 0) RaiseError(kBadRecordNumber);
  if (n < 0) RaiseError(kIllegalFunctionCall);
}

long RecordsIn(std::uint64_t bytes) {
  return static_cast<long>((bytes + kRecordLength - 1) / kRecordLength);
}

}  // namespace

std::string_view WatchedSource::Record(long n) {
  try {
    return source_.Record(n);
  } catch (...) {
    read_failed_ = true;
    throw;
  }
}

MemorySource::MemorySource(std::string_view bytes) : bytes_(bytes), padded_{} {}

long MemorySource::RecordCount() const { return RecordsIn(bytes_.size()); }

std::string_view MemorySource::Record(long n) {
  CheckRecordNumber(n);
  const auto index = static_cast<std::uint64_t>(n - 1);
  if (index >= bytes_.size() / kRecordLength + 1) return {kZeroRecord, kRecordLength};
  const std::size_t offset = static_cast<std::size_t>(index) * kRecordLength;
  if (offset + kRecordLength <= bytes_.size()) return bytes_.substr(offset, kRecordLength);
  std::memset(padded_, 0, sizeof padded_);
  if (offset < bytes_.size()) std::memcpy(padded_, bytes_.data() + offset, bytes_.size() - offset);
  return {padded_, kRecordLength};
}

struct FileSource::Impl {
  // Records come from a window of the file read in one large read; bytes
  // past the end of the file read as zero. The reads grow from kFirstRead
  // to kWindow while the records are read in order, and start small again
  // after a jump (a part of a table translated apart).
  static constexpr std::size_t kWindow = 1 << 20;
  static constexpr std::size_t kFirstRead = 64 * 1024;

  int fd = -1;
  std::uint64_t size = 0;
  // At most kWindow, no larger than the file needs; left uninitialised, so
  // only the part that reads fill counts in memory.
  std::unique_ptr<char[]> window;
  std::size_t window_size = 0;
  std::uint64_t window_start = 0;
  std::size_t span = 0;  // valid bytes of the window
  bool window_valid = false;

  ~Impl() {
    if (fd >= 0) ::close(fd);
  }

  void Adopt(int descriptor) {
    fd = descriptor;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
      RaiseDiskError(errno, DiskAccess::kRead);
    }
    // Only a regular file is a data file: a directory, FIFO or device of
    // that name is as good as missing.
    if (!S_ISREG(info.st_mode)) RaiseError(kFileNotFound);
    size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t records = (size + kRecordLength - 1) / kRecordLength;
    window_size = static_cast<std::size_t>(
        std::max<std::uint64_t>(1, std::min<std::uint64_t>(records, kWindow / kRecordLength)) *
        kRecordLength);
    window.reset(new char[window_size]);
    // A file larger than one read is read ahead in larger steps.
    if (size > window_size) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  }

  void Fill(std::uint64_t start) {
    const bool in_order = window_valid && start == window_start + span;
    window_valid = false;
    const std::size_t capacity =
        std::min(window_size, in_order ? 2 * span : std::max(kFirstRead, std::size_t{64}));
    // Never past the size the file had when opened; a file that shrank
    // reads as zero bytes where it ended.
    const std::size_t wanted =
        start < size ? static_cast<std::size_t>(std::min<std::uint64_t>(capacity, size - start))
                     : 0;
    const ssize_t got = ReadFull(fd, window.get(), wanted, static_cast<off_t>(start));
    if (got < 0) RaiseDiskError(errno, DiskAccess::kRead);
    const auto total = static_cast<std::size_t>(got);
    std::memset(window.get() + total, 0, capacity - total);
    window_start = start;
    span = capacity;
    window_valid = true;
  }
};

FileSource::FileSource(const std::filesystem::path& path) : impl_(std::make_unique<Impl>()) {
  // O_NONBLOCK: a FIFO of that name cannot stall the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) RaiseDiskError(errno, DiskAccess::kOpen);
  impl_->Adopt(fd);
}

FileSource::FileSource(int fd) : impl_(std::make_unique<Impl>()) { impl_->Adopt(fd); }

FileSource::~FileSource() = default;

long FileSource::RecordCount() const { return RecordsIn(impl_->size); }

std::uint64_t FileSource::ByteCount() const { return impl_->size; }

std::string_view FileSource::Record(long n) {
  CheckRecordNumber(n);
  Impl& impl = *impl_;
  const auto index = static_cast<std::uint64_t>(n - 1);
  if (index >= impl.size / kRecordLength + 1) return {kZeroRecord, kRecordLength};
  const std::uint64_t offset = index * kRecordLength;
  if (!impl.window_valid || offset < impl.window_start ||
      offset + kRecordLength > impl.window_start + impl.span) {
    impl.Fill(offset);
  }
  return {impl.window.get() + (offset - impl.window_start), kRecordLength};
}

}  // namespace vaq
