/*
 * Checks how a directory listing becomes the chooser's sorted table of names, and how a selection
 * moves over the grid that shows them. FilterDataFiles packs the matching entries at the front of
 * the slots, cut from 12 characters to 8, and returns their count; SortNames then orders just that
 * many slots. BuildNameTable is tested for the combined result on a real directory, which it
 * leaves in the chooser state. The grid functions work on indexes alone, six to a row.
 */
#include "translator/chooser/name_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "translator/chooser/grid.h"

namespace vaq {
namespace {

// Fills the front slots of a new state's table; the others keep their initial 12 blanks, which
// later checks rely on.
NameTableSlots TableOf(const std::vector<Text>& texts) {
  ChooserState state;
  for (std::size_t i = 0; i < texts.size(); ++i) state.NameTable[i] = texts[i];
  return state.NameTable;
}

TEST(FilterDataFiles, KeepsExactlyTheDfExtensionInDirectoryOrder) {
  NameTableSlots table = TableOf({
      "B       .DF ",
      "A       .DFX",
      "X       .DF ",
      "C       .D  ",
      "D       .DAT",
      "README  .   ",
      "A1      .DF ",
      "DF      .   ",
  });
  int n = FilterDataFiles(table, 8);
  // Entries 0, 2 and 6 match and move to slots 0, 1 and 2. DFX and D fail because the whole
  // three-character extension counts, and a file named DF fails because its extension is blank.
  ASSERT_EQ(n, 3);
  EXPECT_EQ(table[0], "B       ");
  EXPECT_EQ(table[1], "X       ");
  EXPECT_EQ(table[2], "A1      ");
  // Slots past the count are left alone; slots past the listing stay blank.
  EXPECT_EQ(table[5], "README  .   ");
  EXPECT_EQ(table[8], Text(12, ' '));
}

TEST(FilterDataFiles, NoEntriesGiveNone) {
  NameTableSlots table = TableOf({});
  EXPECT_EQ(FilterDataFiles(table, 0), 0);
  table = TableOf({"A       .DIF", "B       .TXT"});
  EXPECT_EQ(FilterDataFiles(table, 2), 0);
}

TEST(SortNames, OrdersByBytesWithBlanksFirst) {
  NameTableSlots table = TableOf({"B       ", "A1      ", "A       ", "ABC     ", "AB      "});
  // A blank (32) is lower than any digit or letter, so a shorter name comes before its extensions:
  // A, A1, AB, ABC.
  SortNames(table, 5);
  EXPECT_EQ(table[0], "A       ");
  EXPECT_EQ(table[1], "A1      ");
  EXPECT_EQ(table[2], "AB      ");
  EXPECT_EQ(table[3], "ABC     ");
  EXPECT_EQ(table[4], "B       ");
}

TEST(SortNames, ComparesAsUnsignedBytes) {
  // Code 200 sorts after letters and '~' (a signed comparison would put it first).
  NameTableSlots table = TableOf({"\xC8       ", "~       ", "Z       ", "0       ", "_       "});
  // The byte order is 0 (48), Z (90), _ (95), ~ (126), then 200.
  SortNames(table, 5);
  EXPECT_EQ(table[0], "0       ");
  EXPECT_EQ(table[1], "Z       ");
  EXPECT_EQ(table[2], "_       ");
  EXPECT_EQ(table[3], "~       ");
  EXPECT_EQ(table[4], "\xC8       ");
}

TEST(SortNames, SortsEveryCountUpToNinetyNine) {
  // The fixed seed repeats the same shuffles on each run.
  std::mt19937 random(7);
  for (int n : {0, 1, 2, 3, 7, 12, 31, 64, 98, 99}) {
    SCOPED_TRACE(n);
    std::vector<Text> names;
    for (int i = 0; i < n; ++i) {
      // 101 is prime, so the numbers are all different for i up to 98; i = 3 gives 111 % 101 = 10,
      // the name N10.
      Text name = "N" + std::to_string(i * 37 % 101);
      name.resize(8, ' ');
      names.push_back(name);
    }
    std::shuffle(names.begin(), names.end(), random);
    NameTableSlots table = TableOf(names);
    SortNames(table, n);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::vector<Text>(table.begin(), table.begin() + n), names);
    // The slot just past the count must stay untouched, even at 99 names.
    EXPECT_EQ(table[static_cast<std::size_t>(n)], Text(12, ' '));
  }
}

TEST(BuildNameTable, ListsFiltersAndSortsTheDirectory) {
  const testing::TempDir dir("vaq-names");
  for (const char* name : {"b.df", "A1.DF", "A.DF", "C.DFX", "D.DAT", "E.D", "x.Df", "F.DIF"}) {
    testing::WriteFile(dir / name, "x");
  }
  ChooserState state;
  BuildNameTable(state, dir.Path());
  // LastIndex is the count less one: four of the eight files match, whatever the case of their
  // extension, and their names come out in capitals.
  EXPECT_EQ(state.LastIndex, 3);
  EXPECT_EQ(state.NameTable[0], "A       ");
  EXPECT_EQ(state.NameTable[1], "A1      ");
  EXPECT_EQ(state.NameTable[2], "B       ");
  EXPECT_EQ(state.NameTable[3], "X       ");
  EXPECT_EQ(state.SelectedIndex, 0);

  ChooserState empty;
  // A directory that cannot be listed gives an empty table, with -1 as the last index, and no
  // exception.
  BuildNameTable(empty, dir / "missing");
  EXPECT_EQ(empty.LastIndex, -1);
}

TEST(Grid, CellPositions) {
  // The step is 12 columns except between the third and fourth, where it is 13, so a plain
  // multiplication would miss the right half.
  const int columns[] = {5, 17, 29, 42, 54, 66};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(CellRow(i), 6);
    EXPECT_EQ(CellColumn(i), columns[i]);
  }
  EXPECT_EQ(CellRow(6), 7);
  EXPECT_EQ(CellColumn(6), 5);
  // 96 / 6 = 16 rows below row 6 gives 22, and the remainder 0 gives the first column.
  EXPECT_EQ(CellRow(96), 22);
  EXPECT_EQ(CellColumn(96), 5);
  EXPECT_EQ(CellColumn(97), 17);
  EXPECT_EQ(CellColumn(98), 29);
  EXPECT_EQ(CellRow(98), 22);
}

