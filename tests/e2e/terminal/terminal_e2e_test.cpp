// console_demo in a real terminal (tmux): the screen as drawn, keys as sent
// by tmux, resizes, and the terminal after the program ends or is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/support/tmux_session.h"
#include "tests/support/temp_dir.h"

namespace {

using vaq::e2e::ShellQuote;
using vaq::e2e::SplitLines;
using vaq::e2e::TmuxSession;
using vaq::e2e::WaitUntil;

// One tmux server of its own per test (own -L socket, no user config).
class TmuxTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!vaq::e2e::HaveTmux()) GTEST_SKIP() << "tmux is not installed";
    // The glyphs are UTF-8 whatever the caller's locale.
    setenv("LC_ALL", "C.UTF-8", 1);
  }

  // A session of the given size running `command` (through sh -c).
  void StartSession(int columns, int rows, const std::string& command) {
    tmux_ = std::make_unique<TmuxSession>("terminal-e2e", dir_.Path(), command, columns, rows);
    ASSERT_TRUE(tmux_->Started());
  }

  // A plain shell with a short prompt, where commands are typed.
  void StartShell(int columns = 80, int rows = 25) {
    StartSession(columns, rows, "env PS1='$ ' sh");
    tmux_->SendLiteral("ulimit -c 0");
    Send("Enter");
  }

  std::string Demo(const std::string& environment = "") const {
    return (environment.empty() ? "" : "env " + environment + " ") + std::string(VAQ_CONSOLE_DEMO) +
           " --pid-file " + ShellQuote(pid_file_);
  }

  void Send(const std::string& keys) { tmux_->SendKeys(keys); }
  std::string Capture(bool escapes = false) { return tmux_->Capture(escapes ? "-e" : ""); }
  std::string Display(const std::string& format) { return tmux_->Display(format); }

  // Waits (bounded) until the pane shows `text`.
  bool WaitFor(const std::string& text, bool escapes = false) {
    return WaitUntil([&] { return Capture(escapes).find(text) != std::string::npos; });
  }

  pid_t DemoPid() {
    pid_t pid = 0;
    WaitUntil([&] {
      std::ifstream in(pid_file_);
      return static_cast<bool>(in >> pid);
    });
    return pid;
  }

  vaq::testing::TempDir dir_{"vaq-terminal-e2e"};
  const std::string pid_file_ = (dir_ / "demo.pid").string();
  std::unique_ptr<TmuxSession> tmux_;
};

const std::string kTopBorder = "\u2552" + [] {
  std::string s;
  for (int i = 0; i < 77; ++i) s += "\u2550";
  return s;
}() + "\u2555";

TEST_F(TmuxTest, DrawsFrameGlyphsAndColoursAt80x25) {
  StartSession(80, 25, Demo());
  ASSERT_TRUE(WaitFor("Keys received")) << Capture();
  const std::vector<std::string> rows = SplitLines(Capture());
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0].substr(0, 9), " VAQ-DIF ");
  EXPECT_EQ(rows[3], kTopBorder);
  EXPECT_EQ(rows[24].substr(0, 23), "OPTION(Esc):   Quit/bye");
  // All 256 glyphs, 32 a row; codes 0 and 255 show as blanks.
  EXPECT_EQ(rows[6].rfind("\u2502   0  ", 0), 0u) << rows[6];
  EXPECT_NE(rows[6].find("\u263A\u263B\u2665\u2666\u2663\u2660\u2022\u25D8\u25CB\u25D9\u2642"
                         "\u2640\u266A\u266B\u263C\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC"
                         "\u21A8\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC"),
            std::string::npos);
  EXPECT_NE(rows[9].find("`abcdefghijklmnopqrstuvwxyz{|}~\u2302"), std::string::npos);
  EXPECT_NE(rows[11].find("\u2591\u2592\u2593\u2502\u2524\u2561\u2562\u2556\u2555\u2563\u2551"),
            std::string::npos);
  EXPECT_NE(rows[13].find("\u03B1\u00DF\u0393\u03C0\u03A3"), std::string::npos);

  const std::string sgr = Capture(true);
  // Black on white label and frame, reverse block, blink, bright colours.
  EXPECT_EQ(sgr.rfind("\x1b[30m\x1b[47m VAQ-DIF ", 0), 0u) << sgr.substr(0, 40);
  EXPECT_NE(sgr.find("\x1b[30m\x1b[47m REVERSE "), std::string::npos);
  // Bright foregrounds are bold as well.
  EXPECT_NE(sgr.find("\x1b[1;5m\x1b[97m BLINKING "), std::string::npos);
  EXPECT_NE(sgr.find("\x1b[34m1"), std::string::npos);            // PC blue
  EXPECT_NE(sgr.find("\x1b[31m4"), std::string::npos);            // PC red
  EXPECT_NE(sgr.find("\x1b[1m\x1b[91mC"), std::string::npos);     // PC light red
  EXPECT_NE(sgr.find("\x1b[97m\x1b[44m 1 "), std::string::npos);  // on blue
  EXPECT_EQ(Display("#{cursor_flag}"), "0\n") << "cursor hidden while running";
}

