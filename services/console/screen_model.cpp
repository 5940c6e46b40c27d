/*
 * Keeps the text screen as an array of character codes and attributes, with a cursor and current
 * colours. Printed text goes through PrintText, which handles control codes and passes the rest to
 * Put; Put wraps at the right edge through NewLine, which scrolls at the bottom of the printing
 * region. Cursor positions count from 1, while the array, BlankCells and ScrollRectangle count
 * from 0. Changes to cells raise version_, directly or through BlankCells.
 */
#include "services/console/screen_model.h"

#include <algorithm>
#include <stdexcept>

#include "services/errors/errors.h"

namespace vaq {
namespace {

constexpr int kBlank = 32;
// A text this long always starts on a fresh line.
constexpr std::size_t kLongText = 256;

}  // namespace

ScreenModel::ScreenModel() { BlankCells(0, 0, kRows - 1, kColumns - 1, attribute_); }

const Cell& ScreenModel::At(int row, int column) const {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw std::out_of_range("screen cell outside 25 x 80");
  }
  return cells_[row - 1][column - 1];
}

Text ScreenModel::RowText(int row) const {
  Text text(kColumns, ' ');
  for (int c = 1; c <= kColumns; ++c) text[c - 1] = static_cast<char>(At(row, c).code);
  return text;
}

bool ScreenModel::AttributesAre(int row, int first, int last, std::uint8_t attribute) const {
  for (int c = first; c <= last; ++c) {
    if (At(row, c).attribute != attribute) return false;
  }
  return true;
}

void ScreenModel::BlankCells(int row0, int column0, int row1, int column1, std::uint8_t attribute) {
  for (int r = row0; r <= row1; ++r) {
    for (int c = column0; c <= column1; ++c) cells_[r][c] = Cell{kBlank, attribute};
  }
  ++version_;
}

void ScreenModel::ClearScreen() {
  BlankCells(0, 0, kRows - 1, kColumns - 1, attribute_);
  row_ = 1;
  column_ = 1;
}

void ScreenModel::SetColors(int foreground, int background, int line) {
  // Checked before anything is stored, so a rejected call leaves the old colours in force.
  if (foreground < 0 || foreground > 31 || background < 0 || background > 15) {
    throw NumberedError(kIllegalFunctionCall, line);
  }
  foreground_ = foreground;
  background_ = background;
  // The low four bits hold the foreground, the next three the background, and the top bit is set
  // for foregrounds from 16. Foreground 30 on background 9 gives 14 + 16 + 128 = 158; background 9
  // folds to 1.
  int attribute = foreground % 16 + 16 * (background % 8) + (foreground >= 16 ? 128 : 0);
  attribute_ = static_cast<std::uint8_t>(attribute);
}

void ScreenModel::Locate(int row, int column, int line) {
  if (row < 1 || row > kRows || column < 1 || column > kColumns) {
    throw NumberedError(kIllegalFunctionCall, line);
  }
  row_ = row;
  column_ = column;
}

void ScreenModel::LocateColumn(int column, int line) { Locate(row_, column, line); }

void ScreenModel::ScrollPrintingRegion() {
  // Rows below kScrollRows stay where they are. The copies do not touch version_; the blanking
  // after them does.
  for (int r = 0; r + 1 < kScrollRows; ++r) cells_[r] = cells_[r + 1];
  BlankCells(kScrollRows - 1, 0, kScrollRows - 1, kColumns - 1, attribute_);
}

void ScreenModel::NewLine() {
  column_ = 1;
  if (row_ < kScrollRows) {
    ++row_;
  } else {
    // Also taken when Locate has put the cursor below the region: the region scrolls and the
    // cursor moves back up to its last row.
    ScrollPrintingRegion();
    row_ = kScrollRows;
  }
}

void ScreenModel::Put(std::uint8_t code) {
  cells_[row_ - 1][column_ - 1] = Cell{code, attribute_};
  ++version_;
  // Wraps as soon as the last column is written, so column_ stays a valid index. PrintLine of 80
  // characters from column 1 therefore moves down two rows.
  if (++column_ > kColumns) NewLine();
}

bool ScreenModel::PrintText(std::string_view text) {
  // A text that does not fit in the rest of the row starts on a new one: at column 71 ten
  // characters fit, eleven do not. Control codes count towards the size.
  if (!text.empty() && column_ != 1 &&
      (text.size() > static_cast<std::size_t>(kColumns + 1 - column_) ||
       text.size() >= kLongText)) {
    NewLine();
  }
  bool beep = false;
  for (char ch : text) {
    auto code = static_cast<std::uint8_t>(ch);
    switch (code) {
      case 13:
      case 10:
        NewLine();
        break;
      case 9:
        // Writes at least one blank: column 8 goes to 9, and column 9 to 17. From column 73 the
        // wrap to column 1 ends the loop.
        do Put(kBlank);
        while ((column_ - 1) % 8 != 0);
        break;
      case 7:
        beep = true;
        break;
      case 12:
        ClearScreen();
        break;
      case 28:
        // Cursor right; past column 80 it starts a new line like a written character.
        if (++column_ > kColumns) NewLine();
        break;
      case 29:
        // Cursor left, never past column 1.
        if (column_ > 1) --column_;
        break;
      default:
        Put(code);
        break;
    }
  }
  return beep;
}

bool ScreenModel::PrintLine(std::string_view text) {
  bool beep = PrintText(text);
  NewLine();
  return beep;
}

void ScreenModel::TabTo(int column) {
  // Columns past the width wrap round, so 85 becomes 5, and those below 1 become 1.
  int target = (std::max(column, 1) - 1) % kColumns + 1;
  if (column_ > target) {
    NewLine();
  }
  while (column_ < target) Put(kBlank);
}

void ScreenModel::ScrollRectangle(int function, int top, int left, int bottom, int right, int lines,
                                  std::uint8_t attribute) {
  if (function != 6 && function != 7) return;
  // Corners outside the screen are clipped to it, as the adapter's memory ends there.
  top = std::max(top, 0);
  left = std::max(left, 0);
  bottom = std::min(bottom, kRows - 1);
  right = std::min(right, kColumns - 1);
  if (top > bottom || left > right) return;
  int height = bottom - top + 1;
  // Zero lines, or as many as the rectangle is high, leave nothing to keep, so all of it is
  // blanked.
  if (lines <= 0 || lines >= height) {
    BlankCells(top, left, bottom, right, attribute);
    return;
  }
  auto copy_row = [&](int to, int from) {
    std::copy(cells_[from].begin() + left, cells_[from].begin() + right + 1,
              cells_[to].begin() + left);
  };
  if (function == 6) {
    // Moves up from the top row, so each row is read before it is overwritten. With rows 0 to 9
    // and 3 lines, rows 3 to 9 land on 0 to 6, and 7 to 9 are blanked.
    for (int r = top; r + lines <= bottom; ++r) copy_row(r, r + lines);
    BlankCells(bottom - lines + 1, left, bottom, right, attribute);
  } else {
    // Moving down needs the opposite order, bottom row first, for the same reason.
    for (int r = bottom; r - lines >= top; --r) copy_row(r, r - lines);
    BlankCells(top, left, top + lines - 1, right, attribute);
  }
}

}  // namespace vaq
