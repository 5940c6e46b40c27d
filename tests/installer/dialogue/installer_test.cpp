// Whole runs of the installer on the in-memory console, with scripted keys,
// virtual time, a recording sound sink and real files in a temp directory.
#include "installer/dialogue/installer.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "services/text/pc_keys.h"
#include "tests/installer/test_support.h"
#include "tests/support/recording_sink.h"
#include "tests/support/scripted_backend.h"

namespace vaq {
namespace {

using testing::Failures;
using testing::FirstRunDoneScreen;
using testing::ReadFile;
using testing::SettingsFileBytes;
using testing::TempDir;
using testing::WriteFile;

// These numbers are labels for TuneNotes below. kFailure has no case of its own there and is
// served by the default branch.
constexpr int kClick = 0, kDone = 1, kFailure = 2;

// The sounding frequencies of each tune, as the player gives them.
std::vector<int> TuneNotes(int tune) {
  // All three tunes begin with 784, so a test has to compare the whole sequence. A click followed
  // by the done tune reads 784 four times and then 1047.
  switch (tune) {
    case kClick:
      return {784};
    case kDone:
      return {784, 784, 784, 1047};
    default:
      return {784, 98, 784, 98};
  }
}

// Joins the tunes in playing order into one flat list: Notes({kClick, kDone}) gives {784, 784,
// 784, 784, 1047}. InstallRun::Notes returns the same form, so the two compare directly.
std::vector<int> Notes(std::initializer_list<int> tunes) {
  std::vector<int> notes;
  for (int tune : tunes) {
    const auto part = TuneNotes(tune);
    notes.insert(notes.end(), part.begin(), part.end());
  }
  return notes;
}

// One installer run in `dir`, with its own console, clock and sound.
class InstallRun {
 public:
  // `drive` goes to the installer alone. The disk files stay tied to 'C' and `dir` whatever it is,
  // so a run with current drive 'D' still reads and writes INSTALL.INS in the test's folder.
  explicit InstallRun(const std::filesystem::path& dir, char drive = 'C')
      : files_(dir, 'C'), installer_(console_, files_, player_, drive) {}

  ScriptedBackend& Keys() { return backend_; }
  // One key for each character, with "\r" as Enter. A literal ends at its first NUL, so a NUL key
  // has to go through Key as Text(1, '\0').
  void Chars(std::string_view chars) { backend_.QueueChars(chars); }
  void Key(const Text& key) { backend_.QueueKey(key); }
  // Runs `check` when the program next waits for a key.
  void Step(std::function<void()> check) { backend_.QueueStep(std::move(check)); }

  // Runs the whole dialogue, closing pause included, before it returns. Keys and steps must
  // therefore be queued beforehand, and a check in the middle of a run has to be a Step.
  InstallEnding Go() { return installer_.Run(); }

  // Row text without trailing blanks.
  std::string Row(int row) const {
    // On a blank row find_last_not_of returns npos, and npos + 1 wraps to 0, so the result is ""
    // and not an error.
    std::string text = console_.Screen().RowText(row);
    return text.substr(0, text.find_last_not_of(' ') + 1);
  }
  // The text at a position, `length` characters.
  std::string At(int row, int column, int length) const {
    // Columns count from 1, so column 64 is index 63 of the row text. Blanks are kept, which is
    // why a "NO" in a three-character field is compared as "NO ".
    return console_.Screen().RowText(row).substr(static_cast<std::size_t>(column - 1),
                                                 static_cast<std::size_t>(length));
  }
  int Attribute(int row, int column) const { return console_.Screen().At(row, column).attribute; }

  // Entries with frequency 0 are rests. They are dropped so that the list matches what TuneNotes
  // gives, which holds no timing.
  std::vector<int> Notes() const {
    std::vector<int> notes;
    for (const auto& entry : sink_.Entries())
      if (entry.frequency != 0) notes.push_back(entry.frequency);
    return notes;
  }
  // When the last tune ends.
  MonoTime SoundEnd() const {
    // Takes the latest planned end over all records, or the clock's zero time if nothing was
    // played. A stop does not shorten it: the Ctrl-Break test relies on the stop lying before this
    // moment.
    MonoTime end{};
    for (const auto& r : sink_.Records())
      end = std::max(end, r.start + TicksToNanos(r.entry.ticks));
    return end;
  }
  const std::vector<MonoTime>& Stops() const { return sink_.Stops(); }
  const InstallerState& State() const { return installer_.State(); }
  VirtualClock& Clock() { return clock_; }
  const DiskFile& Files() const { return files_; }

