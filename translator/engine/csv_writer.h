// The same table as the DIF writer's, as CSV (RFC 4180): one line per tuple,
// CR LF line ends, numbers as their number text without blanks, texts as
// written in the DIF file, quoted where they hold a comma, a quote or a line
// break.
#pragma once

#include <filesystem>
#include <string_view>

#include "translator/engine/cell_sink.h"
#include "translator/engine/staged_file.h"

namespace vaq {

class CsvWriter final : public CellSink {
 public:
  explicit CsvWriter(const std::filesystem::path& path) : file_(path) {}

  void Header(int) override {}
  void StartTuple() override;
  void QuotedText(std::string_view text) override { TextCell(text); }
  void PlainText(std::string_view text) override { TextCell(text); }
  void Number(double single_value) override;
  void EndOfData() override;
  void Flush() override {}
  // Puts the complete file in place.
  void Commit() { file_.Commit(); }

 private:
  void Separate();
  void TextCell(std::string_view text);

  StagedFile file_;
  bool row_open_ = false;
  int cells_ = 0;
};

}  // namespace vaq
