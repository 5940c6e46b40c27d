#include "translator/engine/dif_writer.h"

#include <cstring>

#include "services/numbers/numbers.h"

namespace vaq {

void DifWriter::AppendLarge(std::string_view bytes) {
  Flush();
  if (bytes.size() > kCapacity) {
    files_.FilePrint(number_, {bytes}, false);
    return;
  }
  std::memcpy(buffer_, bytes.data(), bytes.size());
  length_ = bytes.size();
}

void DifWriter::Header(int column_count) {
  Append("TABLE\r\n0,1\r\n\"\"\r\nTUPLES\r\n");
  NumberLine(static_cast<double>(column_count), " \r\n");
  Append("\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n");
}

void DifWriter::QuotedText(std::string_view text) {
  Append("1,0\r\n\"");
  Append(text);
  Append("\"\r\n");
}

void DifWriter::PlainText(std::string_view text) {
  Append("1,0\r\n");
  Append(text);
  Append("\r\n");
}

void DifWriter::NumberLine(double single_value, std::string_view tail) {
  // "0,", the number text (sign position and digits), then the tail.
  MakeRoom(kLineRoom);
  char* out = buffer_ + length_;
  out[0] = '0';
  out[1] = ',';
  const std::size_t n = 2 + NumberTextTo(out + 2, single_value);
  std::memcpy(out + n, tail.data(), tail.size());
  length_ += n + tail.size();
}

void DifWriter::Number(double single_value) { NumberLine(single_value, " \r\nV\r\n"); }

void DifWriter::Flush() {
  if (length_ == 0) return;
  const std::size_t n = length_;
  length_ = 0;
  files_.FilePrint(number_, {std::string_view(buffer_, n)}, false);
}

}  // namespace vaq
