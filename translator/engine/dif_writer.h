// DIF text of a translated table, written to an output file of DiskFile.
// Lines are collected in a buffer and handed over in large print items, so a
// long table costs a few calls per buffer rather than one per line.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#include "services/files/disk_file.h"
#include "translator/engine/cell_sink.h"

namespace vaq {

class DifWriter final : public CellSink {
 public:
  DifWriter(DiskFile& files, int number) : files_(files), number_(number) {}

  void Header(int column_count) override;
  void StartTuple() override { Append("-1,0\r\nBOT\r\n"); }
  void QuotedText(std::string_view text) override;
  void PlainText(std::string_view text) override;
  void Number(double single_value) override;
  void EndOfData() override { Append("-1,0\r\nEOD\r\n"); }
  void Flush() override;

 private:
  static constexpr std::size_t kCapacity = 64 * 1024;
  static constexpr std::size_t kLineRoom = 64;  // a number line and its tail, with room to spare

  void Append(std::string_view bytes) {
    if (bytes.size() > kCapacity - length_) {
      AppendLarge(bytes);
      return;
    }
    std::memcpy(buffer_ + length_, bytes.data(), bytes.size());
    length_ += bytes.size();
  }
  void AppendLarge(std::string_view bytes);
  // A number cell's line, and tail (at most 16 bytes) after its number text.
  void NumberLine(double single_value, std::string_view tail);
  void MakeRoom(std::size_t n) {
    if (length_ + n > kCapacity) Flush();
  }

  DiskFile& files_;
  int number_;
  std::size_t length_ = 0;
  char buffer_[kCapacity];
};

}  // namespace vaq
