// Whole journeys through vaqdif on the in-memory console: scripted keys,
// virtual time, recorded tunes, real files in a scratch directory.
#include "translator/app/translator_program.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "services/clock/clock.h"
#include "services/text/pc_keys.h"
#include "services/tunes/tune_notation.h"
#include "services/tunes/tune_player.h"
#include "tests/support/recording_sink.h"
#include "tests/support/scripted_backend.h"
#include "tests/support/temp_dir.h"
#include "tests/translator/engine/engine_support.h"
#include "tests/translator/engine/samples.h"
#include "translator/chooser/chooser.h"

namespace vaq {
namespace {

namespace fs = std::filesystem;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr std::uint8_t kNormal = 0x07;   // 7 on 0
constexpr std::uint8_t kReverse = 0x70;  // 0 on 7
constexpr std::uint8_t kBright = 0x0F;   // 15 on 0

const char* const kClick = "MBO3G32";

// The entries a run of tunes gives, played one after the other from the
// settings a program starts with.
std::vector<ToneEntry> EntriesOf(const std::vector<std::string>& tunes) {
  TuneSettings settings;
  std::vector<ToneEntry> entries;
  for (const std::string& tune : tunes) {
    for (const TuneStep& step : ParseTune(tune, settings).steps) entries.push_back(step.entry);
  }
  return entries;
}

std::string Centred(const std::string& text) {
  std::string row((80 - text.size()) / 2, ' ');
  row += text;
  row.resize(80, ' ');
  return row;
}

// The scripted backend, with a look at every screen the program shows.
class ObservedBackend : public ScriptedBackend {
 public:
  using ScriptedBackend::ScriptedBackend;
  std::function<void(const ScreenModel&)> on_present;
  void Present(const ScreenModel& screen) override {
    ScriptedBackend::Present(screen);
    if (on_present) on_present(screen);
  }
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override { unsetenv("VAQ_DRIVE"); }
  void TearDown() override { unsetenv("VAQ_DRIVE"); }

  void AddFile(const std::string& name, const std::string& bytes = "x") {
    testing::WriteFile(dir_ / name, bytes);
  }
  std::string ReadFile(const std::string& name) { return testing::ReadFile(dir_ / name); }

  void Key(const Text& key) { backend_.QueueKey(key); }
  void Keys(std::initializer_list<Text> keys) {
    for (const Text& key : keys) backend_.QueueKey(key);
  }
  void Step(std::function<void()> step) { backend_.QueueStep(std::move(step)); }
  // Runs the program until it ends; expects every scripted key to be used.
  int Run() {
    files_ = std::make_unique<DiskFile>(dir_.Path(), 'C');
    program_ = std::make_unique<TranslatorProgram>(console_, *files_, player_);
    int status = program_->Run();
    EXPECT_EQ(backend_.Pending(), 0u) << "keys left over";
    EXPECT_EQ(backend_.EndCount(), 1);
    return status;
  }

  const ScreenModel& Screen() const { return console_.Screen(); }
  std::string RowText(int row) const { return Screen().RowText(row); }
  std::string TextAt(int row, int column, int width) const {
    return RowText(row).substr(static_cast<std::size_t>(column - 1),
                               static_cast<std::size_t>(width));
  }
  std::uint8_t AttributeAt(int row, int column) const { return Screen().At(row, column).attribute; }
  // True when every cell of the run has this attribute.
  bool AttributesAre(int row, int column, int width, std::uint8_t attribute) const {
    for (int c = column; c < column + width; ++c) {
      if (AttributeAt(row, c) != attribute) return false;
    }
    return true;
  }
  int Selected() const { return program_->State().SelectedIndex; }
  // The indexes of the cells drawn in reverse video.
  std::vector<int> HighlightedCells() const {
    std::vector<int> cells;
    for (int i = 0; i <= program_->State().LastIndex; ++i) {
      int row = i / 6 + 6;
      int column = ((i % 6) * 74) / 6 + 5;
      if (AttributesAre(row, column, 10, kReverse)) cells.push_back(i);
    }
    return cells;
  }
  void ExpectHighlight(int index) {
    EXPECT_EQ(Selected(), index);
    EXPECT_EQ(HighlightedCells(), std::vector<int>{index});
  }
  // Esc and Enter in the confirmation: the quit exit.
  void QuitKeys() { Keys({pc::Esc(), pc::Enter()}); }
  std::vector<ToneEntry> Played() const { return sink_.Entries(); }

