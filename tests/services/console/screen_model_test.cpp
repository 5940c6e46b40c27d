/*
 * Checks the model of a text screen with 25 rows of 80 cells, each holding a character code and a
 * colour attribute, plus a cursor and a current attribute. Most tests fill a screen with a
 * pattern, copy it, run one operation and compare the two, so that cells changed by mistake show
 * up as well as those that should change. Rows and columns count from 1, except in
 * ScrollRectangle, whose corners count from 0. Rows 1 to 24 scroll as text is printed, while row
 * 25 stays where it is.
 */
#include "services/console/screen_model.h"

#include <gtest/gtest.h>

#include <string>

#include "services/errors/errors.h"

namespace vaq {
namespace {

// A screen whose every cell differs from its neighbours, so moved or blanked
// cells show. Row 24 and 25 stop at column 79 (column 80 there would scroll).
ScreenModel Patterned() {
  // Letters differ by one step along a row and by seven down a column. No row gets attribute 112
  // (black on white): background 7 occurs on rows 7, 15 and 23, where the foreground is 7 or 15.
  // Tests can therefore print with SetColors(0, 7) and recognise exactly the cells they wrote.
  ScreenModel s;
  for (int r = 1; r <= kRows; ++r) {
    s.SetColors(r % 16, r % 8);
    s.Locate(r, 1);
    Text line;
    int width = r >= 24 ? 79 : 80;
    for (int c = 1; c <= width; ++c) line += static_cast<char>('A' + (r * 7 + c) % 26);
    s.PrintText(line);
  }
  s.SetColors(7, 0);
  s.Locate(1, 1);
  return s;
}

// Every cell of `a` and `b` outside rows r0..r1, columns c0..c1 (1-based) is equal.
void ExpectSameOutside(const ScreenModel& a, const ScreenModel& b, int r0, int c0, int r1, int c1) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      if (r >= r0 && r <= r1 && c >= c0 && c <= c1) continue;
      ASSERT_EQ(a.At(r, c), b.At(r, c)) << "row " << r << " column " << c;
    }
  }
}

Text Repeat(char ch, int n) { return Text(static_cast<std::size_t>(n), ch); }

TEST(ScreenModel, StartsBlankWhiteOnBlackAtHome) {
  ScreenModel s;
  for (int r = 1; r <= kRows; ++r) EXPECT_EQ(s.RowText(r), Repeat(' ', 80));
  EXPECT_TRUE(s.AttributesAre(1, 1, 80, 7));
  EXPECT_TRUE(s.AttributesAre(25, 1, 80, 7));
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.Attribute(), 7);
  // Reading a cell outside the screen is a plain out_of_range, unlike Locate and SetColors, which
  // raise a NumberedError.
  EXPECT_THROW(s.At(26, 1), std::out_of_range);
  EXPECT_THROW(s.At(1, 0), std::out_of_range);
}

TEST(ScreenModel, RowTwentyFiveTakes79CharactersWithoutScrolling) {
  ScreenModel s = Patterned();
  ScreenModel before = s;
  s.Locate(25, 1);
  s.PrintText(Repeat('x', 79));
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorColumn(), 80);
  EXPECT_EQ(s.RowText(25), Repeat('x', 79) + static_cast<char>(before.At(25, 80).code));
  ExpectSameOutside(s, before, 25, 1, 25, 79);
}

TEST(ScreenModel, EightyCharactersOnRowTwentyFiveScrollRowsOneToTwentyFour) {
  ScreenModel s = Patterned();
  ScreenModel before = s;
  s.SetColors(2, 0);
  s.Locate(25, 1);
  // The 80th character fills row 25 and forces a new line, but the scroll moves only rows 1 to 24.
  // Row 25 keeps its text and the cursor goes to the freed row 24.
  s.PrintText(Repeat('y', 80));
  EXPECT_EQ(s.CursorRow(), 24);
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.RowText(25), Repeat('y', 80));
  for (int r = 1; r <= 23; ++r) EXPECT_EQ(s.RowText(r), before.RowText(r + 1)) << r;
  EXPECT_EQ(s.RowText(24), Repeat(' ', 80));
  EXPECT_TRUE(s.AttributesAre(24, 1, 80, 2));  // freed row takes the current attribute
}

