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

struct Cell {
  std::uint8_t code = 32;
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

class ScreenModel {
 public:
  ScreenModel();

  // Cells, rows and columns from 1.
  const Cell& At(int row, int column) const;
  // The character codes of one row, 80 bytes.
  Text RowText(int row) const;

  int CursorRow() const { return row_; }
  int CursorColumn() const { return column_; }
  std::uint8_t Attribute() const { return attribute_; }
  // Bumped on every change to a cell, so a front end can skip unchanged frames.
  std::uint64_t Version() const { return version_; }

  void ClearScreen();
  void SetColors(int foreground, int background);  // error 5 out of range
  void Locate(int row, int column);                // error 5 out of range
  void LocateColumn(int column);                   // Locate with the row omitted
  // Returns true for every code 7 written (the caller beeps).
  bool PrintText(std::string_view text);
  bool PrintLine(std::string_view text);
  void TabTo(int column);
  void NewLine();
  // Video BIOS scroll of a rectangle (0-based corners): function 6 up,
  // 7 down; lines 0 blanks the whole rectangle; freed lines get attribute.
  void ScrollRectangle(int function, int top, int left, int bottom, int right, int lines,
                       std::uint8_t attribute);

 private:
  // (implementation detail: owned by the screen model's author)
  std::array<std::array<Cell, kColumns>, kRows> cells_;
  int row_ = 1;
  int column_ = 1;
  int foreground_ = 7;
  int background_ = 0;
  std::uint8_t attribute_ = 7;
  std::uint64_t version_ = 0;
};

}  // namespace vaq
