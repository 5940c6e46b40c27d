#include "translator/engine/csv_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_set>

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

// name, or name with the first free suffix _2, _3, ... when it is taken.
// Taken names are kept as shown (code 0 as a blank).
std::string Unique(const std::string& name, std::unordered_set<std::string>& used) {
  const auto shown = [](std::string text) {
    std::replace(text.begin(), text.end(), '\0', ' ');
    return text;
  };
  std::string candidate = name;
  for (int k = 2; used.contains(shown(candidate)); ++k) candidate = name + "_" + std::to_string(k);
  used.insert(shown(candidate));
  return candidate;
}

}  // namespace

std::vector<std::string> SingleHeaderNames(const Metadata& metadata) {
  std::unordered_set<std::string> used;
  std::vector<std::string> value_name;
  std::vector<std::string> marker_name;
  for (const VariableInfo& v : metadata.variables) {
    std::string name(v.name);
    const std::size_t end = name.find_last_not_of(std::string_view(" \0", 2));
    name.resize(end == std::string::npos ? 0 : end + 1);
    value_name.push_back(Unique(name, used));
    marker_name.push_back(v.is_input ? std::string() : Unique(value_name.back() + "_marker", used));
  }
  std::vector<std::string> names;
  names.reserve(metadata.column_role.size());
  for (std::size_t c = 0; c < metadata.column_role.size(); ++c) {
    const auto v = static_cast<std::size_t>(metadata.column_variable[c]);
    names.push_back(metadata.column_role[c] == ColumnRole::kOutputMarker ? marker_name[v]
                                                                         : value_name[v]);
  }
  return names;
}

CsvWriter::CsvWriter(ByteSink& out, CsvOptions options) : out_(out), options_(options) {}

void CsvWriter::Begin(const Metadata& metadata) {
  if (options_.header == CsvHeader::kSingle) names_ = SingleHeaderNames(metadata);
}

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

void CsvWriter::Row(RowKind kind, std::span<const TableCell> cells) {
  const bool single = options_.header == CsvHeader::kSingle;
  if (single && kind != RowKind::kData) {
    if (kind != RowKind::kHeading1) return;
    const std::size_t line_start = buffer_.size();
    for (std::size_t c = 0; c < names_.size(); ++c) {
      if (c > 0) buffer_.push_back(',');
      TextCell(names_[c]);
    }
    EndLine(line_start, names_.size());
    return;
  }
  const std::size_t line_start = buffer_.size();
  bool first = true;
  for (const TableCell& cell : cells) {
    if (!first) buffer_.push_back(',');
    first = false;
    if (single && cell.kind == CellKind::kStandIn) continue;
    if (cell.kind == CellKind::kNumber) {
      std::string_view digits = cell.text;
      if (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
      buffer_.append(digits);
    } else if (cell.kind != CellKind::kEmpty) {
      TextCell(cell.text);
    }
  }
  EndLine(line_start, cells.size());
}

void CsvWriter::EndLine(std::size_t line_start, std::size_t fields) {
  // A lone field that is empty or blanks only would make an empty or blank
  // line, which many readers skip: quoted, the row stays a row.
  if (fields == 1 && buffer_.find_first_not_of(' ', line_start) == std::string::npos) {
    buffer_.insert(line_start, 1, '"');
    buffer_.push_back('"');
  }
  buffer_.append("\r\n");
  if (buffer_.size() >= hand_at_) Hand();
}

}  // namespace vaq
