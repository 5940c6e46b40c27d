/*
 * Gathers output in a 64 KiB buffer and writes it to a temporary file in the target's folder,
 * which Commit syncs, closes and renames over the target. The descriptor doubles as the state:
 * while it is open, a failed write or destruction deletes the temporary file; once it is -1,
 * Abandon does nothing. All writes must come before Commit.
 */
#include "translator/engine/staged_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"

namespace vaq {

StagedFile::StagedFile(std::filesystem::path path) : path_(std::move(path)) {
  const std::filesystem::path folder = path_.has_parent_path() ? path_.parent_path() : ".";
  // ".NAME.XXXXXX" beside the file: a dot file, with a long name shortened
  // to stay within the longest name a folder takes.
  const std::string stem = path_.filename().string().substr(0, 200);
  std::string pattern = (folder / ("." + stem + ".XXXXXX")).string();
  fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd_ < 0) RaiseError(DiskErrorNumber(errno, DiskAccess::kCreate));
  temporary_ = pattern;
  // mkostemp makes the file private; give it the mode a new file would get.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  ::fchmod(fd_, 0666 & ~mask);
}

StagedFile::~StagedFile() { Abandon(); }

void StagedFile::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    // A full buffer is flushed only when more bytes come. With 65,000 bytes held, a write of 1,000
    // copies 536, flushes, then buffers the other 464.
    if (length_ == kCapacity) FlushBuffer();
    const std::size_t n = std::min(bytes.size(), kCapacity - length_);
    std::memcpy(buffer_ + length_, bytes.data(), n);
    length_ += n;
    bytes.remove_prefix(n);
  }
}

void StagedFile::FlushBuffer() {
  std::size_t done = 0;
  while (done < length_) {
    const ssize_t n = ::write(fd_, buffer_ + done, length_ - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Kept before Abandon, whose close and unlink may change errno.
      const int error = errno;
      Abandon();
      RaiseError(DiskErrorNumber(error, DiskAccess::kWrite));
    }
    done += static_cast<std::size_t>(n);
  }
  length_ = 0;
}

void StagedFile::Commit() {
  if (fd_ < 0) RaiseError(kBadFileNumber);
  FlushBuffer();
  // EINVAL means the descriptor cannot be synced, not that data was lost.
  if (::fsync(fd_) != 0 && errno != EINVAL) {
    const int error = errno;
    Abandon();
    RaiseError(DiskErrorNumber(error, DiskAccess::kWrite));
  }
  const int fd = fd_;
  // Cleared before the close so the destructor cannot close the descriptor again; the failures
  // below must therefore unlink the temporary file themselves.
  fd_ = -1;
  if (::close(fd) != 0 && errno != EINTR) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    RaiseError(DiskErrorNumber(error, DiskAccess::kWrite));
  }
  if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary_.c_str());
    temporary_.clear();
    RaiseError(DiskErrorNumber(error, DiskAccess::kWrite));
  }
  temporary_.clear();
}

void StagedFile::Abandon() noexcept {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  ::unlink(temporary_.c_str());
  temporary_.clear();
  length_ = 0;
}

}  // namespace vaq
