/*
 * Builds DIF text in one buffer and passes it to the sink in blocks. Begin writes the header, Row
 * adds a tuple per call, and End closes the data and empties the buffer. A writer that only
 * produces rows for a larger table starts with BeginPart instead and finishes with Flush. One of
 * the two must come first, since the constructor allocates no buffer.
 */
#include "translator/engine/dif_writer.h"

#include <cstring>

#include "services/files/dos_text_end.h"
#include "services/numbers/numbers.h"

namespace vaq {

DifWriter::DifWriter(ByteSink& out, DifOptions options) : out_(out), options_(options) {}

void DifWriter::BeginPart() {
  capacity_ = kPartCapacity;
  buffer_.reset(new char[capacity_]);
}

void DifWriter::Begin(const Metadata& metadata) {
  buffer_.reset(new char[capacity_]);
  Append("TABLE\r\n0,1\r\n\"\"\r\nTUPLES\r\n");
  NumberLine(static_cast<double>(metadata.column_count), " \r\n");
  Append("\"\"\r\nDATA\r\n0,0\r\n\"\"\r\n");
}

DifWriter::~DifWriter() = default;

void DifWriter::Hand() {
  if (used_ == 0) return;
  const std::size_t n = used_;
  // Moving the count from used_ to handed_ leaves Size() unchanged.
  used_ = 0;
  handed_ += n;
  out_.Write(std::string_view(buffer_.get(), n));
  // The buffer is empty here, so growing it (64, 128, then 256 KiB) copies nothing.
  if (capacity_ < kCapacity) {
    capacity_ *= 2;
    buffer_.reset(new char[capacity_]);
  }
}

void DifWriter::Append(std::string_view bytes) {
  if (used_ + bytes.size() > capacity_) {
    Hand();
    // Tested against the capacity after Hand, which may have doubled: 100 KiB still fits once a 64
    // KiB buffer has grown to 128.
    if (bytes.size() > capacity_) {
      handed_ += bytes.size();
      out_.Write(bytes);
      return;
    }
  }
  std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

void DifWriter::NumberLine(double value, std::string_view tail) {
  // "0,", the number text (sign position and digits), then the tail.
  Room(kCellRoom);
  char* out = buffer_.get() + used_;
  out[0] = '0';
  out[1] = ',';
  const std::size_t n = 2 + NumberTextTo(out + 2, value);
  std::memcpy(out + n, tail.data(), tail.size());
  used_ += n + tail.size();
}

void DifWriter::Row(RowKind, std::span<const TableCell> cells) {
  Append("-1,0\r\nBOT\r\n");
  for (const TableCell& cell : cells) {
    if (cell.kind == CellKind::kNumber) {
      NumberLine(cell.value, " \r\nV\r\n");
      continue;
    }
    const std::string_view text = cell.text;
    // Also true when the buffer is nearly full; Append then hands it over.
    if (used_ + kCellRoom + text.size() > capacity_) {
      // Rare: only a very long text can get here.
      const bool quoted = cell.kind != CellKind::kStandIn;
      Append(quoted ? "1,0\r\n\"" : "1,0\r\n");
      Append(text);
      Append(quoted ? "\"\r\n" : "\r\n");
      continue;
    }
    char* out = buffer_.get() + used_;
    if (cell.kind == CellKind::kStandIn) {
      std::memcpy(out, "1,0\r\n", 5);
      if (!text.empty()) std::memcpy(out + 5, text.data(), text.size());
      std::memcpy(out + 5 + text.size(), "\r\n", 2);
      used_ += 7 + text.size();
    } else {
      std::memcpy(out, "1,0\r\n\"", 6);
      if (!text.empty()) std::memcpy(out + 6, text.data(), text.size());
      std::memcpy(out + 6 + text.size(), "\"\r\n", 3);
      // Six bytes before the text and three after: "abc" takes 12.
      used_ += 9 + text.size();
    }
  }
}

void DifWriter::End() {
  Append("-1,0\r\nBOT\r\n-1,0\r\nEOD\r\n");
  // Size() is taken after the end-of-data lines and includes bytes from AddPartBytes, which must
  // therefore be called before End.
  if (options_.end_of_file_block) Append(DosTextEnd(Size()));
  Hand();
}

}  // namespace vaq
