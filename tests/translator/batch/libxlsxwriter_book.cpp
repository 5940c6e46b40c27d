// The workbook as libxlsxwriter writes it (constant-memory mode): the oracle
// the parts of our own writer are compared with.
#include "tests/translator/batch/libxlsxwriter_book.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/text/cp437.h"

namespace vaq {
namespace {

// Widest texts a cell of each kind shows, in characters: a number text such
// as "-1.234568E+07", a layer name ("NO LAYER PRESENT"), a marker, a stand-in.
constexpr double kNumberWidth = 13;
constexpr double kLayerNameWidth = 16;
constexpr double kMarkerWidth = 5;
constexpr double kStandInWidth = 7;
constexpr double kHeadingWidth = 12;
constexpr double kPadding = 1.5;  // room for the bold headings and the cell margins

// The value a number text shows (" 100", "-3.5", " .1", " 1.234568E+07").
double ShownValue(const TableCell& cell) {
  std::string_view text = cell.text;
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return cell.value;
  return value;
}

double ColumnWidth(const Metadata& metadata, int column) {
  const std::size_t c = static_cast<std::size_t>(column);
  const ColumnRole role = metadata.column_role[c];
  const VariableInfo& variable =
      metadata.variables[static_cast<std::size_t>(metadata.column_variable[c])];
  double content = 0;
  switch (role) {
    case ColumnRole::kOutputMarker:
      content = kMarkerWidth;
      break;
    case ColumnRole::kOutputValue:
      content = std::max(kStandInWidth, variable.layer_coded ? kLayerNameWidth : kNumberWidth);
      break;
    case ColumnRole::kInput:
      content = variable.layer_coded ? kLayerNameWidth : kNumberWidth;
      break;
  }
  const double heading = std::max({kHeadingWidth, static_cast<double>(variable.name.size()),
                                   static_cast<double>(variable.subheading.size())});
  return std::max(content, heading) + kPadding;
}

// A failed libxlsxwriter step as a numbered disk error. errno still holds the
// system's reason when a file operation failed.
[[noreturn]] void RaiseXlsxError(lxw_error error, int saved_errno) {
  int number = kDiskMediaError;
  switch (error) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED:
      number = 7;  // Out of memory
      break;
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
      number =
          saved_errno != 0 ? DiskErrorNumber(saved_errno, DiskAccess::kCreate) : kDiskMediaError;
      break;
    default:
      number =
          saved_errno != 0 ? DiskErrorNumber(saved_errno, DiskAccess::kWrite) : kDiskMediaError;
      break;
  }
  errno = saved_errno;
  RaiseError(number);
}

}  // namespace

struct LibxlsxwriterBook::Impl {
  std::filesystem::path path;
  LibxlsxwriterOptions options;
  std::string scratch;  // tmpdir for libxlsxwriter (must outlive the workbook)
  lxw_workbook* workbook = nullptr;
  lxw_format* heading_format = nullptr;
  lxw_worksheet* sheet = nullptr;
  std::vector<lxw_worksheet*> sheets;
  std::vector<double> widths;
  // The three heading rows as UTF-8, repeated at the top of every sheet.
  std::array<std::vector<std::string>, 3> headings;
  lxw_row_t next_row = 0;  // in the current sheet
  long data_rows = 0;
  std::string text;  // scratch for one cell's UTF-8 text
  bool closed = false;

  ~Impl() {
    // An abandoned workbook: free it without writing the file.
    if (workbook != nullptr && !closed) lxw_workbook_free(workbook);
  }

  void Check(lxw_error error) const {
    if (error != LXW_NO_ERROR) RaiseXlsxError(error, errno);
  }

  void AddSheet() {
    errno = 0;
    sheet = workbook_add_worksheet(workbook, nullptr);
    if (sheet == nullptr) RaiseXlsxError(LXW_ERROR_CREATING_TMPFILE, errno);
    sheets.push_back(sheet);
    for (std::size_t c = 0; c < widths.size(); ++c) {
      const auto column = static_cast<lxw_col_t>(c);
      Check(worksheet_set_column(sheet, column, column, widths[c], nullptr));
    }
    worksheet_freeze_panes(sheet, 3, 0);
    next_row = 0;
  }

  void WriteText(std::string_view bytes, lxw_col_t column, lxw_format* format) {
    text.clear();
    AppendCp437AsUtf8(text, bytes);
    if (text.empty()) return;
    Check(worksheet_write_string(sheet, next_row, column, text.c_str(), format));
  }

