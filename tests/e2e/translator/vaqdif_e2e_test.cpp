// vaqdif in a real terminal (tmux): the pages, a translation that succeeds and
// one that fails, the quit, the no-data-files exit, and the shell afterwards.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/e2e/translator/tmux_session.h"

namespace vaq::e2e {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "vaq-e2e-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& Path() const { return path_; }
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ / name, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  fs::path path_;
};

std::string Bytes(std::initializer_list<int> codes) {
  std::string s;
  for (int c : codes) s.push_back(static_cast<char>(c));
  return s;
}

// A data file of two variables and two rows: DIST (input) and PRESS (output).
std::string SampleDataFile() {
  std::string file(7 * 64, '\0');
  auto put = [&](int record, int offset, const std::string& bytes) {
    file.replace(static_cast<std::size_t>((record - 1) * 64 + offset), bytes.size(), bytes);
  };
  put(1, 0, "$DF");
  put(1, 4, Bytes({0, 0, 0, 0x82}));     // format 2
  put(1, 8, Bytes({0, 0, 0, 0x82}));     // 2 variables
  put(1, 12, Bytes({0, 0, 0x60, 0x83}));  // first data record 7
  put(3, 3, Bytes({0, 0, 0, 0x81}));     // variable 1, input
  put(3, 7, "DIST        FT          ");
  put(5, 3, Bytes({0, 0, 0x80, 0x82}));  // variable -2, output
  put(5, 7, "PRESS       PSI         ");
  put(7, 0, Bytes({0x78, 0xC1, 0x07, 0x95}));  // codes 1112111
  put(7, 4, Bytes({0x38, 0xA2, 0x07, 0x95}));  // codes 1111111
  put(7, 8, Bytes({0, 0, 0x48, 0x87}));        // 100
  put(7, 12, Bytes({0, 0, 0x48, 0x84}));       // 12.5
  put(7, 16, Bytes({0, 0, 0x48, 0x88}));       // 200
  put(7, 20, Bytes({0, 0, 0x50, 0x82}));       // 3.25
  put(7, 24, "EOD ");
  return file;
}

// Its translation, up to and including the end-of-file byte.
std::string SampleDif() {
  const char* lines[] = {
      "TABLE", "0,1", "\"\"", "TUPLES", "0, 3 ", "\"\"", "DATA", "0,0", "\"\"",
      "-1,0", "BOT", "1,0", "\"INPUT       \"", "1,0", "\"            \"", "1,0",
      "\"OUTPUT      \"", "-1,0", "BOT", "1,0", "\"DIST        \"", "1,0", "\"            \"",
      "1,0", "\"PRESS       \"", "-1,0", "BOT", "1,0", "\"FT          \"", "1,0",
      "\"            \"", "1,0", "\"PSI         \"", "-1,0", "BOT", "0, 100 ", "V", "1,0",
      "\"\"", "0, 12.5 ", "V", "-1,0", "BOT", "0, 200 ", "V", "1,0", "\"* => \"",
      "0, 3.25 ", "V", "-1,0", "BOT", "-1,0", "EOD",
  };
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\r\n";
  return text + "\x1A";
}

std::string Program() { return VAQDIF_PATH; }

std::string Launch(const std::string& environment = "") {
  return "exec env VAQ_SOUND=off " + environment + " " + ShellQuote(Program());
}

// The text of a row from a column (from 1), as long as `width`.
std::string At(TmuxSession& s, int row, int column, std::size_t width) {
  std::string text = s.Row(row);
  text.resize(std::max(text.size(), static_cast<std::size_t>(column - 1) + width), ' ');
  return text.substr(static_cast<std::size_t>(column - 1), width);
}

std::string Centred(const std::string& text) {
  return std::string((80 - text.size()) / 2, ' ') + text;
}

class VaqdifE2e : public testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTmux()) GTEST_SKIP() << "tmux is not installed";
  }
  // Quits through the confirmation and expects a clean end.
  void Quit(TmuxSession& s) {
    s.SendKeys("Escape");
    ASSERT_TRUE(s.WaitFor([](TmuxSession& t) { return t.ScreenWithColours().find(" Quit/bye ") !=
                                                      std::string::npos; }));
    std::this_thread::sleep_for(milliseconds(150));
    s.SendKeys("Enter");
    ASSERT_TRUE(s.WaitForExit(seconds(8)));
    EXPECT_EQ(s.ExitStatus(), 0);
  }
};