TEST(ScreenModel, WritingColumnEightyOfRowTwentyFourScrolls) {
  ScreenModel s = Patterned();
  ScreenModel before = s;
  s.Locate(24, 80);
  // The scroll follows at once, not with the next character, so the letter is already on row 23
  // when it is looked for.
  s.PrintText("z");
  EXPECT_EQ(s.CursorRow(), 24);
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_EQ(s.At(23, 80).code, 'z');
  EXPECT_EQ(s.RowText(1), before.RowText(2));
  EXPECT_EQ(s.RowText(25), before.RowText(25));
}

TEST(ScreenModel, FitCheckStartsANewLineForATextThatDoesNotFit) {
  struct Case {
    int column;
    int length;
    int row_after;
    int column_after;
    int first_row;  // the row the text starts on
  };
  // A text longer than the rest of the row starts on the next row, unless the cursor is in column
  // 1. From column 75 six cells are left, so 10 characters go to row 11 and the cursor ends in
  // column 11. From column 2 there are 79, so 80 characters move down, fill row 11 and leave the
  // cursor on row 12.
  const Case cases[] = {
      {75, 10, 11, 11, 11},                      // 10 characters, only 6 columns left
      {75, 6, 11, 1, 10},                        // exactly fits: fills column 80, then wraps
      {75, 5, 10, 80, 10},  {1, 80, 11, 1, 10},  // a whole row from column 1 wraps once
      {1, 85, 11, 6, 10},                        // longer than a row: wraps after column 80
      {2, 79, 11, 1, 10},   {2, 80, 12, 1, 11},
  };
  for (const auto& c : cases) {
    ScreenModel s;
    s.Locate(10, c.column);
    s.PrintText(Repeat('q', c.length));
    EXPECT_EQ(s.CursorRow(), c.row_after) << c.column << "/" << c.length;
    EXPECT_EQ(s.CursorColumn(), c.column_after) << c.column << "/" << c.length;
    int start = c.first_row == 10 ? c.column : 1;
    EXPECT_EQ(s.At(c.first_row, start).code, 'q') << c.column << "/" << c.length;
    // The text moves as a whole: no part of it may stay behind on the row where the cursor was.
    if (c.first_row != 10) {
      EXPECT_EQ(s.RowText(10), Repeat(' ', 80));
    }
  }
}

TEST(ScreenModel, TextOf256CharactersStartsOnAFreshLine) {
  ScreenModel s;
  // 256 characters are three rows of 80 and 16 more, so the cursor ends on row 4, column 17. The
  // second text cannot fit there and starts on row 5, leaving the rest of row 4 blank.
  s.PrintText(Repeat('a', 256));  // at column 1: no extra line
  EXPECT_EQ(s.RowText(1), Repeat('a', 80));
  EXPECT_EQ(s.CursorRow(), 4);
  EXPECT_EQ(s.CursorColumn(), 17);
  s.PrintText(Repeat('b', 256));
  EXPECT_EQ(s.At(4, 16).code, 'a');
  EXPECT_EQ(s.At(4, 17).code, ' ');
  EXPECT_EQ(s.RowText(5), Repeat('b', 80));
}

TEST(ScreenModel, EmptyTextDoesNothingAnywhere) {
  // The positions include both corners where one printed character would scroll, and the version
  // must stay the same too, so an empty text does not count as a change.
  for (auto [row, column] : {std::pair{1, 1}, {24, 80}, {25, 80}, {12, 75}}) {
    ScreenModel s = Patterned();
    ScreenModel before = s;
    s.Locate(row, column);
    EXPECT_FALSE(s.PrintText(""));
    EXPECT_EQ(s.CursorRow(), row);
    EXPECT_EQ(s.CursorColumn(), column);
    EXPECT_EQ(s.Version(), before.Version());
    ExpectSameOutside(s, before, 0, 0, 0, 0);
  }
}

TEST(ScreenModel, PrintLineOfEmptyTextStartsOneNewLine) {
  ScreenModel s;
  s.Locate(5, 30);
  s.PrintLine("");
  EXPECT_EQ(s.CursorRow(), 6);
  EXPECT_EQ(s.CursorColumn(), 1);
  s.Locate(25, 10);
  s.PrintLine("ab");
  EXPECT_EQ(s.CursorRow(), 24);
  EXPECT_EQ(s.At(25, 10).code, 'a');  // row 25 keeps its text
}

TEST(ScreenModel, LocateWithRowOmittedKeepsTheRow) {
  ScreenModel s;
  s.Locate(7, 3);
  s.PrintText("hello");
  s.LocateColumn(40);
  EXPECT_EQ(s.CursorRow(), 7);
  EXPECT_EQ(s.CursorColumn(), 40);
  s.PrintText("X");
  EXPECT_EQ(s.At(7, 40).code, 'X');
  EXPECT_THROW(s.LocateColumn(81), NumberedError);
  EXPECT_EQ(s.CursorColumn(), 41);
}

