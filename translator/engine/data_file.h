// The reading half of a translation: the header and variable records of a
// data file, and the stream of value slots that follows them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/files/disk_file.h"
#include "services/numbers/numbers.h"
#include "services/text/text.h"
#include "translator/engine/translator_state.h"

namespace vaq {

inline constexpr int kRecordLength = 64;
inline constexpr int kFirstSlot = 2;
inline constexpr int kLastSlot = 15;

// Thrown when the data file cannot be a valid one; the translation reports
// "File ... is not a valid data file".
struct NotValidDataFile {};

// One slot of the value stream: the end of the data, or a code with a value
// (value is meaningful for codes 0 to 2 only).
struct SlotValue {
  bool end = false;
  int code = 0;
  double value = 0;
};

// The codes of slots 2 to 15 of a data record, from its two codes values:
// the digit at position ((slot - 2) mod 7) + 2 of the codes value's number
// text; a character that is not a digit, or no character, is code 0.
std::array<std::uint8_t, 14> SlotCodes(double codes_a, double codes_b);

// The single-precision value in the 4 bytes at offset of a record.
inline double SingleAt(std::string_view record, std::size_t offset) {
  return DecodeSingle(reinterpret_cast<const std::uint8_t*>(record.data() + offset));
}

// Rounds half away from zero (record numbers, counts, indexes); values
// beyond +-10^18 give +-10^18.
long RoundToWhole(double value);

class DataFile {
 public:
  DataFile(DiskFile& files, int number);

  // Reads record n (from 1) and returns its 64 bytes; beyond the end of the
  // file the bytes are zero.
  std::string_view ReadRecord(long n);
  long RecordCount() const { return record_count_; }

  // Positions the value stream at slot 2 of record first_record and reads it.
  void StartValues(long first_record);
  // The next slot of the stream; the end marker "EOD " counts only at the
  // first slot of a row. Throws NotValidDataFile when the stream would need
  // a record wholly beyond the end of the file.
  SlotValue NextValue(bool first_of_row) {
    if (slot_ > kLastSlot) NextRecord();
    const std::size_t offset = 4 * static_cast<std::size_t>(slot_);
    const char* cell = record_.data() + offset;
    if (first_of_row && cell[0] == 'E' && cell[1] == 'O' && cell[2] == 'D' && cell[3] == ' ') {
      return SlotValue{true, 0, 0};
    }
    SlotValue result;
    result.code = codes_[slot_ - kFirstSlot];
    if (result.code <= 2) result.value = SingleAt(record_, offset);
    ++slot_;
    return result;
  }
  long CurrentRecord() const { return current_record_; }

 private:
  void LoadCodes();
  void NextRecord();

  DiskFile& files_;
  int number_;
  long record_count_;
  std::string_view record_;
  long current_record_ = 0;
  int slot_ = kFirstSlot;
  std::array<std::uint8_t, 14> codes_{};
};

}  // namespace vaq
