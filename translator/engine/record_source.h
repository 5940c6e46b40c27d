// Where a translation reads its 64-byte records from: a data file on disk,
// or bytes in memory (tests, fuzzing, the Python package). A source knows
// nothing of file numbers; failures of a file source raise the numbered disk
// errors (NumberedError) as DiskFile's record files do.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vaq {

inline constexpr int kRecordLength = 64;

class RecordSource {
 public:
  virtual ~RecordSource() = default;
  // Whole or partial 64-byte records in the source.
  virtual long RecordCount() const = 0;
  // The bytes in the source (a partial last record counts its bytes only).
  virtual std::uint64_t ByteCount() const {
    return static_cast<std::uint64_t>(RecordCount()) * kRecordLength;
  }
  // Record n (from 1), 64 bytes; the part beyond the end reads as zero bytes.
  // The view stays valid until the next call of Record on this source.
  // Callers read in rising record order after the header, so a file source
  // reads ahead in large blocks.
  virtual std::string_view Record(long n) = 0;
};

// A source read through (another's, lent for a while, or one of its own)
// that notes when one of its reads fails, so a caller's message can tell
// reading the data file from writing the output.
class WatchedSource final : public RecordSource {
 public:
  WatchedSource(RecordSource& source, std::atomic<bool>& read_failed)
      : source_(source), read_failed_(read_failed) {}
  WatchedSource(std::unique_ptr<RecordSource> own, std::atomic<bool>& read_failed)
      : own_(std::move(own)), source_(*own_), read_failed_(read_failed) {}
  long RecordCount() const override { return source_.RecordCount(); }
  std::uint64_t ByteCount() const override { return source_.ByteCount(); }
  std::string_view Record(long n) override;

 private:
  std::unique_ptr<RecordSource> own_;
  RecordSource& source_;
  std::atomic<bool>& read_failed_;
};

// Records of bytes held by the caller (not copied: they must outlive the source).
class MemorySource final : public RecordSource {
 public:
  explicit MemorySource(std::string_view bytes);
  long RecordCount() const override;
  std::uint64_t ByteCount() const override { return bytes_.size(); }
  std::string_view Record(long n) override;

 private:
  std::string_view bytes_;
  char padded_[kRecordLength];  // a partial last record, zero-filled
};

// Records of a regular file, read with large reads. Opening refuses what is
// not a regular file and never blocks (a FIFO cannot hang it). Errors are
// numbered: 53 for a missing file, then as DiskErrorNumber maps errno.
class FileSource final : public RecordSource {
 public:
  explicit FileSource(const std::filesystem::path& path);
  // Takes ownership of an open descriptor of a regular file.
  explicit FileSource(int fd);
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  long RecordCount() const override;
  std::uint64_t ByteCount() const override;
  std::string_view Record(long n) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vaq
