// The translated table as CSV (RFC 4180): one line per row, CR LF line ends,
// cells separated by ",", a cell quoted (its quotes doubled) when it holds a
// comma, a double quote or a line break. Numbers are their number text
// without the sign position's blank ("100", "-3.5", "1.234568E+07"); texts
// are the cells' texts with their blanks; empty cells are empty. A row of a
// single field that is empty or blanks only is quoted (`""`, `"   "`), so that
// no row is an empty or blank line, which readers such as pandas skip.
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
#include <vector>

#include "services/files/byte_sink.h"
#include "translator/engine/part_writer.h"
#include "translator/engine/table_cells.h"
#include "translator/engine/table_format.h"

namespace vaq {

struct CsvOptions {
  TextEncoding text = TextEncoding::kUtf8;
  CsvHeader header = CsvHeader::kThree;
};

// The column names of the table, in its column order, as code page 437
// bytes: a variable's name without trailing blanks (code 0 counted as a
// blank, as the PC showed it), a marker column "<name>_marker"; a name
// already taken gets the first free suffix "_2", "_3", ... The names are
// given out variable by variable, each value column before its marker
// column: the column names of the Python package.
std::vector<std::string> SingleHeaderNames(const Metadata& metadata);

class CsvWriter final : public PartWriter {
 public:
  explicit CsvWriter(ByteSink& out, CsvOptions options = {});

  void Begin(const Metadata& metadata) override;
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
  // Ends the line begun at line_start (a row of fields fields).
  void EndLine(std::size_t line_start, std::size_t fields);
  void Hand();

  ByteSink& out_;
  CsvOptions options_;
  std::size_t hand_at_ = kHandAt;
  std::string buffer_;
  std::string converted_;
  std::vector<std::string> names_;  // kSingle: the heading row
};

}  // namespace vaq
