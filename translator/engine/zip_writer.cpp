/*
 * Lays out a ZIP container front to back, gathering small pieces in pending_ before they reach the
 * sink. BeginEntry, WriteData and EndEntry run in that order for one entry at a time; Finish comes
 * last and builds the directory from the records kept in entries_. The current position is
 * written_ plus the size of pending_, and the recorded offsets come from that sum. CRC and sizes
 * are known only in EndEntry, which appends them after the data or goes back to the local header.
 */
#include "translator/engine/zip_writer.h"

#include <unistd.h>

#include <cerrno>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/files/file_writes.h"

namespace vaq {
namespace {

constexpr std::size_t kFlushSize = 256 * 1024;
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;
// Bit 3 of the flags tells a reader that the CRC and sizes follow the entry's data.
constexpr std::uint16_t kFlagDescriptor = 1 << 3;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kVersion20 = 20;
constexpr std::uint16_t kVersion45 = 45;  // ZIP64

// ZIP fields are little-endian; writing them byte by byte gives this order on any machine.
void Put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void Put64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

[[noreturn]] void RaiseTooLarge() { RaiseSystemError(kDiskMediaError, EFBIG); }

// Days from 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  // Moves day 0 to 0000-03-01. Years that start in March have the leap day at their end, so one
  // formula gives the month lengths; an era is 400 years, or 146097 days.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. 1970-01-01 gives doy 306, so mp 10: January, which belongs to
  // the next civil year, hence the 1 added below.
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

}  // namespace

void DescriptorPatcher::Patch(std::uint64_t offset, std::string_view bytes) {
  if (WriteFullAt(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset)) < 0) {
    RaiseDiskError(errno, DiskAccess::kWrite);
  }
}

DosTime ToDosTime(std::int64_t unix_seconds) {
  constexpr std::int64_t kFirst = 315532800;  // 1980-01-01 00:00:00
  constexpr std::int64_t kLast = 4354819198;  // 2107-12-31 23:59:58
  // The clamp keeps the year offset within its seven bits (0 to 127) and the seconds positive, so
  // that / and % split them correctly.
  if (unix_seconds < kFirst) unix_seconds = kFirst;
  if (unix_seconds > kLast) unix_seconds = kLast;
  const std::int64_t days = unix_seconds / 86400;
  const auto seconds = static_cast<int>(unix_seconds % 86400);
  int year = 0, month = 0, day = 0;
  CivilFromDays(days, year, month, day);
  DosTime t;
  t.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  // Seconds are stored in steps of two to fit five bits: 59 becomes 29 and reads back as 58.
  t.time = static_cast<std::uint16_t>(((seconds / 3600) << 11) | (((seconds / 60) % 60) << 5) |
                                      ((seconds % 60) / 2));
  return t;
}

ZipWriter::ZipWriter(ByteSink& out, ZipPatcher* patcher, ZipOptions options)
    : out_(out), patcher_(patcher), options_(options) {
  // The threshold must not exceed 0xFFFFFFFF: sizes below it then fit a 32-bit field, and that
  // value itself is left as the ZIP64 marker.
  if (options_.zip64_threshold == 0 || options_.zip64_threshold > kMax32) {
    options_.zip64_threshold = kMax32;
  }
}

void ZipWriter::Put(std::string_view bytes) {
  pending_.append(bytes);
  if (pending_.size() >= kFlushSize) Flush();
}

void ZipWriter::Flush() {
  if (pending_.empty()) return;
  out_.Write(pending_);
  written_ += pending_.size();
  pending_.clear();
}