  testing::TempDir dir_{"vaq-program"};
  VirtualClock clock_{WallTime{10, 0, 0, 0}};
  ObservedBackend backend_{clock_};
  Console console_{backend_, clock_};
  RecordingSink sink_;
  TunePlayer player_{clock_, sink_};
  std::unique_ptr<DiskFile> files_;
  std::unique_ptr<TranslatorProgram> program_;
};

// --- No data files ---------------------------------------------------------

TEST_F(ProgramTest, NoDataFilesPrintsTheMessageOnThePlainScreenAndEnds) {
  for (const char* name : {"README.TXT", "X.DFX", "Y.D", "Z.DAT", "W.DIF"}) AddFile(name);
  fs::create_directory(dir_ / "SUB.DF");
  setenv("VAQ_DRIVE", "B", 1);
  MonoTime start = clock_.Now();
  EXPECT_EQ(Run(), 0);
  Nanos waited = clock_.Now() - start;
  EXPECT_EQ(RowText(1), std::string(80, ' '));
  EXPECT_EQ(RowText(2), Centred("").replace(0, 29, "NO DATA FILES ON DISK DRIVE B"));
  EXPECT_TRUE(AttributesAre(2, 1, 80, kNormal));
  for (int row = 3; row <= 25; ++row) EXPECT_EQ(RowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(Played(), EntriesOf({"MBO3G16O0G16O3G16O0G16"}));
  EXPECT_GE(waited, std::chrono::seconds(1));
  EXPECT_LE(waited, std::chrono::milliseconds(2100));
  EXPECT_TRUE(backend_.KeysTaken().empty());
}

TEST_F(ProgramTest, EmptyDirectoryTakesTheSameExit) {
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(TextAt(2, 1, 29), "NO DATA FILES ON DISK DRIVE C");
}

// --- Explanation page --------------------------------------------------------

TEST_F(ProgramTest, ExplanationPageShowsItsTextsInTheirColours) {
  AddFile("A.DF");
  setenv("VAQ_DRIVE", "D", 1);
  Step([&] {
    EXPECT_EQ(TextAt(1, 1, 9), " VAQ-DIF ");
    EXPECT_EQ(TextAt(1, 52, 28), std::string(16, ' ') + " TITLE PAGE ");
    EXPECT_TRUE(AttributesAre(1, 68, 12, kReverse));
    EXPECT_EQ(RowText(3).substr(0, 79),
              Centred(" VAQ TO DIF DATA TRANSLATOR - VERSION 1.0 ").substr(0, 79));
    EXPECT_TRUE(AttributesAre(3, 20, 42, kReverse));
    EXPECT_TRUE(AttributesAre(3, 1, 19, kNormal));
    const std::vector<std::pair<int, std::string>> lines = {
        {6, "PURPOSE"},
        {8, "This program translates data files generated using the VAQ IBM PC  programs"},
        {9, "(such  as  ZOLVAR and MIRANTH) to the DIF  format  which  is"},
        {10, "readable by many popular programs (such as Lotus 1-2-3)."},
        {12, "INSTRUCTIONS"},
        {14, "On the following page is a directory of all data files (all files with  the"},
        {15, "extension  \".DF\")  currently on disk drive D.   Move the highlight  to  the"},
        {16, "name  of  the  data file you wish to translate to the DIF format  (use  the"},
        {17, "arrow   keys to move the window).   Press enter to select  the  highlighted"},
        {18, "data file.   A new file in the DIF format will be created (it will have the"},
        {19, "same name but with the extension \".DIF\")."},
        {21, "DIF is a trademark of Software Arts, Inc."},
        {22, "Lotus and 1-2-3 are trademarks of the Lotus Development Corp."},
    };
    for (const auto& [row, text] : lines) {
      SCOPED_TRACE(row);
      EXPECT_EQ(TextAt(row, 3, static_cast<int>(text.size())), text);
      EXPECT_EQ(TextAt(row, 3 + static_cast<int>(text.size()), 76 - static_cast<int>(text.size())),
                std::string(76 - text.size(), ' '));
      bool heading = row == 6 || row == 12;
      if (row != 17) {
        EXPECT_TRUE(
            AttributesAre(row, 3, static_cast<int>(text.size()), heading ? kBright : kNormal));
      }
    }
    // "enter" alone is bright.
    EXPECT_TRUE(AttributesAre(17, 3, 42, kNormal));
    EXPECT_TRUE(AttributesAre(17, 45, 5, kBright));
    EXPECT_TRUE(AttributesAre(17, 50, 28, kNormal));
    EXPECT_EQ(TextAt(23, 28, 25), " PRESS ENTER TO CONTINUE ");
    EXPECT_TRUE(AttributesAre(23, 28, 25, kReverse));
    EXPECT_EQ(TextAt(25, 1, 23), "OPTION(Esc):   Quit/bye");
    EXPECT_EQ(Screen().Attribute(), kNormal);
  });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
}

TEST_F(ProgramTest, EscThenEscOnTheExplanationPageShowsThePromptAgain) {
  AddFile("A.DF");
  Key(pc::Esc());
  Step([&] {
    EXPECT_EQ(TextAt(25, 15, 10), " Quit/bye ");
    EXPECT_TRUE(AttributesAre(25, 15, 10, kReverse));
    EXPECT_EQ(TextAt(23, 28, 27), std::string(27, ' '));
    EXPECT_TRUE(AttributesAre(23, 28, 27, kNormal));
  });
  // Only Enter and Esc end the confirmation.
  Keys({Text("a"), Text("5"), Text("2"), pc::Down(), pc::F(1), pc::PgUp(), Text(" "),
        pc::Backspace(), pc::CtrlC()});
  Key(pc::Esc());
  Step([&] {
    EXPECT_EQ(TextAt(25, 1, 23), "OPTION(Esc):   Quit/bye");
    EXPECT_TRUE(AttributesAre(25, 15, 10, kNormal));
    EXPECT_EQ(TextAt(23, 28, 25), " PRESS ENTER TO CONTINUE ");
    EXPECT_EQ(TextAt(6, 3, 7), "PURPOSE");
  });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Played(), EntriesOf({kClick, kClick, kClick, kClick, kFarewellTune.data()}));
}

TEST_F(ProgramTest, QuitClearsTheScreenPlaysTheFarewellAndWaits) {
  AddFile("A.DF");
  Key(pc::Esc());
  Key(pc::Enter());
  MonoTime confirmed;
  EXPECT_EQ(Run(), 0);
  // The screen is blank and the farewell ran to its end before the program ended.
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(RowText(row), std::string(80, ' ')) << row;
  ASSERT_FALSE(sink_.Records().empty());
  const RecordingSink::Record& last = sink_.Records().back();
  EXPECT_EQ(last.entry, EntriesOf({kFarewellTune.data()}).back());
  ASSERT_FALSE(sink_.Stops().empty());
  EXPECT_GE(sink_.Stops().back(), last.start + TicksToNanos(last.entry.ticks));
  confirmed =
      sink_.Records()[sink_.Records().size() - EntriesOf({kFarewellTune.data()}).size()].start;
  Nanos wait = clock_.Now() - confirmed;
  EXPECT_GE(wait, std::chrono::seconds(2));
  EXPECT_LE(wait, std::chrono::milliseconds(3100));
  // Tempo 140 and staccato are what the farewell left.
  EXPECT_EQ(player_.Settings().tempo, 140);
}

TEST_F(ProgramTest, PgDnAndDigitThreeOpenTheDirectoryPageLikeEnter) {
  AddFile("A.DF");
  for (const Text& open : {pc::Enter(), pc::PgDn(), Text("3")}) {
    // Other keys are ignored on the explanation page.
    Keys({Text("x"), pc::Down(), Text("5")});
    Key(open);
    Step([&] {
      EXPECT_EQ(TextAt(1, 52, 28), std::string(11, ' ') + " DATA FILES PAGE ");
      EXPECT_EQ(RowText(3).substr(0, 79), Centred(" DATA FILES ON DISK DRIVE C ").substr(0, 79));
      EXPECT_EQ(TextAt(6, 5, 10), " A        ");
      EXPECT_EQ(RowText(8), "\xB3" + std::string(77, ' ') + "\xB3 ");
    });
    Key(pc::PgUp());
  }
  QuitKeys();
  EXPECT_EQ(Run(), 0);
}

// --- The grid ------------------------------------------------------------------

TEST_F(ProgramTest, OneFileShowsOneHighlightedCellThatNoKeyMoves) {
  AddFile("only.df");
  Key(pc::Enter());
  Step([&] {
    EXPECT_EQ(TextAt(6, 5, 10), " ONLY     ");
    ExpectHighlight(0);
    EXPECT_EQ(TextAt(6, 15, 64), std::string(64, ' '));
    EXPECT_EQ(RowText(7).substr(1, 77), std::string(77, ' '));
  });
  Keys({pc::Down(), pc::Up(), pc::Home(), pc::End(), pc::Left(), pc::Right(), pc::PgDn(), Text("2"),
        Text("8"), Text("7"), Text("1"), Text("4"), Text("6"), Text("3")});
  Step([&] {
    EXPECT_EQ(TextAt(6, 5, 10), " ONLY     ");
    ExpectHighlight(0);
  });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  // No move plays anything: the page's click, the confirmation's, the farewell.
  EXPECT_EQ(Played(), EntriesOf({kClick, kClick, kClick, kFarewellTune.data()}));
}

TEST_F(ProgramTest, SevenFilesFollowEveryMoveRule) {
  for (const char* name : {"G.DF", "F.DF", "E.DF", "D.DF", "C.DF", "B.DF", "A.DF"}) AddFile(name);
  Key(pc::Enter());
  Step([&] {
    const char* names = "ABCDEF";
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(TextAt(6, ((i * 74) / 6) + 5, 10), std::string(" ") + names[i] + "        ");
    }
    EXPECT_EQ(TextAt(7, 5, 10), " G        ");
    ExpectHighlight(0);
  });
  struct Move {
    Text key;
    int expected;
  };
  const std::vector<Move> moves = {
      {pc::Down(), 6},   // Down from 0
      {pc::Home(), 0},   // Home from 6
      {pc::Right(), 1},  //
      {pc::Down(), 1},   // Down from 1: no cell below
      {Text("6"), 2},    // digit 6 is Right
      {pc::End(), 6},    // End from 2
      {pc::Right(), 6},  // Right from 6: last name
      {pc::Left(), 6},   // Left at the start of a row
      {pc::Up(), 0},     // Up from 6
      {pc::Up(), 0},     // Up from the top row
      {pc::Left(), 0},   //
      {Text("1"), 6},    // digit 1 is End
      {Text("7"), 0},    // digit 7 is Home
      {Text("2"), 6},    // digit 2 is Down
      {Text("8"), 0},    // digit 8 is Up
      {pc::End(), 6},    //
      {pc::Home(), 0},   //
      {pc::Right(), 1}, {pc::Right(), 2}, {pc::Right(), 3},
      {pc::Right(), 4}, {pc::Right(), 5}, {pc::Right(), 5},  // Right from 5: end of the row
      {Text("4"), 4},                                        // digit 4 is Left
      {pc::PgDn(), 4},                                       // PgDn does nothing here
      {Text("3"), 4},   {Text("5"), 4},                      // 5 means nothing
  };
  for (const Move& move : moves) {
    Key(move.key);
    Step([&, expected = move.expected] { ExpectHighlight(expected); });
  }
  QuitKeys();
  EXPECT_EQ(Run(), 0);
}

TEST_F(ProgramTest, NinetyNineFilesFillTheGridToRowTwentyTwo) {
  for (int i = 0; i < 99; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%02d.DF", i);
    AddFile(name);
  }
  Key(pc::Enter());
  Step([&] {
    EXPECT_EQ(program_->State().LastIndex, 98);
    EXPECT_EQ(TextAt(22, 5, 10), " F96      ");
    EXPECT_EQ(TextAt(22, 17, 10), " F97      ");
    EXPECT_EQ(TextAt(22, 29, 10), " F98      ");
    EXPECT_EQ(TextAt(22, 39, 40), std::string(40, ' '));
    EXPECT_EQ(TextAt(21, 66, 10), " F95      ");
    EXPECT_EQ(TextAt(23, 2, 77), std::string(77, ' '));
  });
  Keys({pc::End()});
  Step([&] { ExpectHighlight(98); });
  Keys({pc::Up(), pc::Right(), pc::Right(), pc::Right(), pc::Down()});
  Step([&] { ExpectHighlight(95); });  // no cell below 95
  QuitKeys();
  EXPECT_EQ(Run(), 0);
}

TEST_F(ProgramTest, OnlyNinetyNineDirectoryEntriesAreExamined) {
  for (int i = 0; i < 130; ++i) AddFile("N" + std::to_string(i) + ".DF");
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(program_->State().LastIndex, 98);
}

TEST_F(ProgramTest, NamesAreFilteredAndSorted) {
  for (const char* name : {"B.DF", "A1.DF", "a.df", "x.Df", "C.DFX", "D.D", "E.DAT", "AB.DIF",
                           ".HIDDEN.DF", "TOOLONGNAME.DF", "A+B.DF"}) {
    AddFile(name);
  }
  Key(pc::Enter());
  Step([&] {
    EXPECT_EQ(program_->State().LastIndex, 3);
    EXPECT_EQ(TextAt(6, 5, 10), " A        ");
    EXPECT_EQ(TextAt(6, 17, 10), " A1       ");
    EXPECT_EQ(TextAt(6, 29, 10), " B        ");
    EXPECT_EQ(TextAt(6, 42, 10), " X        ");
    EXPECT_EQ(TextAt(6, 54, 24), std::string(24, ' '));
  });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
}

TEST_F(ProgramTest, EscOnTheGridAsksAndEscGoesBackWithTheHighlight) {
  for (const char* name : {"A.DF", "B.DF", "C.DF"}) AddFile(name);
  Keys({pc::Enter(), pc::Right(), pc::Right(), pc::Esc()});
  Step([&] {
    EXPECT_EQ(Selected(), 2);
    EXPECT_TRUE(HighlightedCells().empty());
    EXPECT_TRUE(AttributesAre(25, 15, 10, kReverse));
  });
  Key(pc::Esc());
  Step([&] {
    ExpectHighlight(2);
    EXPECT_TRUE(AttributesAre(25, 15, 10, kNormal));
  });
  Key(pc::Left());
  Step([&] { ExpectHighlight(1); });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  // Page click, confirmation click, the click of the way back, the second
  // confirmation, the farewell.
  EXPECT_EQ(Played(), EntriesOf({kClick, kClick, kClick, kClick, kClick, kFarewellTune.data()}));
}

TEST_F(ProgramTest, PgUpAndBackKeepsTheHighlight) {
  for (const char* name : {"A.DF", "B.DF", "C.DF", "D.DF", "E.DF", "F.DF", "G.DF", "H.DF"}) {
    AddFile(name);
  }
  Keys({pc::Enter(), pc::Down(), pc::Right(), pc::PgUp()});
  Step([&] {
    EXPECT_EQ(TextAt(6, 3, 7), "PURPOSE");
    EXPECT_EQ(TextAt(1, 68, 12), " TITLE PAGE ");
    EXPECT_EQ(Selected(), 7);
  });
  Key(Text("9"));  // digit 9 is PgUp: ignored on the explanation page
  Key(pc::Enter());
  Step([&] {
    ExpectHighlight(7);
    EXPECT_EQ(TextAt(7, 17, 10), " H        ");
  });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
}

// --- Translation and the result page ---------------------------------------------

TEST_F(ProgramTest, SuccessfulTranslationReportsOnRowsElevenAndFourteen) {
  AddFile("ABC.DF", testing::WorkedExampleBytes());
  AddFile("ZED.DF", "x");
  Keys({pc::Enter(), pc::Enter()});
  Step([&] {
    EXPECT_EQ(
        RowText(11).substr(1, 77),
        Centred("Translating data file ABC to DIF format...One moment please!").substr(1, 77));
    EXPECT_TRUE(AttributesAre(11, 11, 60, kNormal));
    EXPECT_EQ(RowText(14).substr(1, 77),
              Centred("File ABC.DIF has been written to disk drive C").substr(1, 77));
    EXPECT_TRUE(AttributesAre(14, 18, 45, kNormal));
    EXPECT_EQ(TextAt(14, 18, 45), "File ABC.DIF has been written to disk drive C");
    EXPECT_EQ(TextAt(16, 28, 25), " PRESS ENTER TO CONTINUE ");
    EXPECT_TRUE(AttributesAre(16, 28, 25, kReverse));
    // The grid's first rows stay; the rows around the messages are blank.
    EXPECT_EQ(TextAt(6, 5, 10), " ABC      ");
    for (int row : {10, 12, 13, 15, 17}) {
      EXPECT_EQ(RowText(row).substr(1, 77), std::string(77, ' ')) << row;
    }
    EXPECT_EQ(RowText(12)[0], '\xB3');
    EXPECT_EQ(RowText(12)[78], '\xB3');
    EXPECT_EQ(ReadFile("ABC.DIF"), testing::DifBytes(testing::WorkedExampleOutput()));
    EXPECT_EQ(program_->State().TranslationFailed, 0);
  });
  Key(pc::Enter());
  Step([&] {
    for (int row = 10; row <= 17; ++row) {
      EXPECT_EQ(RowText(row).substr(1, 77), std::string(77, ' ')) << row;
    }
    EXPECT_EQ(TextAt(6, 5, 10), " ABC      ");
    EXPECT_EQ(TextAt(6, 17, 10), " ZED      ");
    ExpectHighlight(0);
    EXPECT_EQ(program_->GetFrame().Rectangle().top, 5);
    EXPECT_EQ(program_->GetFrame().Rectangle().bottom, 23);
  });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  // The pages' clicks, Enter's click, the success tune, the grid's click again.
  EXPECT_EQ(Played(), EntriesOf({kClick, kClick, kClick, kSuccessTune.data(), kClick, kClick,
                                 kFarewellTune.data()}));
}

// The translation of a large file takes a while: the user sees the
// translating text (and no result yet) while it runs.
TEST_F(ProgramTest, TheTranslatingTextIsShownBeforeTheTranslationRuns) {
  AddFile("ABC.DF", testing::WorkedExampleBytes());
  const std::string translating =
      Centred("Translating data file ABC to DIF format...One moment please!").substr(1, 77);
  bool shown_before = false;
  backend_.on_present = [&](const ScreenModel& screen) {
    if (screen.RowText(11).substr(1, 77) == translating &&
        screen.RowText(14).substr(1, 77) == std::string(77, ' ') && !fs::exists(dir_ / "ABC.DIF")) {
      shown_before = true;
    }
  };
  Keys({pc::Enter(), pc::Enter()});
  Step([&] { EXPECT_TRUE(fs::exists(dir_ / "ABC.DIF")); });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(shown_before);
}

TEST_F(ProgramTest, FailedTranslationShowsItsMessageInBrightWhite) {
  AddFile("A.DF", "x");
  AddFile("BAD.DF", "this is not a data file");
  AddFile("BAD.DIF", "an earlier translation");
  setenv("VAQ_DRIVE", "A", 1);
  Keys({pc::Enter(), pc::Right(), pc::Enter()});
  Step([&] {
    EXPECT_EQ(
        RowText(11).substr(1, 77),
        Centred("Translating data file BAD to DIF format...One moment please!").substr(1, 77));
    EXPECT_EQ(RowText(14).substr(1, 77),
              Centred("File BAD is not a valid data file").substr(1, 77));
    EXPECT_TRUE(AttributesAre(14, 24, 33, kBright));
    EXPECT_EQ(program_->State().TranslationFailed, -1);
  });
  Key(pc::PgDn());  // back to the grid, as Enter
  Step([&] {
    ExpectHighlight(1);
    EXPECT_EQ(RowText(14).substr(1, 77), std::string(77, ' '));
  });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Played(), EntriesOf({kClick, kClick, kClick, kFailureTune.data(), kClick, kClick,
                                 kFarewellTune.data()}));
  // The failure and the quit after it leave the earlier output as it was,
  // and nothing else behind.
  EXPECT_EQ(ReadFile("BAD.DIF"), "an earlier translation");
  EXPECT_EQ(dir_.Names(), (std::set<std::string>{"A.DF", "BAD.DF", "BAD.DIF"}));
}

