// A ZIP container written in one pass into a byte sink: each entry's local
// header, its deflated data, then the central directory. On a seekable
// output (a ZipPatcher given) the sizes and CRC are patched into the local
// header afterwards; on a stream they follow the data in a data descriptor.
// ZIP64 records are written where a size or an offset passes 4 GiB.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "services/files/byte_sink.h"

namespace vaq {

// Rewrites bytes already handed to the sink, at an offset from the start of
// the container.
class ZipPatcher {
 public:
  virtual ~ZipPatcher() = default;
  virtual void Patch(std::uint64_t offset, std::string_view bytes) = 0;
};

// A ZipPatcher over a file descriptor positioned at the container's start
// (pwrite; failures raise the numbered disk errors, their errno inside).
class DescriptorPatcher final : public ZipPatcher {
 public:
  explicit DescriptorPatcher(int fd) : fd_(fd) {}
  void Patch(std::uint64_t offset, std::string_view bytes) override;

 private:
  int fd_;
};

// MS-DOS date and time fields of a moment, in UTC (1980-01-01 at the
// earliest, 2107 at the latest).
struct DosTime {
  std::uint16_t time = 0;
  std::uint16_t date = (1 << 5) | 1;  // 1980-01-01 00:00:00
};
DosTime ToDosTime(std::int64_t unix_seconds);

struct ZipOptions {
  DosTime modified;
  // Sizes and offsets from this value up are written as ZIP64 fields
  // (smaller values let tests make ZIP64 containers cheaply).
  std::uint64_t zip64_threshold = 0xFFFFFFFFu;
};

class ZipWriter {
 public:
  // patcher: nullptr for a stream (entries get data descriptors).
  ZipWriter(ByteSink& out, ZipPatcher* patcher, ZipOptions options = {});
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // Starts a deflated entry. large: its sizes may reach the ZIP64 threshold
  // (its local header then holds ZIP64 sizes); an entry not marked large
  // that reaches it is refused (error 72, EFBIG) rather than written wrong.
  void BeginEntry(std::string_view name, bool large);
  // The entry's deflated bytes, in order.
  void WriteData(std::string_view compressed);
  // crc and size of the uncompressed data.
  void EndEntry(std::uint32_t crc, std::uint64_t size);
  // The central directory and the end records; hands over every byte.
  void Finish();

  std::uint64_t ZipThreshold() const { return options_.zip64_threshold; }

 private:
  struct Entry {
    std::string name;
    bool large = false;
    std::uint64_t offset = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
  };
  void Flush();
  void Put(std::string_view bytes);

  ByteSink& out_;
  ZipPatcher* patcher_;
  ZipOptions options_;
  std::string pending_;        // bytes not yet handed to out_
  std::uint64_t written_ = 0;  // bytes handed to out_
  std::vector<Entry> entries_;
};

}  // namespace vaq
