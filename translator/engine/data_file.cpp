#include "translator/engine/data_file.h"

#include <cmath>

#include "services/numbers/numbers.h"

namespace vaq {

long RoundToWhole(double value) {
  // Saturates far outside any record number or count a file can hold.
  constexpr double kLimit = 1e18;
  if (value >= kLimit) return static_cast<long>(kLimit);
  if (value <= -kLimit) return -static_cast<long>(kLimit);
  const double magnitude = std::floor(std::fabs(value) + 0.5);
  return static_cast<long>(value < 0 ? -magnitude : magnitude);
}

namespace {

// Codes of seven slots from one codes value.
void CodesOf(double codes, std::uint8_t* out) {
  char text[32];
  std::size_t length;
  // A whole number below 10^7 has the integer's text: the cheaper formatter.
  if (codes == std::floor(codes) && std::fabs(codes) < 1e7) {
    length = NumberTextTo(text, static_cast<int>(codes));
  } else {
    length = NumberTextTo(text, codes);
  }
  for (std::size_t i = 0; i < 7; ++i) {
    // Position i + 2 of the text, counting from 1, is index i + 1.
    const std::size_t index = i + 1;
    const char c = index < length ? text[index] : ' ';
    out[i] = (c >= '0' && c <= '9') ? static_cast<std::uint8_t>(c - '0') : 0;
  }
}

}  // namespace

std::array<std::uint8_t, 14> SlotCodes(double codes_a, double codes_b) {
  std::array<std::uint8_t, 14> codes{};
  CodesOf(codes_a, codes.data());
  CodesOf(codes_b, codes.data() + 7);
  return codes;
}

DataFile::DataFile(DiskFile& files, int number)
    : files_(files), number_(number), record_count_(files.RecordCount(number)) {
  record_ = files_.FieldRecord(number_, kRecordLength);
}

std::string_view DataFile::ReadRecord(long n) {
  files_.GetRecord(number_, n);
  current_record_ = n;
  return record_;
}

void DataFile::LoadCodes() { codes_ = SlotCodes(SingleAt(record_, 0), SingleAt(record_, 4)); }

void DataFile::StartValues(long first_record) {
  ReadRecord(first_record);
  slot_ = kFirstSlot;
  LoadCodes();
}

void DataFile::NextRecord() {
  // Records past the end would read as zero bytes for ever: a stream that
  // runs out of records before its end marker is not a valid data file.
  if (current_record_ >= record_count_) throw NotValidDataFile{};
  files_.GetRecord(number_);
  ++current_record_;
  slot_ = kFirstSlot;
  LoadCodes();
}

}  // namespace vaq
