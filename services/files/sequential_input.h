// Sequential text input of an open file, item by item: the rules of the
// input statement (quoted and plain texts, numbers, "," and CR LF as
// separators, 255-character items, 1Ah or the file's end as its end).
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "services/text/text.h"

namespace vaq {

class SequentialInput {
 public:
  // fd stays owned by the caller and open while this reads it.
  explicit SequentialInput(int fd);
  // The same reading over bytes in memory (they must outlive this).
  explicit SequentialInput(std::string_view bytes);

  // The next item as text (numeric: up to a blank, "," or CR, for a number
  // item). Raises 62 when no item is left, and read failures as numbered
  // errors.
  Text ReadItem(bool numeric);

 private:
  int Peek();
  int Next();
  void SkipBlanks();
  void TakeSeparator();

  int fd_;  // -1: the bytes in memory are all there is
  std::unique_ptr<char[]> buffer_;
  const char* data_ = nullptr;  // buffer_, or the bytes in memory
  std::size_t used_ = 0;        // valid bytes in buffer_
  std::size_t position_ = 0;    // next byte in buffer_
  long long offset_ = 0;        // file offset of buffer_[0]
  bool end_seen_ = false;       // 1Ah or the end of the file reached
};

}  // namespace vaq