struct FallbackCase {
  const char* name;
  const char* environment;
  const char* border;  // row 4 starts with
  std::vector<const char*> sgr;
};

class TmuxFallback : public TmuxTest, public testing::WithParamInterface<FallbackCase> {};

TEST_P(TmuxFallback, StaysReadable) {
  const FallbackCase& c = GetParam();
  StartSession(80, 25, Demo(c.environment));
  ASSERT_TRUE(WaitFor("Keys received")) << Capture();
  EXPECT_EQ(SplitLines(Capture())[3].rfind(c.border, 0), 0u) << SplitLines(Capture())[3];
  const std::string sgr = Capture(true);
  for (const char* s : c.sgr) EXPECT_NE(sgr.find(s), std::string::npos) << s;
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, TmuxFallback,
    testing::Values(
        // No colours: the highlights stay reverse video, bright is bold.
        FallbackCase{"NoColor",
                     "NO_COLOR=1",
                     "\u2552\u2550",
                     {"\x1b[7m VAQ-DIF ", "\x1b[7m REVERSE ", "\x1b[1m BRIGHT "}},
        // Eight colours: bright foregrounds in bold.
        FallbackCase{"EightColours",
                     "TERM=screen",
                     "\u2552\u2550",
                     {"\x1b[30m\x1b[47m VAQ-DIF ", "\x1b[1m BRIGHT ", "\x1b[1m\x1b[31mC"}},
        // Not a UTF-8 locale: ASCII stand-ins.
        FallbackCase{"AsciiLocale", "LC_ALL=C", "+=====", {"\x1b[30m\x1b[47m VAQ-DIF "}}),
    [](const testing::TestParamInfo<FallbackCase>& param) {
      return std::string(param.param.name);
    });

TEST_F(TmuxTest, SmallTerminalShowsNoticeThenTheScreenAfterResize) {
  StartSession(60, 20, Demo());
  ASSERT_TRUE(WaitFor("The terminal is too small.")) << Capture();
  EXPECT_TRUE(WaitFor("it has 60 columns and 20 lines."));
  EXPECT_EQ(Capture().find("VAQ-DIF"), std::string::npos);
  Send("Up");  // typed while the notice hides the screen: dropped
  tmux_->Resize(70, 25);
  ASSERT_TRUE(WaitFor("it has 70 columns and 25 lines.")) << Capture();
  tmux_->Resize(80, 25);
  ASSERT_TRUE(WaitFor(kTopBorder)) << Capture();
  Send("Down");
  EXPECT_TRUE(WaitFor("#01   0  80 Down")) << Capture();
  EXPECT_EQ(Capture().find(" Up"), std::string::npos) << Capture();
  EXPECT_EQ(Capture().find("too small"), std::string::npos);
  EXPECT_EQ(SplitLines(Capture())[0].substr(0, 9), " VAQ-DIF ");
}

TEST_F(TmuxTest, LargerTerminalShowsTheScreenTopLeft) {
  StartSession(100, 30, Demo());
  ASSERT_TRUE(WaitFor("Keys received")) << Capture();
  const std::vector<std::string> rows = SplitLines(Capture());
  ASSERT_GE(rows.size(), 30u);
  EXPECT_EQ(rows[0].substr(0, 9), " VAQ-DIF ");
  EXPECT_EQ(rows[3], kTopBorder);
  for (std::size_t r = 25; r < 30; ++r) EXPECT_EQ(rows[r], "") << r;
}

