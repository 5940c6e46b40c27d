// Reads a spreadsheet file back with Gnumeric (ssconvert, Debian package
// gnumeric): every sheet's cells with their types, the frozen rows and the
// bold cells, as Gnumeric understood them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vaq::testing {

struct ReadCell {
  bool number = false;  // a number (else a text)
  std::string text;     // the number as Gnumeric writes it, or the text (UTF-8)
};

struct ReadSheet {
  std::string name;
  std::map<std::pair<int, int>, ReadCell> cells;  // (row, column) from 0
  std::string unfrozen_top_left;                  // "A4" when three rows are frozen
  // Bold style regions: (first row, last row).
  std::vector<std::pair<int, int>> bold_rows;
  int max_row = -1;
};

bool HaveSsconvert();

// The sheets of the file, or nullopt when ssconvert failed (its messages in
// *error).
std::optional<std::vector<ReadSheet>> ReadWithGnumeric(const std::string& path,
                                                       std::string* error = nullptr);

}  // namespace vaq::testing

namespace vaq::testing {

// The same as openpyxl (python3-openpyxl) reads the workbook at path; nullopt
// when openpyxl is not installed or failed (its messages in *error).
std::optional<std::vector<ReadSheet>> ReadWithOpenpyxl(const std::string& path,
                                                       std::string* error = nullptr);
bool HaveOpenpyxl();

}  // namespace vaq::testing