TEST_F(ProgramTest, ResultPageKeys) {
  // A host name in lower case is the same DOS name; the output is upper case.
  AddFile("abc.df", testing::WorkedExampleBytes());
  Keys({pc::Enter(), pc::Enter()});
  // Other keys are ignored; Esc asks; Esc goes back with a click and the prompt.
  Keys({Text("q"), pc::Down(), pc::Home(), Text("5"), pc::Esc()});
  Step([&] {
    EXPECT_TRUE(AttributesAre(25, 15, 10, kReverse));
    EXPECT_EQ(TextAt(16, 28, 27), std::string(27, ' '));
    EXPECT_EQ(TextAt(14, 18, 12), "File ABC.DIF");
  });
  Key(pc::Esc());
  Step([&] {
    EXPECT_TRUE(AttributesAre(25, 15, 10, kNormal));
    EXPECT_EQ(TextAt(16, 28, 25), " PRESS ENTER TO CONTINUE ");
  });
  // PgUp: the explanation page, whole; Enter then shows the grid with the
  // same name highlighted.
  Key(pc::PgUp());
  Step([&] {
    EXPECT_EQ(TextAt(6, 3, 7), "PURPOSE");
    EXPECT_EQ(TextAt(14, 3, 10), "On the fol");
    EXPECT_EQ(TextAt(23, 28, 25), " PRESS ENTER TO CONTINUE ");
    EXPECT_EQ(program_->GetFrame().Rectangle().top, 5);
  });
  Key(pc::Enter());
  Step([&] {
    ExpectHighlight(0);
    EXPECT_EQ(RowText(14).substr(1, 77), std::string(77, ' '));
  });
  // A second translation of the same file, then the quit from the result page.
  Key(pc::Enter());
  Step([&] {
    EXPECT_EQ(TextAt(14, 18, 12), "File ABC.DIF");
    EXPECT_TRUE(fs::exists(dir_ / "ABC.DIF"));
  });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
  EXPECT_EQ(Played(),
            EntriesOf({kClick, kClick, kClick, kSuccessTune.data(), kClick, kClick, kClick, kClick,
                       kClick, kSuccessTune.data(), kClick, kFarewellTune.data()}));
}