TEST_F(VaqdifE2e, ExplanationPageThenGridThenQuit) {
  TempDir dir;
  dir.Write("b1.df", "x");
  dir.Write("A.DF", "x");
  dir.Write("NOTES.TXT", "x");
  TmuxSession s("pages", dir.Path(), Launch("VAQ_DRIVE=A"));
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  EXPECT_EQ(At(s, 1, 1, 9), " VAQ-DIF ");
  EXPECT_EQ(At(s, 1, 68, 12), " TITLE PAGE ");
  EXPECT_EQ(s.Row(3), Centred(" VAQ TO DIF DATA TRANSLATOR - VERSION 1.0 "));
  EXPECT_EQ(At(s, 6, 3, 7), "PURPOSE");
  EXPECT_EQ(At(s, 15, 3, 76),
            "extension  \".DF\")  currently on disk drive A.   Move the highlight  to  the");
  EXPECT_EQ(At(s, 23, 28, 25), " PRESS ENTER TO CONTINUE ");
  EXPECT_EQ(At(s, 25, 1, 23), "OPTION(Esc):   Quit/bye");

  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("DATA FILES ON DISK DRIVE A"));
  EXPECT_EQ(At(s, 1, 63, 17), " DATA FILES PAGE ");
  EXPECT_EQ(At(s, 6, 5, 10), " A        ");
  EXPECT_EQ(At(s, 6, 17, 10), " B1       ");
  EXPECT_EQ(s.ScreenText().find("NOTES"), std::string::npos);

  // The highlight moves with the arrow keys; PgUp leads back to the first page.
  s.SendKeys("Right");
  s.SendKeys("PageUp");
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  s.SendKeys("PageDown");
  ASSERT_TRUE(s.WaitForPrompt("DATA FILES ON DISK DRIVE A"));
  Quit(s);
  // The farewell screen is blank.
  EXPECT_EQ(s.ScreenText().find("VAQ-DIF"), std::string::npos);
}

TEST_F(VaqdifE2e, SuccessfulTranslationWritesTheDifFile) {
  TempDir dir;
  dir.Write("SAMPLE.DF", SampleDataFile());
  TmuxSession s("success", dir.Path(), Launch());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("DATA FILES ON DISK DRIVE C"));
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("has been written"));
  EXPECT_EQ(s.Row(11), Centred("Translating data file SAMPLE to DIF format...One moment please!"));
  EXPECT_EQ(s.Row(14), Centred("File SAMPLE.DIF has been written to disk drive C"));
  EXPECT_EQ(At(s, 16, 28, 25), " PRESS ENTER TO CONTINUE ");

  std::string dif = dir.Read("SAMPLE.DIF");
  std::string expected = SampleDif();
  ASSERT_GE(dif.size(), expected.size());
  EXPECT_EQ(dif.substr(0, expected.size()), expected);
  EXPECT_EQ(dif.size() % 128, 0u);

  // Enter: back to the grid, the messages gone.
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitFor([](TmuxSession& t) { return t.Row(14).empty(); }));
  EXPECT_EQ(At(s, 6, 5, 10), " SAMPLE   ");
  std::this_thread::sleep_for(milliseconds(150));
  Quit(s);
}

TEST_F(VaqdifE2e, FailedTranslationShowsTheReason) {
  TempDir dir;
  dir.Write("BAD.DF", "not a data file");
  TmuxSession s("failure", dir.Path(), Launch());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  s.SendKeys("KP3");  // the keypad 3 is PgDn
  ASSERT_TRUE(s.WaitForPrompt("DATA FILES ON DISK DRIVE C"));
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("is not a valid data file"));
  EXPECT_EQ(s.Row(14), Centred("File BAD is not a valid data file"));
  EXPECT_FALSE(fs::exists(dir.Path() / "BAD.DIF"));
  // PgUp: the explanation page.
  s.SendKeys("PageUp");
  ASSERT_TRUE(s.WaitForPrompt("PURPOSE"));
  Quit(s);
}

TEST_F(VaqdifE2e, NoDataFilesEndsAtOnce) {
  TempDir dir;
  dir.Write("README.TXT", "x");
  TmuxSession s("nodata", dir.Path(), Launch());
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForExit(seconds(8)));
  EXPECT_EQ(s.ExitStatus(), 0);
  std::string screen = s.ScreenText();
  EXPECT_NE(screen.find("NO DATA FILES ON DISK DRIVE C"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("VAQ-DIF"), std::string::npos) << screen;
}

// Started from a shell, the program hands the terminal back as it found it.
TEST_F(VaqdifE2e, TheShellIsUsableAfterwards) {
  TempDir dir;
  dir.Write("A.DF", "x");
  TmuxSession s("shell", dir.Path(), "exec env PS1='$ ' VAQ_SOUND=off sh");
  ASSERT_TRUE(s.Started());
  ASSERT_TRUE(s.WaitForText("$"));
  s.SendLiteral(ShellQuote(Program()) + "; echo status=$?");
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForPrompt("PRESS ENTER TO CONTINUE"));
  s.SendKeys("Escape");
  std::this_thread::sleep_for(milliseconds(300));
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForText("status=0", seconds(8)));

  s.SendLiteral("stty -a | tr ' ;' '\\n\\n' | grep -x -e icanon -e echo -e -icanon -e -echo | "
                "tr '\\n' ' '; echo :$((40+2))");
  s.SendKeys("Enter");
  ASSERT_TRUE(s.WaitForText(" :42\n", seconds(5))) << s.ScreenText();
  std::string screen = s.ScreenText();
  EXPECT_NE(screen.find("icanon echo :42"), std::string::npos) << screen;
  s.SendLiteral("echo typed-and-seen");
  ASSERT_TRUE(s.WaitForText("$ echo typed-and-seen"));
  s.SendKeys("Enter");
  EXPECT_TRUE(s.WaitForText("\ntyped-and-seen\n"));
}

}  // namespace
}  // namespace vaq::e2e
