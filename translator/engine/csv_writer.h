// The translated table as CSV (RFC 4180): one line per row, CR LF line ends,
// cells separated by ",", a cell quoted (its quotes doubled) when it holds a
// comma, a double quote or a line break. Numbers are their number text
// without the sign position's blank ("100", "-3.5", "1.234568E+07"); texts
// are the cells' texts with their blanks; empty cells are empty.
//
// Texts are code page 437 bytes in the data file. TextEncoding::kUtf8 writes
// each as the character the PC showed for it (the glyphs of the control codes
// included), except code 0, which the PC showed as a blank and is written as
// one; kCp437 writes the bytes as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "services/files/byte_sink.h"
#include "translator/engine/part_writer.h"
#include "translator/engine/table_cells.h"
#include "translator/engine/table_format.h"

namespace vaq {

struct CsvOptions {
  TextEncoding text = TextEncoding::kUtf8;
};

class CsvWriter final : public PartWriter {
 public:
  explicit CsvWriter(ByteSink& out, CsvOptions options = {});

  void Begin(const Metadata&) override {}
  void Row(RowKind kind, std::span<const TableCell> cells) override;
  // Everything goes to the sink.
  void End() override { Hand(); }

  // Data rows in parts (part_writer.h). The rows are all there is: nothing
  // after them depends on their length.
  void BeginPart() override;
  void Flush() override { Hand(); }
  void AddPartBytes(std::uint64_t) override {}

 private:
  static constexpr std::size_t kHandAt = 256 * 1024;

  void TextCell(std::string_view text);
  void Hand();

  ByteSink& out_;
  CsvOptions options_;
  std::size_t hand_at_ = kHandAt;
  std::string buffer_;
  std::string converted_;
};

}  // namespace vaq