TEST_F(ProgramTest, KeysTypedDuringTheTranslationAreDiscarded) {
  AddFile("ABC.DF", testing::WorkedExampleBytes());
  Keys({pc::Enter(), pc::Enter()});
  // Typed ahead: they reach the result page's flush, not its key reader.
  backend_.QueueKey(pc::PgUp(), Nanos(0));
  backend_.QueueKey(pc::Esc(), Nanos(0));
  Step([&] { EXPECT_EQ(TextAt(16, 28, 25), " PRESS ENTER TO CONTINUE "); });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
}

// --- Ctrl-Break and the delay -----------------------------------------------

TEST_F(ProgramTest, CtrlBreakStopsTheTuneAndDoesNotEndTheProgram) {
  AddFile("A.DF");
  Key(pc::CtrlC());
  Step([&] { EXPECT_EQ(sink_.Stops().size(), 1u); });
  QuitKeys();
  EXPECT_EQ(Run(), 0);
}

// The farewell in the quit wait and the failure tune of the no-data exit
// play while no key is read: Ctrl-Break stops them all the same, and the
// program still ends after its wait.
TEST_F(ProgramTest, CtrlBreakStopsTheTuneOfEitherClosingWait) {
  for (const bool quit : {true, false}) {
    SCOPED_TRACE(quit ? "quit wait" : "no-data exit");
    testing::TempDir dir("vaq-program-break");
    VirtualClock clock{WallTime{10, 0, 0, 0}};
    ScriptedBackend backend{clock};
    Console console{backend, clock};
    RecordingSink sink;
    TunePlayer player{clock, sink};
    if (quit) {
      testing::WriteFile(dir / "A.DF", "x");
      backend.QueueKey(pc::Esc());
      backend.QueueKey(pc::Enter());
    }
    backend.QueueKey(pc::CtrlC(), std::chrono::milliseconds(300));
    DiskFile files(dir.Path(), 'C');
    TranslatorProgram program(console, files, player);
    const MonoTime start = clock.Now();
    EXPECT_EQ(program.Run(), 0);
    EXPECT_EQ(backend.Pending(), 0u) << "Ctrl-C not taken";
    ASSERT_FALSE(sink.Records().empty());
    const RecordingSink::Record& last = sink.Records().back();
    const MonoTime tune_end = last.start + TicksToNanos(last.entry.ticks);
    // A stop while the tune still sounded, 300 ms after the last key (or the start).
    ASSERT_GE(sink.Stops().size(), 1u);
    const MonoTime stopped = sink.Stops().front();
    EXPECT_LT(stopped, tune_end);
    EXPECT_GE(stopped - start, std::chrono::milliseconds(300));
    EXPECT_GE(clock.Now() - stopped, std::chrono::seconds(1)) << "the wait was cut short";
    for (int row = 3; row <= 25; ++row)
      EXPECT_EQ(console.Screen().RowText(row), std::string(80, ' '));
  }
}

