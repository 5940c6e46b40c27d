/*
 * Fills the chooser's table in place: BuildNameTable lists the directory, keeps the data files and
 * sorts them, each step working on the count the one before returned. Slots past LastIndex keep
 * leftovers of the listing, so LastIndex is the bound to trust, not the slots' contents.
 */
#include "translator/chooser/name_table.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "services/listing/listing.h"

namespace vaq {

static_assert(kMaxListedEntries <= kNameTableSize, "every listed entry needs a slot");

int ListDirectory(const std::filesystem::path& directory, NameTableSlots& table) {
  std::vector<Text> entries = ListDirectoryEntries(directory);
  int count = 0;
  for (Text& entry : entries) table[static_cast<std::size_t>(count++)] = std::move(entry);
  return count;
}

int FilterDataFiles(NameTableSlots& table, int count) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    const Text& entry = table[static_cast<std::size_t>(i)];
    // The size test comes first because compare throws when its start lies past the end of the
    // text.
    if (entry.size() == 12 && entry.compare(8, 4, ".DF ") == 0) {
      // kept <= i, so entries not yet examined are never overwritten.
      table[static_cast<std::size_t>(kept++)] = entry.substr(0, 8);
    }
  }
  return kept;
}

void SortNames(NameTableSlots& table, int count) {
  // Texts compare as unsigned bytes: std::string's ordering does exactly that.
  for (int gap = count / 2; gap > 0; gap /= 2) {
    for (int j = 1; j <= count - gap; ++j) {
      // i counts from 1, hence the i - 1 below. Five names are sorted with gap 2, then 1.
      for (int i = j; i >= 1; i -= gap) {
        auto low = static_cast<std::size_t>(i - 1);
        auto high = static_cast<std::size_t>(i - 1 + gap);
        if (table[high] < table[low]) std::swap(table[high], table[low]);
      }
    }
  }
}

void BuildNameTable(ChooserState& state, const std::filesystem::path& directory) {
  int count = ListDirectory(directory, state.NameTable);
  int data_files = FilterDataFiles(state.NameTable, count);
  SortNames(state.NameTable, data_files);
  // No data file gives -1.
  state.LastIndex = data_files - 1;
}

}  // namespace vaq
