// The translated table as an Office Open XML workbook (.xlsx), written with
// libxlsxwriter in its constant-memory mode: the memory used stays the same
// however many rows the table has.
//
// The cells: numbers as numbers with the value their number text shows (so
// .1 is 0.1), text cells decoded from code page 437 to Unicode with their
// trailing blanks, stand-ins and markers as text, empty slots as empty cells.
// The three heading rows are bold and frozen at the top; column widths fit
// the widest text a column can hold. A table longer than a sheet goes on in
// further sheets, each starting with the three heading rows.
#pragma once

#include <filesystem>
#include <memory>

#include "translator/engine/table_cells.h"

namespace vaq {

inline constexpr long kXlsxMaxSheetRows = 1048576;  // rows of a worksheet

struct XlsxOptions {
  // Rows per sheet, headings included (smaller values serve the tests).
  long sheet_rows = kXlsxMaxSheetRows;
  // Where libxlsxwriter keeps its row data until the workbook is closed;
  // empty: the folder of the workbook (the same file system, never a
  // memory-backed /tmp).
  std::filesystem::path scratch_folder;
};

class XlsxWriter final : public CellSink {
 public:
  // The workbook goes to path (for example a StagedOutput's temporary, which
  // it overwrites); nothing is written there before End.
  explicit XlsxWriter(std::filesystem::path path, XlsxOptions options = {});
  ~XlsxWriter() override;
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  bool WantsNumberText() const override { return true; }
  void Begin(const Metadata& metadata) override;
  void Row(RowKind kind, std::span<const TableCell> cells) override;
  // Assembles the workbook file. Failures raise the numbered disk errors
  // (61 for a full disk, 72 for others) with the system's errno inside.
  void End() override;

  // Sheets written (1 unless the table is longer than one sheet).
  int SheetCount() const;
  long DataRows() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vaq
