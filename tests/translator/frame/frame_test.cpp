/*
 * Checks that the text-mode frame draws the right characters and colours and turns keys into the
 * right command numbers. Drawing calls go through the console, and the tests then read the
 * resulting screen model cell by cell, with rows and columns counted from 1. Key tests queue keys
 * in the scripted backend first, let the frame read them, and then look at what is still pending
 * or was taken. Several tests first dirty the screen or the colours, so that a drawing step that
 * relies on a clean state fails.
 */
#include "translator/frame/frame.h"

#include <gtest/gtest.h>

#include "services/text/pc_keys.h"
#include "tests/support/scripted_backend.h"

namespace vaq {
namespace {

// An attribute byte is the foreground plus 16 times the background, so 0 on 7 gives 0 + 16 * 7 =
// 112.
constexpr std::uint8_t kNormal = 7;     // 7 on 0
constexpr std::uint8_t kReverse = 112;  // 0 on 7
constexpr std::uint8_t kBright = 15;    // 15 on 0

Text Chr(int code) { return Text(1, static_cast<char>(code)); }
Text Repeat(int code, int n) { return Text(static_cast<std::size_t>(n), static_cast<char>(code)); }

// The order of the members matters: C++ initialises them as declared, and each is built from ones
// above it.
struct FrameTest : ::testing::Test {
  VirtualClock clock;
  ScriptedBackend backend{clock};
  Console console{backend, clock};
  Frame frame{console};

