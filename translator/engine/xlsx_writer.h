// The translated table as an Office Open XML workbook (.xlsx), streamed in
// one pass into a ZIP container on a byte sink: no scratch file, memory the
// same however many rows the table has.
//
// The cells: numbers as numbers with the value their number text shows (so
// .1 is 0.1), written as the shortest text of that value; text cells decoded
// from code page 437 to Unicode with their trailing blanks, stand-ins and
// markers as text, empty slots as empty cells. The three heading rows are
// bold and frozen at the top; column widths fit the widest text a column can
// hold. The data sheet is named after the data file; a table longer than a
// sheet goes on in further sheets ("NAME (2)", "NAME (3)"), each starting
// with the three heading rows. A last sheet, "Variables", lists the
// variables and the layer names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "services/files/byte_sink.h"
#include "translator/engine/deflater.h"
#include "translator/engine/table_cells.h"
#include "translator/engine/table_reader.h"
#include "translator/engine/zip_writer.h"

namespace vaq {

inline constexpr long kXlsxMaxSheetRows = 1048576;  // rows of a worksheet
inline constexpr std::string_view kXlsxVariablesSheet = "Variables";
// The most threads a workbook takes (its memory grows with them: about 3 MiB
// each).
inline constexpr int kXlsxMostThreads = 16;

struct XlsxOptions {
  // Rows per sheet, headings included (smaller values serve the tests).
  long sheet_rows = kXlsxMaxSheetRows;
  // The data sheet's name as UTF-8 (see XlsxSheetName); empty: "Sheet1".
  std::string sheet_name;
  // The workbook's time (seconds since 1970, UTC): its document properties
  // and the ZIP entries' times (see WorkbookTime).
  std::int64_t time = 315532800;  // 1980-01-01
  bool variables_sheet = true;
  const LayerNameTable* layer_names = nullptr;  // nullptr: StandardLayerNames()
  // Sizes and offsets from this value up take ZIP64 fields (tests).
  std::uint64_t zip64_threshold = 0xFFFFFFFFu;
};

class XlsxWriter final : public CellSink {
 public:
  // The workbook goes to out, compressed by deflater. patcher: out is
  // seekable and patcher rewrites its earlier bytes (a DescriptorPatcher
  // over a StagedOutput's descriptor); nullptr for a stream. Failures of out
  // raise its numbered errors (61 for a full disk, 72 for others) with the
  // system's errno inside.
  XlsxWriter(ByteSink& out, Deflater& deflater, ZipPatcher* patcher, XlsxOptions options = {});
  ~XlsxWriter() override;
  XlsxWriter(const XlsxWriter&) = delete;
  XlsxWriter& operator=(const XlsxWriter&) = delete;

  bool WantsNumberText() const override { return true; }
  void Begin(const Metadata& metadata) override;
  void Row(RowKind kind, std::span<const TableCell> cells) override;
  // Writes the remaining parts and the ZIP directory.
  void End() override;

  // For rendering data rows on other threads (xlsx_parallel.h): the data
  // sheet (from 0) of a data row (from 0); its XML appended to xml (safe on
  // any thread after Begin); rows so rendered, in the table's order, all of
  // them on one sheet.
  int SheetOfRow(long data_row) const;
  void RenderRow(long data_row, std::span<const TableCell> cells, std::string& xml) const;
  void AddRenderedRows(int sheet, std::string_view xml, long rows);

  // Sheets of data written (1 unless the table is longer than one sheet).
  int SheetCount() const;
  long DataRows() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The shortest text of the value a number text shows (" 100" -> "100",
// " .1" -> "0.1", "-1.234568E+07" -> "-12345680"), from its digits alone;
// false when text is not a number text.
bool AppendXlsxNumber(std::string& out, std::string_view number_text);

// A sheet name for the data of file_name (a path or a name): its base name
// without the extension, with the characters sheet names may not hold
// replaced by "_", invalid UTF-8 as "_", "Sheet1" when nothing is left.
std::string XlsxSheetName(std::string_view file_name);

// SOURCE_DATE_EPOCH when it is set to a number, otherwise the modification
// time of the open data file data_fd (-1: none), otherwise 1980-01-01.
std::int64_t WorkbookTime(int data_fd);
// The same for the data file at data_path.
std::int64_t WorkbookTime(const std::string& data_path);

}  // namespace vaq