void ZipWriter::BeginEntry(std::string_view name, bool large) {
  Entry& entry = entries_.emplace_back();
  entry.name = std::string(name);
  entry.large = large;
  // Taken before the header is queued: the patches in EndEntry and the directory both count from
  // the header's first byte.
  entry.offset = written_ + pending_.size();
  std::string header;
  Put32(header, 0x04034b50);
  Put16(header, large ? kVersion45 : kVersion20);
  Put16(header, patcher_ == nullptr ? kFlagDescriptor : 0);
  Put16(header, kDeflated);
  Put16(header, options_.modified.time);
  Put16(header, options_.modified.date);
  Put32(header, 0);                   // CRC (patched, or in the descriptor)
  Put32(header, large ? kMax32 : 0);  // compressed size
  Put32(header, large ? kMax32 : 0);  // uncompressed size
  Put16(header, static_cast<std::uint16_t>(name.size()));
  // Length of the extra field: a tag and a length of two bytes each, then two sizes of eight.
  Put16(header, large ? 20 : 0);
  header.append(name);
  if (large) {
    Put16(header, 0x0001);
    Put16(header, 16);
    Put64(header, 0);  // uncompressed size
    Put64(header, 0);  // compressed size
  }
  Put(header);
}

void ZipWriter::WriteData(std::string_view compressed) {
  entries_.back().compressed += compressed.size();
  if (pending_.size() + compressed.size() >= kFlushSize) {
    // The header and earlier data must reach the sink before a block that bypasses pending_.
    Flush();
    // Large blocks go straight through, without a copy.
    if (compressed.size() >= kFlushSize) {
      out_.Write(compressed);
      written_ += compressed.size();
      return;
    }
  }
  pending_.append(compressed);
}

void ZipWriter::EndEntry(std::uint32_t crc, std::uint64_t size) {
  Entry& entry = entries_.back();
  entry.crc = crc;
  entry.size = size;
  const std::uint64_t limit = options_.zip64_threshold;
  // The local header's layout was fixed in BeginEntry, so there is no room left for eight-byte
  // sizes. The entry's data is already queued or written by now, so the container stays
  // incomplete.
  if (!entry.large && (entry.size >= limit || entry.compressed >= limit)) RaiseTooLarge();
  if (patcher_ == nullptr) {
    std::string descriptor;
    Put32(descriptor, 0x08074b50);
    Put32(descriptor, crc);
    if (entry.large) {
      // The compressed size comes first here, the reverse of the ZIP64 extra field.
      Put64(descriptor, entry.compressed);
      Put64(descriptor, entry.size);
    } else {
      Put32(descriptor, static_cast<std::uint32_t>(entry.compressed));
      Put32(descriptor, static_cast<std::uint32_t>(entry.size));
    }
    Put(descriptor);
    return;
  }
  // The local header may still be waiting in pending_: patch it there, or in
  // the file once it has been handed over.
  const auto patch = [this](std::uint64_t offset, const std::string& bytes) {
    // pending_ begins at container offset written_. A header is queued by one Put and Flush
    // empties the whole buffer, so a field never lies partly in each place. The replacement has
    // the length of what it replaces, so no offset moves.
    if (offset >= written_) {
      pending_.replace(static_cast<std::size_t>(offset - written_), bytes.size(), bytes);
    } else {
      Flush();
      patcher_->Patch(offset, bytes);
    }
  };
  std::string fields;
  Put32(fields, crc);
  if (!entry.large) {
    Put32(fields, static_cast<std::uint32_t>(entry.compressed));
    Put32(fields, static_cast<std::uint32_t>(entry.size));
    // The CRC lies 14 bytes into the header, after the signature (4) and five two-byte fields; the
    // two sizes follow it directly.
    patch(entry.offset + 14, fields);
    return;
  }
  // Only the CRC is patched here: the 32-bit sizes keep their all-ones value, which sends a reader
  // to the extra field.
  patch(entry.offset + 14, fields);
  std::string sizes;
  Put64(sizes, entry.size);
  Put64(sizes, entry.compressed);
  // Skips the 30 fixed bytes, the name, and the extra field's tag and length: with a 10-byte name
  // the sizes start 44 bytes into the header.
  patch(entry.offset + 30 + entry.name.size() + 4, sizes);
}