  const ScreenModel& Screen() { return console.Screen(); }
  // Takes 1-based columns with both ends included: Cols(3, 36, 44) becomes substr(35, 9).
  Text Cols(int row, int first, int last) {
    return Screen().RowText(row).substr(first - 1, last - first + 1);
  }
  // Fills every cell with a character that differs from its neighbours.
  void Pattern() {
    // The attribute varies with the row as well (r % 16 on 1), so a row that moved or was
    // recoloured shows up even where the letters happen to agree.
    for (int r = 1; r <= 25; ++r) {
      console.SetColors(r % 16, 1);
      console.Locate(r, 1);
      Text line;
      // Rows 24 and 25 stop at column 79, because filling column 80 wraps the cursor and at the
      // bottom of the screen that could scroll the pattern.
      for (int c = 1; c <= (r >= 24 ? 79 : 80); ++c) line += static_cast<char>('a' + (r + c) % 26);
      console.PrintText(line);
    }
    console.SetColors(7, 0);
  }
};

TEST_F(FrameTest, DrawFrameLayout) {
  Pattern();
  // Odd colours are left set on purpose: DrawFrame must choose its own and finish with 7 on 0.
  console.SetColors(4, 7);
  frame.DrawFrame();
  const ScreenModel& s = Screen();
  EXPECT_EQ(s.RowText(1), " VAQ-DIF " + Repeat(' ', 71));
  EXPECT_TRUE(s.AttributesAre(1, 1, 9, kReverse));
  EXPECT_TRUE(s.AttributesAre(1, 10, 80, kNormal));
  EXPECT_EQ(s.RowText(2), Repeat(' ', 80));
  EXPECT_EQ(s.RowText(3), Repeat(' ', 80));
  EXPECT_TRUE(s.AttributesAre(3, 1, 80, kNormal));
  // The codes are the box-drawing characters of code page 437. The box ends at column 79, so 1 +
  // 77 + 1 characters are followed by one blank in column 80.
  EXPECT_EQ(s.RowText(4), Chr(213) + Repeat(205, 77) + Chr(184) + " ");
  EXPECT_TRUE(s.AttributesAre(4, 1, 79, kReverse));
  EXPECT_EQ(s.At(4, 80).attribute, kNormal);
  for (int r = 5; r <= 23; ++r) {
    EXPECT_EQ(s.RowText(r), Chr(179) + Repeat(' ', 77) + Chr(179) + " ") << r;
    EXPECT_EQ(s.At(r, 1).attribute, kReverse);
    EXPECT_EQ(s.At(r, 79).attribute, kReverse);
    EXPECT_TRUE(s.AttributesAre(r, 2, 78, kNormal));
    EXPECT_EQ(s.At(r, 80).attribute, kNormal);
  }
  EXPECT_EQ(s.RowText(24), Chr(212) + Repeat(205, 77) + Chr(190) + " ");
  EXPECT_TRUE(s.AttributesAre(24, 1, 79, kReverse));
  EXPECT_EQ(s.RowText(25), "OPTION(Esc):   Quit/bye" + Repeat(' ', 57));
  EXPECT_TRUE(s.AttributesAre(25, 1, 7, kNormal));
  EXPECT_TRUE(s.AttributesAre(25, 8, 10, kBright));
  EXPECT_TRUE(s.AttributesAre(25, 11, 80, kNormal));
  EXPECT_EQ(s.Attribute(), kNormal);
}

TEST_F(FrameTest, ShowPageRewritesTheWholeTitleField) {
  frame.DrawFrame();
  struct Step {
    const char* label;
    int block_start;
  };
  // The block always ends at column 79, so its start is 80 minus the label length plus 7: 80 - 12
  // = 68 for TITLE, 80 - 17 = 63 for DATA FILES. Going back to the shorter label proves that the
  // rest of the longer one is erased.
  const Step steps[] = {{"TITLE", 68}, {"DATA FILES", 63}, {"TITLE", 68}};
  for (const auto& step : steps) {
    frame.ShowPage(step.label, "MESSAGE");
    Text label = step.label;
    EXPECT_EQ(Cols(1, 52, 80), Repeat(' ', step.block_start - 52) + " " + label + " PAGE  ")
        << label;
    EXPECT_TRUE(Screen().AttributesAre(1, 52, step.block_start - 1, kNormal)) << label;
    EXPECT_TRUE(Screen().AttributesAre(1, step.block_start, 79, kReverse)) << label;
    EXPECT_EQ(Screen().At(1, 80).attribute, kNormal);
    EXPECT_EQ(Cols(1, 1, 9), " VAQ-DIF ");
    EXPECT_EQ(Screen().Attribute(), kNormal);
  }
  // " MESSAGE " (9 characters) is centred from column 36.
  EXPECT_EQ(Cols(3, 36, 44), " MESSAGE ");
  EXPECT_TRUE(Screen().AttributesAre(3, 36, 44, kReverse));
  EXPECT_TRUE(Screen().AttributesAre(3, 1, 35, kNormal));
}

TEST_F(FrameTest, ShowPageClearsTheWindowAndKeepsTheFrame) {
  frame.DrawFrame();
  console.Locate(10, 5);
  console.PrintText("old page text");
  // Text left in the window must vanish while the side borders, which share its rows, survive.
  frame.ShowPage("TITLE", "T");
  for (int r = 5; r <= 23; ++r) {
    EXPECT_EQ(Cols(r, 1, 79), Chr(179) + Repeat(' ', 77) + Chr(179)) << r;
    EXPECT_TRUE(Screen().AttributesAre(r, 2, 78, 0)) << r;  // black on black
    EXPECT_EQ(Screen().At(r, 79).attribute, kReverse);
  }
  EXPECT_EQ(Screen().RowText(4)[0], static_cast<char>(213));
  EXPECT_EQ(Screen().RowText(24)[78], static_cast<char>(190));
}

TEST_F(FrameTest, ShowMessageLineLeavesRowBlankForNothingToShow) {
  // None of these strings sorts after a single blank, not even "\x01word" with its visible
  // letters. The long message before each one proves that the row is really erased and not just
  // left alone.
  for (const char* message : {"", " ", "\x01word", "\x1f"}) {
    frame.ShowMessageLine("SOMETHING LONG ENOUGH TO SEE");
    frame.ShowMessageLine(message);
    EXPECT_EQ(Screen().RowText(3), Repeat(' ', 80)) << ::testing::PrintToString(message);
    EXPECT_TRUE(Screen().AttributesAre(3, 1, 80, kNormal));
  }
  frame.ShowMessageLine(" x");         // more than a single blank: shown
  EXPECT_EQ(Cols(3, 39, 42), "  x ");  // 4 characters: column 39
}

TEST_F(FrameTest, ShowMessageLineOfLongestMessageCoversTheRow) {
  // With a blank on each side, 78 characters make exactly 80, so the last one lands in column 80
  // and the cursor wraps to row 4.
  Text message(78, 'M');
  frame.ShowMessageLine(message);
  EXPECT_EQ(Screen().RowText(3), " " + message + " ");
  EXPECT_TRUE(Screen().AttributesAre(3, 1, 80, kReverse));
  EXPECT_EQ(Screen().RowText(4), Repeat(' ', 80));  // wrapped, nothing scrolled
  EXPECT_EQ(Screen().RowText(1), Repeat(' ', 80));
}

TEST_F(FrameTest, ShowCentredPlacesEvenAndOddTexts) {
  struct Case {
    int length;
    int column;
  };
  // The start column is (82 - length) / 2 rounded down: 57 gives 25 / 2 = 12, 42 gives 20, and
  // both 1 and 2 give 40. The empty text only has its colour reset checked.
  for (auto c : {Case{42, 20}, Case{57, 12}, Case{1, 40}, Case{2, 40}, Case{80, 1}, Case{0, 41}}) {
    // A new console for each case keeps the text of an earlier, longer case from spoiling the
    // checks for blanks beside this one.
    ScriptedBackend b(clock);
    Console con(b, clock);
    Frame f(con);
    con.SetColors(15, 0);
    f.ShowCentred(14, Text(static_cast<std::size_t>(c.length), 'z'));
    const ScreenModel& s = con.Screen();
    if (c.length > 0) {
      EXPECT_EQ(s.At(14, c.column).code, 'z') << c.length;
      EXPECT_EQ(s.At(14, c.column).attribute, kBright) << c.length;
      if (c.column > 1) {
        EXPECT_EQ(s.At(14, c.column - 1).code, ' ') << c.length;
      }
      int last = c.column + c.length - 1;
      if (last < 80) {
        EXPECT_EQ(s.At(14, last + 1).code, ' ') << c.length;
      }
    }
    EXPECT_EQ(s.Attribute(), kNormal);  // colours back to 7 on 0
  }
}

TEST_F(FrameTest, ClearWindowBlanksOnlyItsRectangle) {
  struct Case {
    int top, bottom, lines;
  };
  // The expected line count is bottom minus top, one less than the rows to blank: 10 to 12 gives
  // 2, yet three rows must be cleared. A single row gives 0 and must still be blanked.
  for (auto c :
       {Case{10, 12, 2}, Case{13, 17, 4}, Case{10, 17, 7}, Case{5, 23, 18}, Case{8, 8, 0}}) {
    Pattern();
    // This has to be a copy, since Screen() returns a reference to the live screen.
    ScreenModel before = Screen();
    frame.ClearWindow(c.top, c.bottom);
    EXPECT_EQ(frame.Rectangle().top, c.top);
    EXPECT_EQ(frame.Rectangle().bottom, c.bottom);
    EXPECT_EQ(frame.Rectangle().lines, c.lines);
    for (int r = 1; r <= 25; ++r) {
      for (int col = 1; col <= 80; ++col) {
        bool inside = r >= c.top && r <= c.bottom && col >= 2 && col <= 78;
        Cell expected = inside ? Cell{' ', 0} : before.At(r, col);
        ASSERT_EQ(Screen().At(r, col), expected)
            << c.top << "-" << c.bottom << " at " << r << "," << col;
      }
    }
  }
  // The fixed fields never change.
  EXPECT_EQ(frame.Rectangle().function, 6);
  EXPECT_EQ(frame.Rectangle().left, 2);
  EXPECT_EQ(frame.Rectangle().right, 78);
  EXPECT_EQ(frame.Rectangle().attribute, 0);
}

TEST_F(FrameTest, ScrollWindowIsOneScrollOfLowBytesAndKeepsItsArguments) {
  Pattern();
  ScreenModel before = Screen();
  // The extra 256 and 512 lie above the low byte, so the scroll must act on 6 and 0x1f while the
  // variables keep their full values.
  int function = 6 + 256, top = 10, left = 2, bottom = 12, right = 78, attribute = 0x1f + 512,
      lines = 1;
  ScrollWindow(console, function, top, left, bottom, right, attribute, lines);
  // Scrolling by one line moves row 11 to row 10. Column 2 is index 1 of the row text.
  EXPECT_EQ(Cols(10, 2, 78), before.RowText(11).substr(1, 77));
  EXPECT_EQ(Cols(11, 2, 78), before.RowText(12).substr(1, 77));
  EXPECT_EQ(Cols(12, 2, 78), Repeat(' ', 77));
  EXPECT_TRUE(Screen().AttributesAre(12, 2, 78, 0x1f));
  EXPECT_EQ(Screen().At(12, 1), before.At(12, 1));
  EXPECT_EQ(function, 6 + 256);
  EXPECT_EQ(top, 10);
  EXPECT_EQ(attribute, 0x1f + 512);
  EXPECT_EQ(lines, 1);
}

TEST_F(FrameTest, ExtendedKeyTableHasItsThirtyTwoCharacters) {
  const Text& t = frame.ExtendedKeyTable();
  ASSERT_EQ(t.size(), 32u);
  const int expected[32] = {0,   80, 0,   72, 0,   81, 0,   73, 0,   71, 0,   79, 0,   75, 0,   77,
                            255, 50, 255, 56, 255, 51, 255, 57, 255, 55, 255, 49, 255, 52, 255, 54};
  // Without the cast, 255 would read as -1 where char is signed.
  for (int i = 0; i < 32; ++i) EXPECT_EQ(static_cast<unsigned char>(t[i]), expected[i]) << i;
}

TEST_F(FrameTest, ReadKeyCommandMapsArrowsDigitsAndEsc) {
  // Navigation keys give 0 down to -7 and Esc gives -8, while Enter gives 1 as the first accepted
  // key. Since 0 is a real command, it can't be used to mean that no key was found.
  const std::pair<Text, KeyCommand> cases[] = {
      {pc::Down(), 0},  {"2", 0},  {pc::Up(), -1},    {"8", -1}, {pc::PgDn(), -2}, {"3", -2},
      {pc::PgUp(), -3}, {"9", -3}, {pc::Home(), -4},  {"7", -4}, {pc::End(), -5},  {"1", -5},
      {pc::Left(), -6}, {"4", -6}, {pc::Right(), -7}, {"6", -7}, {pc::Esc(), -8},  {pc::Enter(), 1},
  };
  for (const auto& [key, command] : cases) {
    backend.QueueKey(key);
    EXPECT_EQ(frame.ReadKeyCommand("\r"), command) << ::testing::PrintToString(key);
  }
  EXPECT_EQ(backend.Pending(), 0u);
}

TEST_F(FrameTest, ReadKeyCommandConsumesKeysWithoutACommand) {
  for (const Text& key : {Text("A"), pc::F(1), pc::Backspace(), pc::Tab(), Text("5"), pc::Ins(),
                          pc::Del(), Text("\xff"), pc::Extended(pc::AltScan('x'))}) {
    backend.QueueKey(key);
  }
  backend.QueueKey(pc::Enter());
  EXPECT_EQ(frame.ReadKeyCommand("\r"), 1);
  EXPECT_EQ(backend.Pending(), 0u);
  // Nine ignored keys and the final Enter make ten: each is taken once and none is put back.
  EXPECT_EQ(backend.KeysTaken().size(), 10u);
}

TEST_F(FrameTest, AcceptedKeysWinOverEveryOtherRule) {
  // An accepted key returns its position counted from 1, so "2" gives 1 here instead of 0, and Esc
  // gives 1 instead of -8. Keys outside the accepted string still follow the usual mapping.
  const std::tuple<const char*, Text, KeyCommand> cases[] = {
      {"\x1b\r", pc::Esc(), 1}, {"\x1b\r", pc::Enter(), 2}, {"2", "2", 1},
      {"YN", "N", 2},           {"YN", pc::Down(), 0},      {"YN", pc::Esc(), -8},
  };
  for (const auto& [accepted, key, command] : cases) {
    backend.QueueKey(key);
    EXPECT_EQ(frame.ReadKeyCommand(accepted), command) << accepted;
  }
}

TEST_F(FrameTest, ReadKeyCommandWaitsAndNeverHangsATest) {
  backend.QueueKey("A");
  // The ignored "A" sends the read back to waiting, and the exception ends that wait once the
  // script has no more keys.
  EXPECT_THROW(frame.ReadKeyCommand("\r"), ScriptExhausted);
  EXPECT_EQ(backend.KeysTaken(), std::vector<Text>{"A"});
}

TEST_F(FrameTest, FlushKeysDiscardsTypedAheadKeysOnly) {
  backend.QueueKey("a", Nanos(0));
  backend.QueueKey(pc::Down(), Nanos(0));
  backend.QueueKey("b", Nanos(0));
  backend.QueueKey(pc::Up());  // typed after the program waits
  frame.FlushKeys();
  // Flushing must stop at the first key that has not arrived yet, without waiting for it.
  EXPECT_EQ(backend.Pending(), 1u);
  EXPECT_EQ(frame.WaitForKey(), pc::Up());
}

TEST_F(FrameTest, WaitForKeyShowsTheScreenAndTakesOneKey) {
  frame.DrawFrame();
  backend.QueueKey(pc::PgDn(), std::chrono::seconds(3));
  EXPECT_EQ(frame.WaitForKey(), pc::PgDn());
  // The screen must be presented before the wait, or the user would be asked for a key while
  // looking at an old picture.
  ASSERT_TRUE(backend.LastPresented().has_value());
  EXPECT_EQ(backend.LastPresented()->RowText(1).substr(0, 9), " VAQ-DIF ");
}

}  // namespace
}  // namespace vaq
