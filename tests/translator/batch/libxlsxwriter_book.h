// A cell sink that writes the table with libxlsxwriter, as the batch tool
// did before it had a writer of its own: the oracle of the XLSX parts test
// and of the XLSX benchmark.
#pragma once

#include <filesystem>
#include <memory>

#include "translator/engine/table_cells.h"

namespace vaq {

inline constexpr long kLibxlsxwriterSheetRows = 1048576;

struct LibxlsxwriterOptions {
  long sheet_rows = kLibxlsxwriterSheetRows;
  std::filesystem::path scratch_folder;  // empty: the workbook's folder
};

class LibxlsxwriterBook final : public CellSink {
 public:
  explicit LibxlsxwriterBook(std::filesystem::path path, LibxlsxwriterOptions options = {});
  ~LibxlsxwriterBook() override;
  LibxlsxwriterBook(const LibxlsxwriterBook&) = delete;
  LibxlsxwriterBook& operator=(const LibxlsxwriterBook&) = delete;

  bool WantsNumberText() const override { return true; }
  void Begin(const Metadata& metadata) override;
  void Row(RowKind kind, std::span<const TableCell> cells) override;
  void End() override;

  int SheetCount() const;
  long DataRows() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vaq