 private:
  // Members are built in the order of declaration, and the initialisers use members declared above
  // them: backend_ needs clock_, console_ needs both, and installer_ needs console_, files_ and
  // player_. Moving one up would hand over an object not yet constructed.
  VirtualClock clock_;
  ScriptedBackend backend_{clock_};
  Console console_{backend_, clock_};
  RecordingSink sink_;
  TunePlayer player_{clock_, sink_};
  DiskFile files_;
  Installer installer_;
};

// GoogleTest builds a new fixture, and so a new folder, for each test. Runs inside one test share
// the folder: a loop that does not store the file again starts from what its previous run wrote.
class InstallerTest : public ::testing::Test {
 protected:
  std::filesystem::path File() const { return dir_.Path() / "INSTALL.INS"; }
  void Store(const std::string& line) { WriteFile(File(), SettingsFileBytes(line)); }
  std::string Stored() const { return ReadFile(File()); }
  TempDir dir_{"vaq-installer"};
};

// The folder starts without a settings file, so the defaults shown are the built-in ones. The six
// Enters answer monitor, legibility, hard disk, tones, program drive and data drive.
TEST_F(InstallerTest, FirstRunWithSixEntersWritesTheDefaults) {
  InstallRun run(dir_.Path());
  run.Chars("\r\r\r\r\r\r");
  ASSERT_EQ(run.Go(), InstallEnding::kDone);

  const std::vector<std::string>& expected = FirstRunDoneScreen();
  for (int row = 1; row <= 25; ++row) {
    // The expected screen covers rows 1 to 17, at indexes 0 to 16. Rows 18 to 25 must be blank, so
    // stray output below the closing message fails too.
    const std::string want = row <= 17 ? expected[static_cast<std::size_t>(row - 1)] : "";
    EXPECT_EQ(run.Row(row), want) << "row " << row;
  }
  EXPECT_EQ(Stored(), SettingsFileBytes("\"A:\",\"B:\",-1,-1"));
  // Each prompt clicks once when it appears, and the done tune follows the sixth answer.
  EXPECT_EQ(run.Notes(), Notes({kClick, kClick, kClick, kClick, kClick, kClick, kDone}));
  EXPECT_FALSE(run.Files().IsOpen(kSettingsFileNumber));
}

TEST_F(InstallerTest, Colours) {
  InstallRun run(dir_.Path());
  // While the first prompt waits: the blinking "?" in bright white.
  run.Step([&] {
    EXPECT_EQ(run.At(8, 65, 1), "?");
    // 143 is 128 + 15: the blink bit added to bright white.
    EXPECT_EQ(run.Attribute(8, 65), 143);
    EXPECT_EQ(run.At(8, 64, 1), " ");
  });
  run.Chars("\r\r\r\r\r\r");
  ASSERT_EQ(run.Go(), InstallEnding::kDone);
  // A run of `length` cells on one row, beginning at `column`, that share one attribute.
  struct Span {
    int row, column, length, attribute;
  };
  // The one-cell spans pin the edges of a coloured stretch: the reverse bar on row 1 covers
  // columns 21 to 57, and columns 20 and 58 must be plain. The spans at column 64 of rows 8 also
  // show that the blinking of the "?" is gone once the prompt is answered.
  const Span spans[] = {
      {1, 21, 37, 0x70}, {1, 20, 1, 7},  {1, 58, 1, 7},  {4, 3, 42, 7}, {4, 45, 5, 15},
      {4, 50, 8, 7},     {4, 58, 5, 15}, {4, 63, 7, 7},  {5, 3, 7, 15}, {5, 10, 25, 7},
      {5, 35, 7, 15},    {5, 42, 26, 7}, {7, 50, 21, 7}, {10, 5, 7, 2}, {10, 12, 14, 3},
      {10, 26, 12, 4},   {10, 38, 8, 6}, {8, 52, 2, 7},  {8, 64, 2, 7}, {17, 31, 18, 7},
  };
  for (const auto& s : spans) {
    for (int c = s.column; c < s.column + s.length; ++c)
      EXPECT_EQ(run.Attribute(s.row, c), s.attribute) << "row " << s.row << " column " << c;
  }
}

TEST_F(InstallerTest, DefaultsFromEachStoredDisplay) {
  // `display` is the fourth field of the stored line. `monitor` and `legible` are the defaults it
  // must produce, and `stored_again` is what accepting both defaults writes back. The sign
  // decides: 5 acts like 1 and is stored as 1, while -32768 acts like -1 and is stored as -1.
  struct Case {
    int display;
    const char* monitor;
    const char* legible;
    int stored_again;
  };
  // -32768 and 5 come only from files the installer did not write.
  const Case cases[] = {
      {1, "YES", "YES", 1}, {0, "YES", "NO ", 0},       {-1, "NO ", "YES", -1},
      {5, "YES", "YES", 1}, {-32768, "NO ", "YES", -1},
  };
  for (const auto& c : cases) {
    // Stored anew for each case, because the run before it has rewritten the file with its own
    // value.
    Store("\"A:\",\"B:\",-1," + std::to_string(c.display));
    InstallRun run(dir_.Path());
    run.Chars("\r\r\r\r\r\r");
    ASSERT_EQ(run.Go(), InstallEnding::kDone) << c.display;
    // Column 52 holds the offered default and column 64 the answer taken. Enter accepts the
    // default, so both must show the same word.
    EXPECT_EQ(run.At(8, 52, 3), c.monitor) << c.display;
    EXPECT_EQ(run.At(9, 52, 3), c.legible) << c.display;
    EXPECT_EQ(run.At(8, 64, 3), c.monitor) << c.display;
    EXPECT_EQ(run.At(9, 64, 3), c.legible) << c.display;
    EXPECT_EQ(Stored(), SettingsFileBytes("\"A:\",\"B:\",-1," + std::to_string(c.stored_again)))
        << c.display;
  }
}

TEST_F(InstallerTest, MonitorAndLegibilityAnswers) {
  // A "no" to legibility gives 0 whatever the monitor answer was; otherwise the monitor answer
  // chooses 1 or -1. YN and NN thus store the same value, and a later run offers YES and NO for
  // it, as the test above shows.
  const std::pair<const char*, int> cases[] = {
      {"YY", 1}, {"NY", -1}, {"YN", 0}, {"NN", 0}, {"yy", 1}, {"ny", -1}, {"yn", 0},
  };
  for (const auto& [keys, display] : cases) {
    InstallRun run(dir_.Path());
    run.Chars(keys);
    // Enters for the four questions left. The folder keeps the file of the previous case, but the
    // defaults behind these four stay A:, B: and tones on throughout.
    run.Chars("\r\r\r\r");
    ASSERT_EQ(run.Go(), InstallEnding::kDone) << keys;
    EXPECT_EQ(run.State().settings.display, display) << keys;
    EXPECT_EQ(Stored(), SettingsFileBytes("\"A:\",\"B:\",-1," + std::to_string(display))) << keys;
  }
}

TEST_F(InstallerTest, HardDiskRule) {
  // One stored drive pair, the current drive and the answer to the hard-disk question, with
  // everything that must follow from them on the screen and in the file.
  struct Case {
    const char* stored;  // program drive, data drive
    char current_drive;
    const char* answer;
    const char* shown_default;
    const char* program_letter;
    const char* data_letter;
    const char* written;
  };
  // YES is offered if either stored drive is "C:" or later as a string. With YES offered, Enter or
  // Y keeps the stored pair. With NO offered, Y puts both on the current drive, or on C if that is
  // A or B: current D gives D and D, current B gives C and C. A "no", typed or accepted, gives A
  // and B, even if "B:" and "A:" were stored.
  const Case cases[] = {
      {"\"A:\",\"B:\"", 'A', "Y", "NO ", "C", "C", "\"C:\",\"C:\""},
      {"\"A:\",\"B:\"", 'D', "Y", "NO ", "D", "D", "\"D:\",\"D:\""},
      {"\"A:\",\"B:\"", 'C', "y", "NO ", "C", "C", "\"C:\",\"C:\""},
      {"\"A:\",\"B:\"", 'B', "Y", "NO ", "C", "C", "\"C:\",\"C:\""},
      {"\"A:\",\"B:\"", 'C', "\r", "NO ", "A", "B", "\"A:\",\"B:\""},
      {"\"C:\",\"B:\"", 'C', "\r", "YES", "C", "B", "\"C:\",\"B:\""},
      {"\"C:\",\"B:\"", 'D', "Y", "YES", "C", "B", "\"C:\",\"B:\""},
      {"\"C:\",\"B:\"", 'C', "N", "YES", "A", "B", "\"A:\",\"B:\""},
      {"\"C:\",\"B:\"", 'C', "n", "YES", "A", "B", "\"A:\",\"B:\""},
      {"\"B:\",\"A:\"", 'C', "\r", "NO ", "A", "B", "\"A:\",\"B:\""},
      {"\"A:\",\"E:\"", 'C', "\r", "YES", "A", "E", "\"A:\",\"E:\""},
      {"\"B:\",\"C\"", 'C', "\r", "NO ", "A", "B", "\"A:\",\"B:\""},  // "C" is below "C:"
      {"\"C\",\"B\"", 'C', "Y", "NO ", "C", "C", "\"C:\",\"C:\""},
  };
  for (const auto& c : cases) {
    Store(std::string(c.stored) + ",-1,-1");
    InstallRun run(dir_.Path(), c.current_drive);
    // Two Enters pass the monitor and legibility questions, so that the answer under test meets
    // the hard-disk question.
    run.Chars("\r\r");
    run.Chars(c.answer);
    run.Chars("\r\r\r");
    // Names the case in failure messages. Enter is spelled out because a raw carriage return would
    // garble the output.
    const std::string what = std::string(c.stored) + " drive " + c.current_drive + " key " +
                             (c.answer[0] == '\r' ? "Enter" : c.answer);
    ASSERT_EQ(run.Go(), InstallEnding::kDone) << what;
    EXPECT_EQ(run.At(11, 52, 3), c.shown_default) << what;
    // The program question takes two rows, and its default and answer stand on row 13. Row 14 can
    // therefore be compared whole.
    EXPECT_EQ(run.Row(14), std::string("    drive ") + c.program_letter + ", ok?") << what;
    EXPECT_EQ(run.At(15, 3, 45),
              std::string("The data files will be stored on drive ") + c.data_letter + ", ok?")
        << what;
    EXPECT_EQ(Stored(), SettingsFileBytes(std::string(c.written) + ",-1,-1")) << what;
  }
}

TEST_F(InstallerTest, IgnoredKeysAtAPromptDoNothing) {
  InstallRun run(dir_.Path());
  // The last two are built by count and value. 0xD9 is 'Y' (0x59) with the top bit set, so a
  // comparison on seven bits would wrongly accept it.
  const Text ignored[] = {"1",          " ",
                          "x",          "Q",
                          "\t",         "\b",
                          pc::Up(),     pc::Down(),
                          pc::F(1),     pc::Extended(21) /* Alt-Y */,
                          pc::CtrlC(),  Text(1, '\xd9'),
                          Text(1, '\0')};
  // Queued ahead of the step, so the step's check runs when all of these have been read and the
  // program waits again.
  for (const Text& key : ignored) run.Key(key);
  run.Step([&] {
    // Nothing echoed, no further sound: still the one click of this prompt.
    EXPECT_EQ(run.At(8, 64, 3), " ? ");
    EXPECT_EQ(run.Notes(), Notes({kClick}));
    EXPECT_EQ(run.Row(9), "");
  });
  run.Chars("y");
  // The same keys again at the second question, which the 'y' has just opened. The single 'n'
  // after them must be the one that answers it.
  for (const Text& key : ignored) run.Key(key);
  run.Chars("n\r\r\r\r");
  ASSERT_EQ(run.Go(), InstallEnding::kDone);
  EXPECT_EQ(run.At(8, 64, 3), "YES");
  EXPECT_EQ(run.At(9, 64, 3), "NO ");
  EXPECT_EQ(Stored(), SettingsFileBytes("\"A:\",\"B:\",-1,0"));
  // Still one click for each of the six questions: the 26 ignored keys have added none.
  EXPECT_EQ(run.Notes(), Notes({kClick, kClick, kClick, kClick, kClick, kClick, kDone}));
}

TEST_F(InstallerTest, TonesAnswerStoredButInstallerTunesPlayAnyway) {
  InstallRun run(dir_.Path());
  // The fourth key answers the tones question. Its "no" is stored as 0 in the third field, where
  // "yes" is -1.
  run.Chars("\r\r\rN\r\r");
  ASSERT_EQ(run.Go(), InstallEnding::kDone);
  EXPECT_EQ(run.At(12, 52, 3), "YES");
  EXPECT_EQ(run.At(12, 64, 3), "NO ");
  EXPECT_EQ(Stored(), SettingsFileBytes("\"A:\",\"B:\",0,-1"));
  EXPECT_EQ(run.Notes(), Notes({kClick, kClick, kClick, kClick, kClick, kClick, kDone}));

  // The stored "off" is offered as the default next time.
  InstallRun again(dir_.Path());
  // This run reads the file the first one left in the same folder, and its fourth Enter accepts
  // the NO now offered.
  again.Chars("\r\r\r\r\r\r");
  ASSERT_EQ(again.Go(), InstallEnding::kDone);
  EXPECT_EQ(again.At(12, 52, 3), "NO ");
  EXPECT_EQ(Stored(), SettingsFileBytes("\"A:\",\"B:\",0,-1"));
}

TEST_F(InstallerTest, EscAtEachPromptEndsNotDoneAndLeavesTheFile) {
  // The prompt rows without drive entries; the message stands three rows below.
  const std::pair<int, int> prompts[] = {{0, 8}, {1, 9}, {2, 11}, {3, 12}, {4, 13}, {5, 15}};
  // The values stand without quotes, unlike the lines the installer writes, so even a rewrite with
  // equal values would change the bytes and be noticed.
  const std::string earlier = "C:,A:,0,1\r\n";  // not the installer's own form
  for (const auto& [answered, row] : prompts) {
    // Put back for every prompt, so that each run starts from the same bytes.
    WriteFile(File(), earlier);
    InstallRun run(dir_.Path());
    for (int i = 0; i < answered; ++i) run.Chars("\r");
    run.Key(pc::Esc());
    ASSERT_EQ(run.Go(), InstallEnding::kNotDone) << row;
    EXPECT_EQ(run.Row(row + 3), "                            INSTALLATION NOT DONE!") << row;
    for (int r = row + 1; r <= 25; ++r) {
      // Besides the message, two rows may hold text: 10 belongs to the legibility prompt on row 9,
      // and 14 is the second line of the program-drive prompt on row 13.
      const bool drawn = r == row + 3 || (r == 10 && row == 9) || (r == 14 && row == 13);
      if (!drawn) {
        EXPECT_EQ(run.Row(r), "") << "prompt row " << row << ", row " << r;
      }
    }
    EXPECT_EQ(run.At(row, 64, 3), " ? ") << row;  // the prompt was left unanswered
    EXPECT_EQ(Stored(), earlier) << row;
    std::vector<int> expected;
    // The click comes when a prompt appears, not when it is answered, so the prompt left by Esc
    // counts too. With two answered there are three clicks before the failure tune.
    for (int i = 0; i <= answered; ++i) expected.push_back(784);
    const auto failure = TuneNotes(kFailure);
    expected.insert(expected.end(), failure.begin(), failure.end());
    EXPECT_EQ(run.Notes(), expected) << row;
    EXPECT_FALSE(run.Files().IsOpen(kSettingsFileNumber));
  }
}

TEST_F(InstallerTest, EscAtTheFirstQuestionWritesOnRow11Column29) {
  InstallRun run(dir_.Path());
  run.Key(pc::Esc());
  ASSERT_EQ(run.Go(), InstallEnding::kNotDone);
  EXPECT_EQ(run.At(11, 29, 22), "INSTALLATION NOT DONE!");
  // No file was stored beforehand, so this shows that giving up does not create one either.
  EXPECT_FALSE(std::filesystem::exists(File()));
}

TEST_F(InstallerTest, DriveEntriesForBothDrives) {
  InstallRun run(dir_.Path());
  // Four Enters lead to the program-drive question, and N there opens the drive entry on row 15.
  run.Chars("\r\r\r\rN");
  // Refused at the drive entry, without sound or echo.
  const Text refused[] = {"o",
                          "Z",
                          "z",
                          "1",
                          " ",
                          "\r",
                          "[",
                          "`",
                          "{",
                          "@",
                          ":",
                          pc::Up(),
                          pc::F(3),
                          Text(1, '\xe1'),
                          Text(1, '\x7f')};
  // The list holds the neighbours of the letter ranges: '@' lies just before 'A', '[' just after
  // 'Z', '`' just before 'a' and '{' just after 'z'. "o" is one past the last accepted letter, and
  // 0xE1 is 'a' with the top bit set.
  for (const Text& key : refused) run.Key(key);
  run.Step([&] {
    EXPECT_EQ(run.Row(15), "    Enter correct drive name (e.g. A for drive A):              ?");
    EXPECT_EQ(run.Attribute(15, 65), 143);
    EXPECT_EQ(run.Notes(), Notes({kClick, kClick, kClick, kClick, kClick, kClick}));
  });
  run.Chars("c");
  // Here N is the "no" to the data-drive question. The same letter queued next is taken at the
  // drive entry as the name of drive N.
  run.Chars("N");
  run.Chars("n");
  ASSERT_EQ(run.Go(), InstallEnding::kDone);

  EXPECT_EQ(run.At(13, 3, 42), "The program & help files will be stored on");
  EXPECT_EQ(run.At(13, 64, 3), "NO ");
  // The question keeps the drive it was asked with. The replacement appears at the entry below it.
  EXPECT_EQ(run.Row(14), "    drive A, ok?");
  EXPECT_EQ(run.Row(15), "    Enter correct drive name (e.g. A for drive A):              C");
  EXPECT_EQ(run.Attribute(15, 65), 7);
  // The program-drive entry has taken row 15, so the data question moves down to 16 and its own
  // entry to 17. The closing message moves along: row 17 without entries, 18 with one, 19 with
  // two.
  EXPECT_EQ(run.At(16, 3, 45), "The data files will be stored on drive B, ok?");
  EXPECT_EQ(run.At(16, 64, 3), "NO ");
  EXPECT_EQ(run.Row(17), "    Enter correct drive name (e.g. A for drive A):              N");
  EXPECT_EQ(run.Row(18), "");
  EXPECT_EQ(run.Row(19), "                              INSTALLATION DONE!");
  EXPECT_EQ(Stored(), SettingsFileBytes("\"C:\",\"N:\",-1,-1"));
  // Eight clicks: six questions and two drive entries.
  EXPECT_EQ(run.Notes(),
            Notes({kClick, kClick, kClick, kClick, kClick, kClick, kClick, kClick, kDone}));
}

TEST_F(InstallerTest, DriveEntryAcceptsAToNInEitherCase) {
  for (char letter = 'A'; letter <= 'N'; ++letter) {
    // In ASCII a lower-case letter is its capital plus 32, as 'A' is 65 and 'a' is 97. Both forms
    // must give the same capital on the screen and in the settings.
    for (char key : {letter, static_cast<char>(letter + 32)}) {
      InstallRun run(dir_.Path());
      run.Chars("\r\r\r\r\r");
      // Typed out because the runs share one folder and the defaults for the drives change with
      // the letter stored before. An explicit "no" reaches the drive entry whatever is offered.
      run.Chars("n");
      run.Key(Text(1, key));
      ASSERT_EQ(run.Go(), InstallEnding::kDone) << key;
      EXPECT_EQ(run.At(16, 65, 1), std::string(1, letter)) << key;
      EXPECT_EQ(run.State().settings.dataDrive, std::string(1, letter) + ":") << key;
      EXPECT_EQ(run.Row(18), "                              INSTALLATION DONE!") << key;
    }
  }
}

TEST_F(InstallerTest, OnlyTheDataDriveEntered) {
  InstallRun run(dir_.Path());
  run.Chars("\r\r\r\r\rNe");
  ASSERT_EQ(run.Go(), InstallEnding::kDone);
  EXPECT_EQ(run.At(15, 3, 45), "The data files will be stored on drive B, ok?");
  EXPECT_EQ(run.Row(16), "    Enter correct drive name (e.g. A for drive A):              E");
  // With one entry there is a single blank row between it and the message on row 18.
  EXPECT_EQ(run.Row(17), "");
  EXPECT_EQ(run.At(18, 31, 18), "INSTALLATION DONE!");
  EXPECT_EQ(Stored(), SettingsFileBytes("\"A:\",\"E:\",-1,-1"));
}

TEST_F(InstallerTest, EscAtADriveEntry) {
  // The three places an entry can stand: for the program drive, for the data drive alone, and for
  // the data drive after the program drive was changed to B. The message comes three rows below
  // the entry, as it does for a question.
  const std::pair<const char*, int> cases[] = {
      {"\r\r\r\rN", 15}, {"\r\r\r\r\rN", 16}, {"\r\r\r\rNbN", 17}};
  for (const auto& [keys, entry_row] : cases) {
    Store("\"C:\",\"D:\",0,1");
    InstallRun run(dir_.Path());
    run.Chars(keys);
    run.Key(pc::Esc());
    ASSERT_EQ(run.Go(), InstallEnding::kNotDone) << entry_row;
    EXPECT_EQ(run.At(entry_row, 5, 47), "Enter correct drive name (e.g. A for drive A): ");
    EXPECT_EQ(run.At(entry_row, 65, 1), "?");
    EXPECT_EQ(run.Row(entry_row + 3), "                            INSTALLATION NOT DONE!");
    EXPECT_EQ(Stored(), SettingsFileBytes("\"C:\",\"D:\",0,1"));
  }
}

TEST_F(InstallerTest, KeysTypedAheadAreTakenInOrder) {
  InstallRun run(dir_.Path());
  // Taken one by one: monitor no, legible yes, hard disk yes, tones no, program drive no, D, data
  // drive no, C. The first two answers give display -1, and the fourth gives tones 0.
  run.Chars("NYYNNdNc");  // everything queued before the first prompt
  ASSERT_EQ(run.Go(), InstallEnding::kDone);
  EXPECT_EQ(Stored(), SettingsFileBytes("\"D:\",\"C:\",0,-1"));
  EXPECT_EQ(run.Row(19), "                              INSTALLATION DONE!");
}

TEST_F(InstallerTest, ClosingPauseLastsUntilTheTuneHasPlayed) {
  // The two strings end the run in different ways, with the done tune and with the failure tune,
  // and the pause must suit both.
  for (const char* keys : {"\r\r\r\r\r\r", "\x1b"}) {
    InstallRun run(dir_.Path());
    run.Chars(keys);
    run.Go();
    // Run returns after the pause, so the virtual clock now shows when the pause ended.
    const MonoTime end = run.Clock().Now();
    EXPECT_GE(end, run.SoundEnd()) << keys[0];
    EXPECT_LT(end - run.SoundEnd(), std::chrono::milliseconds(50)) << keys[0];
  }
}

// Ctrl-Break in the closing pause silences the tune, which ends the pause.
TEST_F(InstallerTest, CtrlBreakStopsTheClosingTuneAndEndsThePause) {
  for (const char* keys : {"\r\r\r\r\r\r", "\x1b"}) {
    InstallRun run(dir_.Path());
    run.Chars(keys);
    // The delay of 200 ms lets the closing tune begin first. The checks below confirm that the key
    // was taken and that the stop fell before the tune's planned end.
    run.Keys().QueueKey(pc::CtrlC(), std::chrono::milliseconds(200));
    const InstallEnding ending = run.Go();
    EXPECT_EQ(ending, keys[0] == '\r' ? InstallEnding::kDone : InstallEnding::kNotDone);
    EXPECT_EQ(run.Keys().Pending(), 0u) << "Ctrl-C not taken";
    // A fatal check, since front() on an empty list is undefined.
    ASSERT_EQ(run.Stops().size(), 1u) << keys[0];
    EXPECT_LT(run.Stops().front(), run.SoundEnd());
    EXPECT_LT(run.Clock().Now() - run.Stops().front(), std::chrono::milliseconds(30));
  }
}

// Writing on a real read-only bind mount: the instructions, Enter retries,
// and once the mount is writable again the settings are written.
// Esc at the terminal's too-small notice (the key read throws): the dialogue
// ends at once, writes nothing more on the screen, plays nothing, and leaves
// the settings file as it was.
TEST_F(InstallerTest, EndAtTheTooSmallNoticeLeavesTheFile) {
  const std::string earlier = "C:,A:,0,1\r\n";
  WriteFile(File(), earlier);
  InstallRun run(dir_.Path());
  run.Chars("\r\r");
  // The exception leaves the step from within the key read, so the installer meets it where a real
  // notice would raise it. Run must turn it into an ending and not let it escape to the test.
  run.Step([] { throw ProgramEndRequested("the terminal is 80 x 24, smaller than 80 x 25"); });
  ASSERT_EQ(run.Go(), InstallEnding::kLeftAtNotice);
  EXPECT_EQ(run.At(11, 64, 3), " ? ");  // the hard-disk question was not answered
  // After Esc at this question the failure message would stand on row 14. This ending draws none.
  for (int r = 12; r <= 25; ++r) EXPECT_EQ(run.Row(r), "") << r;
  EXPECT_EQ(run.Notes(), Notes({kClick, kClick, kClick}));
  EXPECT_EQ(Stored(), earlier);
  EXPECT_FALSE(run.Files().IsOpen(kSettingsFileNumber));
}

// Giving up and leaving at the notice share status 1, so a caller can tell a disk problem, 2, from
// a run the user ended.
TEST(InstallerExitStatus, OneForEachEnding) {
  EXPECT_EQ(Installer::ExitStatus(InstallEnding::kDone), 0);
  EXPECT_EQ(Installer::ExitStatus(InstallEnding::kNotDone), 1);
  EXPECT_EQ(Installer::ExitStatus(InstallEnding::kLeftAtNotice), 1);
  EXPECT_EQ(Installer::ExitStatus(InstallEnding::kDiskProblem), 2);
}

// The same during the write-protect wait, after a failed attempt: nothing is
// written and nothing is left behind.
TEST_F(InstallerTest, EndAtTheNoticeDuringTheWriteProtectWait) {
  const auto dir = dir_.Path();
  // The body reports through the string it returns and not through EXPECT macros: a text beginning
  // with "SKIP" if the mount cannot be made, otherwise what `expect` has collected.
  testing::ExpectInMountNamespace([&]() -> std::string {
    if (!testing::BindReadOnly(dir)) return "SKIP: read-only bind mount failed";
    Failures expect;
    InstallRun run(dir);
    run.Chars("\r\r\r\r\r\r");
    run.Step([&] {
      expect(run.Row(18) == "                        RE-INSERT DISK AND PRESS ENTER!",
             "no instructions: '" + run.Row(18) + "'");
      // Made writable just before the throw, so that a further write attempt would succeed and
      // leave a file. The empty folder then shows that none was made.
      expect(testing::RemountWritable(dir), "remount rw");
      throw ProgramEndRequested("the terminal is 80 x 24, smaller than 80 x 25");
    });
    expect(run.Go() == InstallEnding::kLeftAtNotice, "ending");
    expect(testing::FileNames(dir).empty(), "files left in the folder");
    expect(!run.Files().IsOpen(kSettingsFileNumber), "settings file left open");
    return expect.Text();
  });
}

TEST_F(InstallerTest, WriteProtectRetry) {
  const auto dir = dir_.Path();
  testing::ExpectInMountNamespace([&]() -> std::string {
    if (!testing::BindReadOnly(dir)) return "SKIP: read-only bind mount failed";
    Failures expect;
    InstallRun run(dir);
    const std::string line1 =
        "        REMOVE DISK FROM DRIVE AND REMOVE WRITE-PROTECT TAB FROM DISK.";
    const std::string line2 = "                        RE-INSERT DISK AND PRESS ENTER!";
    // Checks the whole state of the wait after the given number of refused attempts. A retry must
    // draw the lines in the same place and add one failure tune, with no click.
    auto instructions_shown = [&](int failure_tunes, const std::string& when) {
      expect(run.Row(17) == line1, when + ": row 17 is '" + run.Row(17) + "'");
      expect(run.Row(18) == line2, when + ": row 18 is '" + run.Row(18) + "'");
      // ENTER fills columns 50 to 54, so 49 and 55 are the plain cells on either side of it.
      expect(
          run.Attribute(18, 50) == 15 && run.Attribute(18, 49) == 7 && run.Attribute(18, 55) == 7,
          when + ": ENTER not bright white");
      expect(run.Row(19) == "", when + ": row 19 not blank");
      std::vector<int> notes = Notes({kClick, kClick, kClick, kClick, kClick, kClick});
      for (int i = 0; i < failure_tunes; ++i) {
        const auto failure = TuneNotes(kFailure);
        notes.insert(notes.end(), failure.begin(), failure.end());
      }
      expect(run.Notes() == notes, when + ": tunes played");
      expect(!std::filesystem::exists(dir / "INSTALL.INS"), when + ": a file was written");
    };
    run.Chars("\r\r\r\r\r\r");
    run.Step([&] { instructions_shown(1, "first attempt"); });
    run.Key(pc::Esc());  // does nothing here
    run.Chars("yn ");
    run.Key(pc::Down());
    // The expected tune count is still 1: a write attempt started by one of those keys would have
    // added a second failure tune.
    run.Step([&] { instructions_shown(1, "after other keys"); });
    run.Chars("\r");  // still read-only: the same lines again
    run.Step([&] {
      instructions_shown(2, "second attempt");
      expect(run.State().messageRow == 17, "message row");
      expect(run.State().errorNumber == kDiskWriteProtect, "error number");
      // Done while the program waits after the second refusal, so the Enter queued next starts the
      // first attempt that can succeed.
      expect(testing::RemountWritable(dir), "remount rw");
    });
    run.Chars("\r");
    const InstallEnding ending = run.Go();
    expect(ending == InstallEnding::kDone, "not done");
    expect(run.Row(17) == "                              INSTALLATION DONE!",
           "row 17 is '" + run.Row(17) + "'");
    // The closing message replaces the first instruction line on row 17. The second line has to be
    // blanked separately.
    expect(run.Row(18) == "", "row 18 not blanked");
    expect(ReadFile(dir / "INSTALL.INS") == SettingsFileBytes("\"A:\",\"B:\",-1,-1"),
           "file not written");
    std::vector<int> notes =
        Notes({kClick, kClick, kClick, kClick, kClick, kClick, kFailure, kFailure, kDone});
    expect(run.Notes() == notes, "tunes at the end");
    return expect.Text();
  });
}

// The way out of the write-protect wait when the refusal cannot be removed:
// a first Ctrl-Break silences the failure tune, one while no tune plays ends
// the installation as a disk problem, the earlier settings file untouched.
TEST_F(InstallerTest, CtrlBreakWhileNoTunePlaysLeavesTheWriteProtectWait) {
  const auto dir = dir_.Path();
  const std::string earlier = SettingsFileBytes("\"C:\",\"D:\",0,1");
  // Written before the folder becomes read-only, which would refuse it.
  WriteFile(dir / "INSTALL.INS", earlier);
  testing::ExpectInMountNamespace([&]() -> std::string {
    if (!testing::BindReadOnly(dir)) return "SKIP: read-only bind mount failed";
    Failures expect;
    InstallRun run(dir);
    run.Chars("\r\r\r\r\r\r");
    run.Keys().QueueKey(pc::CtrlC(), std::chrono::milliseconds(100));  // the tune plays
    run.Step([&] {
      expect(run.Stops().size() == 1, "the failure tune was not stopped");
      expect(run.Row(18) == "                        RE-INSERT DISK AND PRESS ENTER!",
             "the wait ended at the first Ctrl-C: '" + run.Row(18) + "'");
    });
    run.Key(pc::Esc());                                         // still nothing
    // The delay of one second puts this key after the failure tune, which the first Ctrl-C has
    // already stopped. With nothing left to silence, it ends the wait.
    run.Keys().QueueKey(pc::CtrlC(), std::chrono::seconds(1));  // no tune plays
    const InstallEnding ending = run.Go();
    expect(ending == InstallEnding::kDiskProblem, "ending");
    expect(Installer::ExitStatus(ending) == 2, "exit status");
    expect(run.Row(17) == "                  INSTALLATION NOT DONE - PROBLEM WITH DISK!",
           "row 17 is '" + run.Row(17) + "'");
    expect(run.Row(18) == "", "row 18 is '" + run.Row(18) + "'");
    expect(ReadFile(dir / "INSTALL.INS") == earlier, "earlier file changed");
    expect(testing::FileNames(dir) == std::set<std::string>{"INSTALL.INS"}, "files left");
    // One failure tune for the refused write and one for the ending. The first is listed in full
    // although it was cut short, because a stop does not remove recorded notes.
    expect(
        run.Notes() == Notes({kClick, kClick, kClick, kClick, kClick, kClick, kFailure, kFailure}),
        "tunes");
    return expect.Text();
  });
}

// Any other write failure (here a full disk) ends the installation without a
// retry, and the earlier settings file stays as it was.
TEST_F(InstallerTest, FullDiskEndsWithProblemWithDisk) {
  const auto dir = dir_.Path();
  testing::ExpectInMountNamespace([&]() -> std::string {
    const std::string earlier = SettingsFileBytes("\"C:\",\"D:\",0,1");
    if (!testing::MountFullDisk(dir, earlier)) return "SKIP: tmpfs mount failed";
    Failures expect;
    InstallRun run(dir);
    run.Chars("\r\r\r\r\r\r");
    const InstallEnding ending = run.Go();
    expect(ending == InstallEnding::kDiskProblem, "ending");
    expect(run.Row(17) == "                  INSTALLATION NOT DONE - PROBLEM WITH DISK!",
           "row 17 is '" + run.Row(17) + "'");
    expect(run.Row(18) == "", "row 18");
    expect(ReadFile(dir / "INSTALL.INS") == earlier, "earlier file changed");
    expect(!run.Files().IsOpen(kSettingsFileNumber), "file left open");
    // A single failure tune, against two in the test above: this failure goes straight to the
    // ending, with no wait and no second attempt.
    expect(run.Notes() == Notes({kClick, kClick, kClick, kClick, kClick, kClick, kFailure}),
           "tunes");
    expect(run.Clock().Now() >= run.SoundEnd(), "closing pause shorter than the tune");
    // FILLER is part of the full-disk setup. Any other name besides the settings file would be a
    // leftover of the failed write.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const auto name = entry.path().filename().string();
      expect(name == "INSTALL.INS" || name == "FILLER", "left behind: " + name);
    }
    return expect.Text();
  });
}

// Write-protected first, then (once writable) full: the second failure ends
// the installation on the message row of the first, here row 18 below a
// drive entry, and the earlier settings file survives both attempts.
TEST_F(InstallerTest, WriteProtectThenFullDiskEndsOnTheSameMessageRow) {
  const auto dir = dir_.Path();
  testing::ExpectInMountNamespace([&]() -> std::string {
    const std::string earlier = SettingsFileBytes("\"C:\",\"D:\",0,1");
    if (!testing::MountFullDisk(dir, earlier)) return "SKIP: tmpfs mount failed";
    // The read-only state is laid over the full disk, so the first attempt meets the write
    // protection. Once that is lifted, the disk underneath is still full and the second attempt
    // meets that instead.
    if (!testing::BindReadOnly(dir)) return "SKIP: read-only bind mount failed";
    Failures expect;
    InstallRun run(dir);
    run.Chars("\r\r\r\rNc\r");  // a drive entry for the program drive: message row 18
    run.Step([&] {
      expect(
          run.Row(18) == "        REMOVE DISK FROM DRIVE AND REMOVE WRITE-PROTECT TAB FROM DISK.",
          "row 18 is '" + run.Row(18) + "'");
      expect(run.Row(19) == "                        RE-INSERT DISK AND PRESS ENTER!",
             "row 19 is '" + run.Row(19) + "'");
      expect(testing::RemountWritable(dir), "remount rw");
    });
    run.Chars("\r");
    const InstallEnding ending = run.Go();
    expect(ending == InstallEnding::kDiskProblem, "ending");
    expect(run.Row(18) == "                  INSTALLATION NOT DONE - PROBLEM WITH DISK!",
           "row 18 is '" + run.Row(18) + "'");
    // The ending takes up one row where the instructions took two, so the lower one must be
    // cleared here as well.
    expect(run.Row(19) == "", "row 19 not blanked: '" + run.Row(19) + "'");
    expect(ReadFile(dir / "INSTALL.INS") == earlier, "earlier file changed");
    expect(!run.Files().IsOpen(kSettingsFileNumber), "file left open");
    // Seven clicks, six questions and one drive entry, then one failure tune for each attempt.
    expect(run.Notes() ==
               Notes({kClick, kClick, kClick, kClick, kClick, kClick, kClick, kFailure, kFailure}),
           "tunes");
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      const auto name = entry.path().filename().string();
      expect(name == "INSTALL.INS" || name == "FILLER", "left behind: " + name);
    }
    return expect.Text();
  });
}

}  // namespace
}  // namespace vaq