TEST(ScreenModel, LocateRangeCheck) {
  // Each limit is passed on its own. With {1, 81} the row is valid, so a Locate that stored the
  // row before checking the column would leave the cursor on row 1 instead of 3.
  const std::pair<int, int> bad[] = {{26, 1}, {1, 81}, {0, 1}, {1, 0}, {-1, -1}, {32767, 1}};
  for (auto [row, column] : bad) {
    ScreenModel s;
    s.Locate(3, 4);
    try {
      s.Locate(row, column);
      ADD_FAILURE() << "no error for " << row << "," << column;
    } catch (const NumberedError& e) {
      EXPECT_EQ(e.Number(), 5);
    }
    EXPECT_EQ(s.CursorRow(), 3);  // the call has no effect
    EXPECT_EQ(s.CursorColumn(), 4);
  }
  ScreenModel s;
  s.Locate(25, 80);
  EXPECT_EQ(s.CursorRow(), 25);
  EXPECT_EQ(s.CursorColumn(), 80);
}

TEST(ScreenModel, RangeErrorCarriesTheCallersLine) {
  ScreenModel s;
  // Points at the SetColors call two lines further down. Nothing may be inserted between here and
  // that call, not even a comment, or the expected number is wrong.
  int line = __LINE__ + 2;
  try {
    s.SetColors(32, 0);
    FAIL();
  } catch (const NumberedError& e) {
    EXPECT_EQ(e.Line(), line);
  }
}

TEST(ScreenModel, SetColorsAttributeFormulaAndRange) {
  struct Case {
    int foreground, background, attribute;
  };
  // The attribute is the low four bits of the foreground, plus 16 times the low three bits of the
  // background, plus 128 when the foreground is 16 or more. So {31, 0} gives 15 + 128 = 143, and
  // {7, 15} gives 7 + 112 = 119, the same as background 7.
  const Case good[] = {{31, 0, 143}, {0, 7, 112}, {7, 0, 7},    {15, 0, 15},
                       {16, 0, 128}, {2, 0, 2},   {7, 15, 119}, {31, 15, 255}};
  for (const auto& c : good) {
    ScreenModel s;
    s.SetColors(c.foreground, c.background);
    EXPECT_EQ(s.Attribute(), c.attribute) << c.foreground << " on " << c.background;
    EXPECT_EQ(s.Foreground(), c.foreground);
  }
  const std::pair<int, int> bad[] = {{32, 0}, {-1, 0}, {0, 16}, {0, -1}};
  for (auto [fg, bg] : bad) {
    ScreenModel s;
    // Sets 112 beforehand, so a refused call that had already changed one of the two colours would
    // show.
    s.SetColors(0, 7);
    try {
      s.SetColors(fg, bg);
      ADD_FAILURE() << fg << " on " << bg;
    } catch (const NumberedError& e) {
      EXPECT_EQ(e.Number(), 5);
    }
    EXPECT_EQ(s.Attribute(), 112);
  }
}

TEST(ScreenModel, SetColorsLeavesCellsOnScreenAlone) {
  ScreenModel s;
  s.SetColors(0, 7);
  s.PrintText("AB");
  s.SetColors(15, 0);
  s.PrintText("C");
  EXPECT_EQ(s.At(1, 1).attribute, 112);
  EXPECT_EQ(s.At(1, 2).attribute, 112);
  EXPECT_EQ(s.At(1, 3).attribute, 15);
}

TEST(ScreenModel, ClearScreenUsesTheCurrentAttributeAndHomes) {
  ScreenModel s = Patterned();
  s.SetColors(7, 1);
  s.Locate(20, 20);
  s.ClearScreen();
  for (int r = 1; r <= kRows; ++r) {
    EXPECT_EQ(s.RowText(r), Repeat(' ', 80));
    EXPECT_TRUE(s.AttributesAre(r, 1, 80, 0x17));
  }
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorColumn(), 1);
}