TEST_F(TmuxTest, KeysArriveDecodedInOrder) {
  StartSession(80, 25, Demo());
  ASSERT_TRUE(WaitFor("Keys received")) << Capture();
  // Typed ahead in one go: they keep their order.
  Send("Up Down Left Right Home End PPage NPage IC DC F1 F10");
  ASSERT_TRUE(WaitFor("#12   0  68 F10")) << Capture();
  const std::vector<std::string> expected = {
      "#01   0  72 Up",   "#02   0  80 Down", "#03   0  75 Left", "#04   0  77 Right",
      "#05   0  71 Home", "#06   0  79 End",  "#07   0  73 PgUp", "#08   0  81 PgDn",
      "#09   0  82 Ins",  "#10   0  83 Del",  "#11   0  59 F1",   "#12   0  68 F10"};
  std::string screen = Capture();
  for (const std::string& line : expected) EXPECT_NE(screen.find(line), std::string::npos) << line;
  // Esc alone, then Enter, Ctrl-C (a key, not the end), Tab, Backspace,
  // a letter and Alt-X.
  Send("Escape");
  ASSERT_TRUE(WaitFor("#13  27     Esc")) << Capture();
  Send("Enter C-c Tab BSpace a M-x");
  ASSERT_TRUE(WaitFor("#19   0  45 Alt/other")) << Capture();
  screen = Capture();
  for (const char* line : {"#14  13     Enter", "#15   3     Ctrl-C", "#16   9     Tab",
                           "#17   8     Backspace", "#18  97     'a'"}) {
    EXPECT_NE(screen.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(Display("#{pane_dead}"), "0\n") << "Ctrl-C must not end the program";
}

// After the end, in the shell the program ran from.
void ExpectUsableTerminal(const std::string& capture, const std::string& status) {
  const std::vector<std::string> rows = SplitLines(capture);
  std::size_t border = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i] == kTopBorder) border = i;
  }
  ASSERT_LT(border, rows.size()) << "the last screen is gone:\n" << capture;
  std::size_t status_line = rows.size();
  for (std::size_t i = border; i < rows.size(); ++i) {
    if (rows[i].rfind("STATUS=", 0) == 0) status_line = i;
  }
  ASSERT_LT(status_line, rows.size()) << capture;
  if (status.empty()) {
    EXPECT_NE(rows[status_line], "STATUS=0");
  } else {
    EXPECT_EQ(rows[status_line], "STATUS=" + status);
  }
  // The frame's last lines stand above the shell's output, which starts on a
  // line of its own.
  bool option = false;
  for (std::size_t i = border; i < status_line; ++i) {
    if (rows[i].rfind("OPTION(Esc):   Quit/bye", 0) == 0) option = true;
  }
  EXPECT_TRUE(option) << capture;
  // stty -a lists a mode that is off with a leading "-".
  std::set<std::string> words;
  std::istringstream in(capture);
  for (std::string word; in >> word;) words.insert(word);
  for (const char* mode : {"icanon", "echo", "icrnl", "isig", "ixon", "opost"}) {
    EXPECT_EQ(words.count(mode), 1u) << mode << " is off:\n" << capture;
  }
}

TEST_F(TmuxTest, NormalEndLeavesLastScreenAndUsableTerminal) {
  StartShell();
  Send(ShellQuote(Demo() + "; echo STATUS=$?; stty -a; echo CHECKED") + " Enter");
  ASSERT_TRUE(WaitFor("Keys received")) << Capture();
  Send("q");
  ASSERT_TRUE(WaitFor("\nSTATUS=")) << Capture();
  ASSERT_TRUE(WaitFor("CHECKED\n$")) << Capture();
  const std::string capture = tmux_->Capture("-S -60");
  ExpectUsableTerminal(capture, "0");
  EXPECT_NE(capture.find("Demo ended."), std::string::npos);
  EXPECT_EQ(Display("#{cursor_flag} #{alternate_on}"), "1 0\n");
}

class TmuxKilled : public TmuxTest, public testing::WithParamInterface<int> {};

TEST_P(TmuxKilled, TerminalRestored) {
  const int sig = GetParam();
  StartShell();
  Send(ShellQuote(Demo() + "; echo STATUS=$?; stty -a; echo CHECKED") + " Enter");
  ASSERT_TRUE(WaitFor("Keys received")) << Capture();
  const pid_t pid = DemoPid();
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, sig), 0);
  // Ended by the signal; a crash signal may instead end in a sanitizer's
  // report (its handler runs after ours), with some other failing status.
  const bool crash = sig == SIGSEGV;
  const std::string status = crash ? "" : std::to_string(128 + sig);
  ASSERT_TRUE(WaitFor("\nSTATUS=")) << Capture();
  ASSERT_TRUE(WaitFor("CHECKED\n$")) << Capture();
  ExpectUsableTerminal(tmux_->Capture("-S -60"), status);
  EXPECT_EQ(Display("#{cursor_flag} #{alternate_on}"), "1 0\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, TmuxKilled, testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGSEGV),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

}  // namespace
