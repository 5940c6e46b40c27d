#include "translator/engine/csv_writer.h"

#include <array>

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

}  // namespace

CsvWriter::CsvWriter(ByteSink& out, CsvOptions options) : out_(out), options_(options) {
  buffer_.reserve(kHandAt + 4096);
}

void CsvWriter::Hand() {
  if (buffer_.empty()) return;
  out_.Write(buffer_);
  buffer_.clear();
}

void CsvWriter::TextCell(std::string_view text) {
  // Most texts are plain ASCII that needs no quotes: one pass, one append.
  bool plain = true;
  for (const char c : text) {
    if ((c & 0x80) != 0 || c == ',' || c == '"' || c == '\r' || c == '\n' || c == '\0') {
      plain = false;
      break;
    }
  }
  if (plain) {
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
  if (buffer_.size() >= kHandAt) Hand();
}

}  // namespace vaq