TEST(ScreenModel, ControlCodes) {
  struct Case {
    const char* name;
    int column;
    Text text;
    int row_after;
    int column_after;
  };
  // Tab stops lie at columns 1, 9, 17 and so on up to 73; from 73 or later the next stop is column
  // 1 of the following row. CR and LF each start a new line by themselves. The cursor codes stop
  // at column 1 going left but wrap past column 80 going right.
  const Case cases[] = {
      {"CR", 10, "a\rb", 6, 2},        {"LF", 10, "a\nb", 6, 2},
      {"tab from 1", 1, "\t", 5, 9},   {"tab from 8", 8, "\t", 5, 9},
      {"tab from 9", 9, "\t", 5, 17},  {"tab from 80", 80, "\t", 6, 1},
      {"tab from 73", 73, "\t", 6, 1}, {"bell", 10, "\a", 5, 10},
      {"right", 10, "\x1c", 5, 11},    {"left", 10, "\x1d", 5, 9},
      {"left at 1", 1, "\x1d", 5, 1},  {"right at 80", 80, "\x1c", 6, 1},
  };
  for (const auto& c : cases) {
    ScreenModel s;
    s.Locate(5, c.column);
    s.PrintText(c.text);
    EXPECT_EQ(s.CursorRow(), c.row_after) << c.name;
    EXPECT_EQ(s.CursorColumn(), c.column_after) << c.name;
  }
}

TEST(ScreenModel, TabWritesBlanksInTheCurrentAttribute) {
  ScreenModel s = Patterned();
  s.SetColors(0, 7);
  s.Locate(5, 3);
  // From column 3 the tab fills columns 3 to 8 with six blanks, overwriting the pattern, and the
  // letter goes to column 9.
  s.PrintText("\tx");
  EXPECT_EQ(s.RowText(5).substr(2, 7), "      x");
  EXPECT_TRUE(s.AttributesAre(5, 3, 9, 112));
}

TEST(ScreenModel, BellBeepsAndWritesNothing) {
  ScreenModel s;
  EXPECT_TRUE(s.PrintText("a\ab"));
  EXPECT_EQ(s.RowText(1).substr(0, 3), "ab ");
  EXPECT_FALSE(s.PrintText("no bell"));
}

TEST(ScreenModel, FormFeedClearsAndOtherControlCodesAreCharacters) {
  ScreenModel s = Patterned();
  s.Locate(10, 10);
  s.PrintText("\f");
  EXPECT_EQ(s.RowText(1), Repeat(' ', 80));
  EXPECT_EQ(s.CursorRow(), 1);
  // Built from a list of characters because a string literal would end at the zero byte. All five
  // take a cell; backspace does not move back.
  s.PrintText(Text{'\b', '\0', '\x1b', '\x7f', '\xff'});
  EXPECT_EQ(s.RowText(1).substr(0, 6), (Text{'\b', '\0', '\x1b', '\x7f', '\xff', ' '}));
  EXPECT_EQ(s.CursorColumn(), 6);
}

TEST(ScreenModel, NewLineScrollsOnlyRowsOneToTwentyFour) {
  ScreenModel s = Patterned();
  ScreenModel before = s;
  s.Locate(23, 5);
  s.PrintLine("");  // row 23 -> 24: no scroll
  EXPECT_EQ(s.CursorRow(), 24);
  ExpectSameOutside(s, before, 0, 0, 0, 0);
  s.PrintLine("");  // on row 24: scroll
  EXPECT_EQ(s.CursorRow(), 24);
  EXPECT_EQ(s.RowText(1), before.RowText(2));
  EXPECT_EQ(s.RowText(23), before.RowText(24));
  EXPECT_EQ(s.RowText(24), Repeat(' ', 80));
  EXPECT_EQ(s.RowText(25), before.RowText(25));
}

TEST(ScreenModel, TabTo) {
  struct Case {
    int column;  // cursor column before
    int n;
    int row_after;
    int column_after;
    int blanks;  // blanks written
  };
  // Targets below 1 count as 1, and those above 80 wrap by the row width: 81 becomes 1 and 111
  // becomes 31. A target left of the cursor is reached on the next row, so from column 40 a tab to
  // 31 writes 30 blanks at the start of row 6.
  const Case cases[] = {
      {1, 31, 5, 31, 30},  {40, 31, 6, 31, 30}, {31, 31, 5, 31, 0},
      {1, 0, 5, 1, 0},     {1, -5, 5, 1, 0},    {1, 81, 5, 1, 0},
      {1, 111, 5, 31, 30}, {1, 80, 5, 80, 79},  {2, 1, 6, 1, 0},
  };
  for (const auto& c : cases) {
    ScreenModel s = Patterned();
    s.SetColors(0, 7);
    s.Locate(5, c.column);
    s.TabTo(c.n);
    EXPECT_EQ(s.CursorRow(), c.row_after) << c.column << " tab " << c.n;
    EXPECT_EQ(s.CursorColumn(), c.column_after) << c.column << " tab " << c.n;
    int first = c.row_after == 5 ? c.column : 1;
    for (int i = 0; i < c.blanks; ++i) {
      ASSERT_EQ(s.At(c.row_after, first + i), (Cell{' ', 112})) << c.column << " tab " << c.n;
    }
    // The cell at the cursor is not written.
    EXPECT_NE(s.At(c.row_after, c.column_after).attribute, 112) << c.column << " tab " << c.n;
  }
}

