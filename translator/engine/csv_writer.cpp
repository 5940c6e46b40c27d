#include "translator/engine/csv_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "services/text/cp437.h"

namespace vaq {
namespace {

// True when every byte of text is printable ASCII other than "," and a
// double quote: such a text is written as it is in either encoding. Eight
// bytes at a time.
bool IsPlain(std::string_view text) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  auto has_zero = [](std::uint64_t w) { return (w - kOnes) & ~w & kHigh; };
  std::uint64_t bad = 0;
  while (!text.empty()) {
    std::uint64_t w = 0x4141414141414141u;  // "AAAAAAAA" pads a short tail
    const std::size_t n = text.size() < 8 ? text.size() : 8;
    std::memcpy(&w, text.data(), n);
    text.remove_prefix(n);
    bad |= w & kHigh;                        // 80h and above
    bad |= (w - 0x20 * kOnes) & ~w & kHigh;  // below 20h
    bad |= has_zero(w ^ (0x7F * kOnes));     // 7Fh
    bad |= has_zero(w ^ (0x2C * kOnes));     // ","
    bad |= has_zero(w ^ (0x22 * kOnes));     // double quote
  }
  return bad == 0;
}

}  // namespace

CsvWriter::CsvWriter(ByteSink& out, CsvOptions options) : out_(out), options_(options) {}

void CsvWriter::BeginPart() {
  hand_at_ = kPartCapacity;
  buffer_.reserve(kPartCapacity + kHandAt);
}

void CsvWriter::Hand() {
  if (buffer_.empty()) return;
  out_.Write(buffer_);
  buffer_.clear();
}

void CsvWriter::TextCell(std::string_view text) {
  if (IsPlain(text)) {
    buffer_.append(text);
    return;
  }
  if (options_.text == TextEncoding::kUtf8) {
    converted_.clear();
    AppendCp437AsUtf8(converted_, text);
    text = converted_;
  }
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    buffer_.append(text);
    return;
  }
  buffer_.push_back('"');
  for (const char c : text) {
    if (c == '"') buffer_.push_back('"');
    buffer_.push_back(c);
  }
  buffer_.push_back('"');
}

void CsvWriter::Row(RowKind, std::span<const TableCell> cells) {
  bool first = true;
  for (const TableCell& cell : cells) {
    if (!first) buffer_.push_back(',');
    first = false;
    if (cell.kind == CellKind::kNumber) {
      std::string_view digits = cell.text;
      if (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
      buffer_.append(digits);
    } else if (cell.kind != CellKind::kEmpty) {
      TextCell(cell.text);
    }
  }
  buffer_.append("\r\n");
  if (buffer_.size() >= hand_at_) Hand();
}

}  // namespace vaq
