// The chooser's table of data-file names: filled from the directory listing,
// filtered to the ".DF" files and sorted.
#pragma once

#include <array>
#include <filesystem>

#include "services/text/text.h"

namespace vaq {

inline constexpr int kNameTableSize = 112;

// Slots hold 12-character directory entries after the listing and 8-character
// names after the filter; an unused slot holds 12 blanks.
using NameTableSlots = std::array<Text, kNameTableSize>;

struct ChooserState {
  ChooserState() { NameTable.fill(Text(12, ' ')); }
  NameTableSlots NameTable;
  int LastIndex = -1;     // index of the last data-file name; -1 when there is none
  int SelectedIndex = 0;  // the highlighted name; kept across pages and translations
};

// Stores the directory entries of `directory` in slots 0 onward (at most
// kMaxListedEntries, in directory order) and returns their number.
int ListDirectory(const std::filesystem::path& directory, NameTableSlots& table);

// Moves the names of the entries with the extension exactly "DF" to the front
// in their order (8 characters each) and returns their number.
int FilterDataFiles(NameTableSlots& table, int count);

// Sorts slots 0 to count - 1 in ascending byte order (Shell sort, halving gaps).
void SortNames(NameTableSlots& table, int count);

// Listing, filter and sort: sets NameTable and LastIndex.
void BuildNameTable(ChooserState& state, const std::filesystem::path& directory);

}  // namespace vaq