// Rectangle rows 10..12, columns 2..78 (1-based) as the frame uses it.
TEST(ScreenModel, ScrollRectangleUpMovesContentAndFillsBottom) {
  ScreenModel s = Patterned();
  ScreenModel before = s;
  // Function 6 scrolls up and 7 down. Then come top, left, bottom and right counted from 0, the
  // number of lines, and the attribute for freed cells: 9, 1, 11, 77 are rows 10 to 12 and columns
  // 2 to 78.
  s.ScrollRectangle(6, 9, 1, 11, 77, 1, 0x1f);
  ExpectSameOutside(s, before, 10, 2, 12, 78);
  for (int c = 2; c <= 78; ++c) {
    EXPECT_EQ(s.At(10, c), before.At(11, c));
    EXPECT_EQ(s.At(11, c), before.At(12, c));
    EXPECT_EQ(s.At(12, c), (Cell{' ', 0x1f}));
  }
}

TEST(ScreenModel, ScrollRectangleDownMovesContentAndFillsTop) {
  ScreenModel s = Patterned();
  ScreenModel before = s;
  s.ScrollRectangle(7, 9, 1, 11, 77, 2, 0);
  ExpectSameOutside(s, before, 10, 2, 12, 78);
  for (int c = 2; c <= 78; ++c) {
    EXPECT_EQ(s.At(10, c), (Cell{' ', 0}));
    EXPECT_EQ(s.At(11, c), (Cell{' ', 0}));
    EXPECT_EQ(s.At(12, c), before.At(10, c));
  }
}

TEST(ScreenModel, ScrollRectangleBlanksForZeroOrTooManyLines) {
  // The rectangle is three rows high, so from 3 lines on nothing of the old content is left; 0
  // also means blank it all.
  for (int lines : {0, 3, 4, 200}) {
    ScreenModel s = Patterned();
    ScreenModel before = s;
    s.ScrollRectangle(6, 9, 1, 11, 77, lines, 0);
    ExpectSameOutside(s, before, 10, 2, 12, 78);
    for (int r = 10; r <= 12; ++r) {
      EXPECT_EQ(s.RowText(r).substr(1, 77), Repeat(' ', 77)) << lines;
      EXPECT_TRUE(s.AttributesAre(r, 2, 78, 0)) << lines;
    }
  }
}

TEST(ScreenModel, ScrollRectangleLeavesCursorAndIgnoresOtherFunctions) {
  ScreenModel s = Patterned();
  ScreenModel before = s;
  s.Locate(12, 40);
  // The corners cover the whole screen, so if the unknown function 5 did anything, it would show
  // in every row.
  s.ScrollRectangle(5, 0, 0, 24, 79, 0, 0);
  ExpectSameOutside(s, before, 0, 0, 0, 0);
  // Rows 20 to 40 and columns 70 to 200 are cut down to rows 21 to 25 and columns 71 to 80. Unlike
  // printing, this call does reach row 25.
  s.ScrollRectangle(6, 20, 70, 40, 200, 0, 0);  // clipped to the screen
  ExpectSameOutside(s, before, 21, 71, 25, 80);
  EXPECT_EQ(s.At(25, 80), (Cell{' ', 0}));
  s.ScrollRectangle(6, 5, 5, 4, 4, 0, 0);  // empty rectangle
  ExpectSameOutside(s, before, 21, 71, 25, 80);
  EXPECT_EQ(s.CursorRow(), 12);
  EXPECT_EQ(s.CursorColumn(), 40);
}

TEST(ScreenModel, VersionChangesWithCells) {
  ScreenModel s;
  auto v = s.Version();
  // Moving the cursor and choosing colours leave all cells alone, so neither may change the
  // version.
  s.Locate(2, 2);
  s.SetColors(1, 1);
  EXPECT_EQ(s.Version(), v);
  s.PrintText("a");
  EXPECT_NE(s.Version(), v);
}

}  // namespace
}  // namespace vaq