  void WriteHeadingRow(const std::vector<std::string>& row) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (row[c].empty()) continue;
      Check(worksheet_write_string(sheet, next_row, static_cast<lxw_col_t>(c), row[c].c_str(),
                                   heading_format));
    }
    ++next_row;
  }

  // Every worksheet's row data goes to a temporary file; a write that failed
  // there (a full disk) must not pass as a complete workbook.
  void CheckSheetFiles() const {
    for (lxw_worksheet* s : sheets) {
      FILE* file = s->optimize_tmpfile;
      if (file == nullptr) continue;
      errno = 0;
      if (std::fflush(file) != 0 || std::ferror(file) != 0) {
        RaiseXlsxError(LXW_ERROR_ZIP_FILE_OPERATION, errno != 0 ? errno : EIO);
      }
    }
  }
};

LibxlsxwriterBook::LibxlsxwriterBook(std::filesystem::path path, LibxlsxwriterOptions options)
    : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  impl_->options = options;
  if (impl_->options.sheet_rows < 4 || impl_->options.sheet_rows > kLibxlsxwriterSheetRows) {
    impl_->options.sheet_rows = kLibxlsxwriterSheetRows;
  }
  std::filesystem::path scratch = impl_->options.scratch_folder;
  if (scratch.empty()) scratch = impl_->path.parent_path();
  if (scratch.empty()) scratch = ".";
  impl_->scratch = scratch.string();
}

LibxlsxwriterBook::~LibxlsxwriterBook() = default;

void LibxlsxwriterBook::Begin(const Metadata& metadata) {
  Impl& m = *impl_;
  lxw_workbook_options workbook_options{};
  workbook_options.constant_memory = LXW_TRUE;
  workbook_options.tmpdir = m.scratch.data();
  // A sheet's XML can pass 4 GiB for large tables (about 60 bytes a cell).
  const double variables = static_cast<double>(std::max<std::size_t>(1, metadata.variables.size()));
  const double cells = static_cast<double>(metadata.record_count) * 14 *
                       std::max(1, metadata.column_count) / variables;
  workbook_options.use_zip64 = cells * 60 > 3.5e9 ? LXW_TRUE : LXW_FALSE;
  const std::string file = m.path.string();
  errno = 0;
  m.workbook = workbook_new_opt(file.c_str(), &workbook_options);
  if (m.workbook == nullptr) RaiseXlsxError(LXW_ERROR_MEMORY_MALLOC_FAILED, errno);
  m.heading_format = workbook_add_format(m.workbook);
  format_set_bold(m.heading_format);
  m.widths.clear();
  for (int c = 0; c < metadata.column_count; ++c) m.widths.push_back(ColumnWidth(metadata, c));
  m.AddSheet();
}

void LibxlsxwriterBook::Row(RowKind kind, std::span<const TableCell> cells) {
  Impl& m = *impl_;
  if (kind != RowKind::kData) {
    std::vector<std::string>& heading = m.headings[static_cast<std::size_t>(kind)];
    heading.clear();
    for (const TableCell& cell : cells) {
      std::string& text = heading.emplace_back();
      AppendCp437AsUtf8(text, cell.text);
    }
    m.WriteHeadingRow(heading);
    return;
  }
  if (static_cast<long>(m.next_row) >= m.options.sheet_rows) {
    m.AddSheet();
    for (const auto& heading : m.headings) m.WriteHeadingRow(heading);
  }
  for (std::size_t c = 0; c < cells.size(); ++c) {
    const TableCell& cell = cells[c];
    const auto column = static_cast<lxw_col_t>(c);
    switch (cell.kind) {
      case CellKind::kNumber:
        m.Check(worksheet_write_number(m.sheet, m.next_row, column, ShownValue(cell), nullptr));
        break;
      case CellKind::kEmpty:
        break;
      default:
        m.WriteText(cell.text, column, nullptr);
        break;
    }
  }
  ++m.next_row;
  ++m.data_rows;
}

void LibxlsxwriterBook::End() {
  Impl& m = *impl_;
  m.CheckSheetFiles();
  m.closed = true;  // workbook_close frees the workbook whatever it returns
  errno = 0;
  const lxw_error error = workbook_close(m.workbook);
  const int saved_errno = errno;
  m.workbook = nullptr;
  if (error != LXW_NO_ERROR) RaiseXlsxError(error, saved_errno);
}

int LibxlsxwriterBook::SheetCount() const { return static_cast<int>(impl_->sheets.size()); }

long LibxlsxwriterBook::DataRows() const { return impl_->data_rows; }

}  // namespace vaq
