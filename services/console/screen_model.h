// The 25 x 80 text screen as data: cells of (character code, attribute), the
// cursor, the current attribute, and every printing rule. No terminal code.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "services/text/text.h"

namespace vaq {

constexpr int kRows = 25;
constexpr int kColumns = 80;
// Printing scrolls rows 1 to kScrollRows; the last row is a status line.
constexpr int kScrollRows = 24;

struct Cell {
  std::uint8_t code = 32;
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

// All cells of the screen, rows then columns, both from 0.
using CellGrid = std::array<std::array<Cell, kColumns>, kRows>;

class ScreenModel {
 public:
  ScreenModel();

  // Cells, rows and columns from 1 (std::out_of_range outside the screen).
  const Cell& At(int row, int column) const;
  const CellGrid& Cells() const { return cells_; }
  // The character codes of one row, 80 bytes.
  Text RowText(int row) const;
  // The attributes of columns first..last of a row are all `attribute`.
  bool AttributesAre(int row, int first, int last, std::uint8_t attribute) const;

  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  std::uint8_t Attribute() const { return attribute_; }
  int Foreground() const { return foreground_; }
  int Background() const { return background_; }
  // Bumped on every change to a cell, so a front end can skip unchanged frames.
  std::uint64_t Version() const { return version_; }

  void ClearScreen();
  // Error 5 out of range; the raised error carries the caller's source line
  // (__builtin_LINE: std::source_location is missing in clang 14 with libstdc++ 12).
  void SetColors(int foreground, int background, int line = __builtin_LINE());
  void Locate(int row, int column, int line = __builtin_LINE());
  // Locate with the row omitted.
  void LocateColumn(int column, int line = __builtin_LINE());
  // Returns true when the text held a code 7 (the caller beeps).
  bool PrintText(std::string_view text);
  bool PrintLine(std::string_view text);
  void TabTo(int column);
  void NewLine();
  // Video BIOS scroll of a rectangle (0-based corners): function 6 up,
  // 7 down; lines 0 blanks the whole rectangle; freed lines get attribute.
  void ScrollRectangle(int function, int top, int left, int bottom, int right, int lines,
                       std::uint8_t attribute);

 private:
  // Writes one character at the cursor and moves right (new line past 80).
  void Put(std::uint8_t code);
  void ScrollPrintingRegion();
  void BlankCells(int row0, int column0, int row1, int column1, std::uint8_t attribute);

  CellGrid cells_;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 7;
  std::uint64_t version_ = 0;
};

}  // namespace vaq
