// Fixed-length records of an open file, read by number through a cache of
// whole 128-byte blocks: record n starts at byte (n - 1) x length, records
// may span blocks, and bytes at or past the end of the file read as zero.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <memory>

namespace vaq {

class RecordCache {
 public:
  // fd stays owned by the caller and open while this reads it.
  RecordCache(int fd, int record_length);

  // Copies record `record` (from 1) into out (RecordLength() bytes).
  // Raises read failures as numbered errors; the cache is then empty.
  void Read(long record, char* out);
  int RecordLength() const { return record_length_; }

 private:
  int fd_;
  int record_length_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;   // valid bytes in buffer_
  off_t offset_ = 0;       // file offset of buffer_[0]
  bool end_seen_ = false;  // buffer_ reaches the end of the file
};

}  // namespace vaq
