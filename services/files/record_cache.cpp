/*
 * Serves numbered records from one buffer that moves over the file. Read turns the record number
 * into an offset, then loops: it copies what the buffer holds, zeroes the rest past a known end,
 * or refills and tries again. The buffer's position and end flag carry over to the next call.
 */
#include "services/files/record_cache.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/files/file_reads.h"

namespace vaq {
namespace {

constexpr std::size_t kBufferSize = 64 * 1024;
constexpr off_t kBlockSize = 128;

}  // namespace

RecordCache::RecordCache(int fd, int record_length)
    : fd_(fd), record_length_(record_length), buffer_(new char[kBufferSize]) {}

void RecordCache::Read(long record, char* out) {
  auto length = static_cast<std::size_t>(record_length_);
  long long offset = 0;
  if (__builtin_mul_overflow(static_cast<long long>(record - 1), static_cast<long long>(length),
                             &offset) ||
      offset > LLONG_MAX - static_cast<long long>(kBufferSize) * 2) {
    std::memset(out, 0, length);
    return;
  }
  auto at = static_cast<off_t>(offset);
  while (length > 0) {
    const off_t cache_end = offset_ + static_cast<off_t>(used_);
    if (at >= offset_ && at < cache_end) {
      // A record that crosses the buffer's end is copied in parts, with a refill between them.
      const std::size_t part = std::min(length, static_cast<std::size_t>(cache_end - at));
      std::memcpy(out, buffer_.get() + (at - offset_), part);
      out += part;
      at += static_cast<off_t>(part);
      length -= part;
      continue;
    }
    if (end_seen_ && at >= cache_end && at >= offset_) {
      std::memset(out, 0, length);
      return;
    }
    // Refill from the block that holds the wanted byte.
    const off_t start = at - at % kBlockSize;
    const ssize_t got = ReadFull(fd_, buffer_.get(), kBufferSize, start);
    if (got < 0) {
      // A failed read may have overwritten part of the buffer, so its old bytes no longer count.
      used_ = 0;
      end_seen_ = false;
      RaiseDiskError(errno, DiskAccess::kRead);
    }
    offset_ = start;
    used_ = static_cast<std::size_t>(got);
    // A short read marks the end.
    end_seen_ = used_ < kBufferSize;
  }
}

}  // namespace vaq