struct MoveCase {
  int command;
  int selected;
  // The highest index in use, not the number of names.
  int last;
  int target;  // -1: no move
};

TEST(Grid, MoveRules) {
  // Down and Up move by six and need a name there: 92 goes to 98, but 93 would need 99. Left and
  // Right stay inside their row, while Home and End jump to index 0 and to the last name.
  const MoveCase cases[] = {
      // One file: nothing moves.
      {0, 0, 0, -1},
      {-1, 0, 0, -1},
      {-4, 0, 0, -1},
      {-5, 0, 0, -1},
      {-6, 0, 0, -1},
      {-7, 0, 0, -1},
      // Seven files (L = 6).
      {0, 0, 6, 6},    // Down from 0
      {0, 1, 6, -1},   // Down from 1: no cell below
      {-7, 5, 6, -1},  // Right from 5: end of the row
      {-7, 6, 6, -1},  // Right from 6: last name
      {-7, 4, 6, 5},   // Right inside the row
      {-5, 2, 6, 6},   // End from 2
      {-5, 6, 6, -1},  // End at the end
      {-4, 6, 6, 0},   // Home from 6
      {-1, 6, 6, 0},   // Up from 6
      {-1, 5, 6, -1},  // Up from the top row
      {-6, 6, 6, -1},  // Left at a row start
      {-6, 3, 6, 2},   // Left inside the row
      // 99 files (L = 98).
      {0, 92, 98, 98},
      {0, 93, 98, -1},
      {-7, 98, 98, -1},
      {-6, 96, 98, -1},
      {-1, 98, 98, 92},
      // Not move keys.
      {-2, 3, 6, -1},
      {-3, 3, 6, -1},
      {-8, 3, 6, -1},
      {1, 3, 6, -1},
  };
  for (const MoveCase& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "command " << c.command << " from " << c.selected << " last " << c.last);
    std::optional<int> target = MoveTarget(c.command, c.selected, c.last);
    // An empty result stands for no move and is read as -1, which is no valid index.
    EXPECT_EQ(target.value_or(-1), c.target);
  }
}

}  // namespace
}  // namespace vaq