void ZipWriter::Finish() {
  const std::uint64_t limit = options_.zip64_threshold;
  const std::uint64_t directory_offset = written_ + pending_.size();
  bool zip64 = entries_.size() >= 0xFFFF || directory_offset >= limit;
  std::string directory;
  for (const Entry& entry : entries_) {
    // Follows the large flag, not the sizes reached, so a large entry that stays small still gets
    // ZIP64 fields and makes the end records ZIP64.
    const bool big_sizes = entry.large;
    const bool big_offset = entry.offset >= limit;
    std::string extra;
    if (big_sizes || big_offset) {
      std::string values;
      // A reader matches these values to the all-ones fields of the record, so one is present only
      // where its field holds the marker, with the sizes before the offset.
      if (big_sizes) {
        Put64(values, entry.size);
        Put64(values, entry.compressed);
      }
      if (big_offset) Put64(values, entry.offset);
      Put16(extra, 0x0001);
      Put16(extra, static_cast<std::uint16_t>(values.size()));
      extra.append(values);
      zip64 = true;
    }
    const std::uint16_t version = big_sizes || big_offset ? kVersion45 : kVersion20;
    Put32(directory, 0x02014b50);
    Put16(directory, version);  // made by: MS-DOS attributes
    Put16(directory, version);
    Put16(directory, patcher_ == nullptr ? kFlagDescriptor : 0);
    Put16(directory, kDeflated);
    Put16(directory, options_.modified.time);
    Put16(directory, options_.modified.date);
    Put32(directory, entry.crc);
    Put32(directory, big_sizes ? kMax32 : static_cast<std::uint32_t>(entry.compressed));
    Put32(directory, big_sizes ? kMax32 : static_cast<std::uint32_t>(entry.size));
    Put16(directory, static_cast<std::uint16_t>(entry.name.size()));
    Put16(directory, static_cast<std::uint16_t>(extra.size()));
    Put16(directory, 0);  // comment
    Put16(directory, 0);  // disk
    Put16(directory, 0);  // internal attributes
    Put32(directory, 0);  // external attributes
    Put32(directory, big_offset ? kMax32 : static_cast<std::uint32_t>(entry.offset));
    directory.append(entry.name);
    directory.append(extra);
    // The directory leaves in pieces, so its size is taken below from container positions, not
    // from this string.
    if (directory.size() >= kFlushSize) {
      Put(directory);
      directory.clear();
    }
  }
  Put(directory);
  const std::uint64_t end_offset = written_ + pending_.size();
  const std::uint64_t directory_size = end_offset - directory_offset;
  if (directory_size >= limit) zip64 = true;
  const std::uint64_t count = entries_.size();
  std::string end;
  if (zip64) {
    Put32(end, 0x06064b50);
    // Counts the bytes of this record after the field itself: two versions (4), two disk numbers
    // (8) and four eight-byte values (32).
    Put64(end, 44);
    Put16(end, kVersion45);
    Put16(end, kVersion45);
    Put32(end, 0);
    Put32(end, 0);
    Put64(end, count);
    Put64(end, count);
    Put64(end, directory_size);
    Put64(end, directory_offset);
    Put32(end, 0x07064b50);
    Put32(end, 0);
    // The ZIP64 end record starts right where the directory stops, so end_offset is its position.
    Put64(end, end_offset);
    Put32(end, 1);
  }
  // This record is written in both cases. Under ZIP64 only the values that do not fit are set to
  // all ones; the others stay readable here.
  Put32(end, 0x06054b50);
  Put16(end, 0);
  Put16(end, 0);
  Put16(end, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(count));
  Put16(end, count >= 0xFFFF ? 0xFFFF : static_cast<std::uint16_t>(count));
  Put32(end,
        zip64 && directory_size >= limit ? kMax32 : static_cast<std::uint32_t>(directory_size));
  Put32(end,
        zip64 && directory_offset >= limit ? kMax32 : static_cast<std::uint32_t>(directory_offset));
  Put16(end, 0);
  Put(end);
  // Put may hold back up to kFlushSize - 1 bytes, so the end of the container needs this last
  // flush.
  Flush();
}

}  // namespace vaq
