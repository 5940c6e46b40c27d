#include "services/terminal/screen_dump.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>

#include "services/terminal/ascii_glyphs.h"
#include "services/text/cp437.h"

namespace vaq {
namespace {

// Readable stand-ins for the terminal's sequences.
TerminalStrings Fake() {
  TerminalStrings s;
  s.reset = "<0>";
  s.bold = "<B>";
  s.blink = "<K>";
  s.reverse = "<R>";
  for (int c = 0; c < 16; ++c) s.foreground[c] = "<f" + std::to_string(c) + ">";
  for (int c = 0; c < 8; ++c) s.background[c] = "<b" + std::to_string(c) + ">";
  return s;
}

CellGrid Blank() {
  CellGrid cells;
  for (auto& row : cells) row.fill(Cell{});
  return cells;
}

void Put(CellGrid& cells, int row, int column, std::string_view text, std::uint8_t attribute) {
  for (char ch : text) {
    cells[row - 1][column - 1] = Cell{static_cast<std::uint8_t>(ch), attribute};
    ++column;
  }
}

// A colour dump's blank cells: white on black, as the screen shows them.
const std::string kWhiteOnBlack = "<0><f7><b0>";
std::string Blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
const std::string kBlankRow = kWhiteOnBlack + Blanks(80) + "<0>\r\n";

TEST(DumpScreen, BlankScreenGivesWholeBlankRowsAboveTheCursor) {
  EXPECT_EQ(DumpScreen(Blank(), 1, 80, ColorMode::kSixteen, true, Fake()), "");
  EXPECT_EQ(DumpScreen(Blank(), 4, 80, ColorMode::kSixteen, true, Fake()),
            kBlankRow + kBlankRow + kBlankRow);
  EXPECT_EQ(DumpScreen(Blank(), 3, 80, ColorMode::kEight, true, Fake()), kBlankRow + kBlankRow);
  // Without colours the terminal's own colours show anyway: nothing to paint.
  EXPECT_EQ(DumpScreen(Blank(), 4, 80, ColorMode::kMonochrome, true, Fake()), "\r\n\r\n\r\n");
}

// Every row is written whole, blanks in their colours, so no blank is left
// in the terminal's own background (black on white in xterm).
TEST(DumpScreen, WholeRowsStyledOnlyOnChange) {
  CellGrid cells = Blank();
  Put(cells, 1, 1, "AB", 0x07);
  Put(cells, 1, 3, "C", 0x70);
  Put(cells, 3, 2, "\xD5\xCD", 0x70);
  Put(cells, 3, 10, "  ", 0x00);  // black on black looks like white on black
  EXPECT_EQ(DumpScreen(cells, 2, 80, ColorMode::kSixteen, true, Fake()),
            kWhiteOnBlack + "AB<0><f0><b7>C" + kWhiteOnBlack + Blanks(77) + "<0>\r\n" + kBlankRow +
                kWhiteOnBlack + " <0><f0><b7>\u2552\u2550" + kWhiteOnBlack + Blanks(77) +
                "<0>\r\n");
}

TEST(DumpScreen, KeepsContentBelowTheCursorAndHighlightedBlanks) {
  CellGrid cells = Blank();
  Put(cells, 25, 1, "OK", 0x07);
  Put(cells, 2, 1, "   ", 0x70);  // a reverse-video bar of blanks
  const std::string dump = DumpScreen(cells, 3, 80, ColorMode::kSixteen, true, Fake());
  EXPECT_TRUE(
      dump.starts_with(kBlankRow + "<0><f0><b7>   " + kWhiteOnBlack + Blanks(77) + "<0>\r\n"))
      << dump;
  EXPECT_TRUE(dump.ends_with(kWhiteOnBlack + "OK" + Blanks(78) + "<0>\r\n")) << dump;
  int lines = 0;
  for (std::size_t i = dump.find("\r\n"); i != std::string::npos; i = dump.find("\r\n", i + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 25);
}

TEST(DumpScreen, NarrowTerminalGetsItsWidth) {
  CellGrid cells = Blank();
  Put(cells, 1, 1, "AB", 0x70);
  EXPECT_EQ(DumpScreen(cells, 2, 60, ColorMode::kSixteen, true, Fake()),
            "<0><f0><b7>AB" + kWhiteOnBlack + Blanks(58) + "<0>\r\n");
  // A wider terminal still gets the 80 columns of the screen.
  EXPECT_EQ(DumpScreen(Blank(), 2, 132, ColorMode::kSixteen, true, Fake()), kBlankRow);
}

TEST(DumpScreen, MonochromeAsciiAndNarrowTerminal) {
  CellGrid cells = Blank();
  Put(cells, 1, 1, "\xC9\xCD\xBB", 0x70);
  Put(cells, 1, 70, "END", 0x8F);
  EXPECT_EQ(DumpScreen(cells, 1, 80, ColorMode::kMonochrome, false, Fake()),
            "<0><R>+=+<0>" + std::string(66, ' ') + "<0><B><K>END<0>\r\n");
  // A 60-column terminal gets the first 60 columns only.
  EXPECT_EQ(DumpScreen(cells, 1, 60, ColorMode::kMonochrome, false, Fake()), "<0><R>+=+<0>\r\n");
}

TEST(DumpScreen, HiddenTextAndBrightInBold) {
  CellGrid cells = Blank();
  Put(cells, 1, 1, "secret", 0x00);  // black on black: nothing to see
  Put(cells, 2, 1, "X", 0x0C);       // light red
  Put(cells, 2, 2, "Y", 0x0F);       // bright white
  EXPECT_EQ(DumpScreen(cells, 1, 80, ColorMode::kEight, true, Fake()),
            kBlankRow + "<0><B><f1><b0>X<0><B><f7><b0>Y" + kWhiteOnBlack + Blanks(78) + "<0>\r\n");
  // With sixteen colours: the bright colour, and bold as well.
  EXPECT_EQ(DumpScreen(cells, 1, 80, ColorMode::kSixteen, true, Fake()),
            kBlankRow + "<0><B><f9><b0>X<0><B><f15><b0>Y" + kWhiteOnBlack + Blanks(78) + "<0>\r\n");
}

TEST(AsciiGlyphs, PrintableAndFaithful) {
  for (int code = 0; code < 256; ++code) {
    const char c = Cp437ToAscii(static_cast<std::uint8_t>(code));
    EXPECT_GE(c, 32) << code;
    EXPECT_LE(c, 126) << code;
    if (code >= 32 && code < 127) {
      EXPECT_EQ(c, code);
    }
  }
  EXPECT_EQ(Cp437ToAscii(0xB3), '|');  // single vertical
  EXPECT_EQ(Cp437ToAscii(0xCD), '=');  // double horizontal
  EXPECT_EQ(Cp437ToAscii(0xC4), '-');  // single horizontal
  EXPECT_EQ(Cp437ToAscii(0xD5), '+');  // corner
  EXPECT_EQ(Cp437ToAscii(0x82), 'e');  // e acute
  EXPECT_EQ(Cp437ToAscii(0x18), '^');  // up arrow
  EXPECT_EQ(Cp437ToAscii(0xDB), '#');  // full block
}

TEST(Utf8, EncodesEveryLength) {
  std::string out;
  AppendUtf8(out, U'A');
  AppendUtf8(out, U'\u00E9');
  AppendUtf8(out, U'\u2552');
  AppendUtf8(out, U'\U0001F600');
  EXPECT_EQ(out, "A\xC3\xA9\xE2\x95\x92\xF0\x9F\x98\x80");
}

// Every glyph takes exactly one column, so the 80 x 25 layout holds.
TEST(Glyphs, EachOneColumnWideAndDistinct) {
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr) << "C.UTF-8 locale missing";
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t glyph = GlyphFor(static_cast<std::uint8_t>(code), CellStyle{}, true);
    EXPECT_EQ(wcwidth(static_cast<wchar_t>(glyph)), 1) << code;
    if (code != 0) {  // 0 and 32 are both blank
      EXPECT_TRUE(seen.insert(glyph).second) << code;
    }
  }
  CellStyle hidden;
  hidden.hidden = true;
  EXPECT_EQ(GlyphFor('A', hidden, true), U' ');
}

}  // namespace
}  // namespace vaq
