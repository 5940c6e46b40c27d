#include "translator/engine/csv_writer.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "services/text/cp437.h"

namespace vaq {
namespace {

// The UTF-8 bytes of each code page 437 code, at most 3 of them.
struct Utf8Code {
  char bytes[3];
  std::uint8_t length;
};

std::array<Utf8Code, 256> MakeUtf8Table() {
  std::array<Utf8Code, 256> table{};
  for (int code = 0; code < 256; ++code) {
    const char32_t c = code == 0 ? U' ' : Cp437ToUnicode(static_cast<std::uint8_t>(code));
    Utf8Code& out = table[static_cast<std::size_t>(code)];
    if (c < 0x80) {
      out = {{static_cast<char>(c)}, 1};
    } else if (c < 0x800) {
      out = {{static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 0x3F))}, 2};
    } else {
      out = {{static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 0x3F)),
              static_cast<char>(0x80 | (c & 0x3F))},
             3};
    }
  }
  return table;
}

const std::array<Utf8Code, 256>& Utf8Table() {
  static const std::array<Utf8Code, 256> table = MakeUtf8Table();
  return table;
}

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
  if (options_.text == CsvText::kUtf8) {
    converted_.clear();
    const auto& table = Utf8Table();
    for (const char c : text) {
      const Utf8Code& code = table[static_cast<unsigned char>(c)];
      converted_.append(code.bytes, code.length);
    }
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