struct WaitCase {
  WallTime start;
  int n;
  int min_ms;
  int max_ms;
};

TEST_F(ProgramTest, WaitSecondsFollowsTheSecondsOfTheTimeOfDay) {
  const WaitCase cases[] = {
      {{10, 0, 0, 0}, 2, 1500, 1510},   // shown as :00 until .50, :02 from 1.50 s
      {{10, 0, 0, 49}, 3, 2010, 2020},  // :00 until .50: 2.01 s
      {{10, 0, 0, 50}, 3, 2995, 3005},  // already :01: 3 s
      {{10, 0, 58, 0}, 3, 2495, 2505},  // target wraps to :01
      {{23, 59, 59, 60}, 2, 1895, 1905}, {{10, 0, 0, 0}, 0, 0, 10},
  };
  files_ = std::make_unique<DiskFile>(dir_.Path(), 'C');
  for (const WaitCase& c : cases) {
    VirtualClock clock(c.start);
    ScriptedBackend backend(clock);
    Console console(backend, clock);
    TunePlayer player(clock, sink_);
    TranslatorProgram program(console, *files_, player);
    MonoTime start = clock.Now();
    program.WaitSeconds(c.n);
    auto ms = duration_cast<milliseconds>(clock.Now() - start).count();
    EXPECT_GE(ms, c.min_ms) << c.start.seconds << "." << c.start.hundredths << " n=" << c.n;
    EXPECT_LE(ms, c.max_ms) << c.start.seconds << "." << c.start.hundredths << " n=" << c.n;
  }
}

}  // namespace
}  // namespace vaq
