// The terminal front end on a real pseudo-terminal: what it writes, the keys
// it reads, the modes it sets and puts back.
#include "services/terminal/terminal_backend.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "services/console/screen_model.h"
#include "services/text/pc_keys.h"

namespace vaq {
namespace {

using std::chrono::milliseconds;

// An SGR sequence (ESC [ ... m) that holds parameter `n` (e.g. 7 for reverse).
bool HasSgr(const std::string& out, int n) {
  for (std::size_t at = out.find("\x1b["); at != std::string::npos;
       at = out.find("\x1b[", at + 1)) {
    // The parameters run up to the first character that is neither digit nor semicolon. ESC [?25l
    // stops at once on the question mark, which is not m, so it is skipped.
    const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
    if (end == std::string::npos || out[end] != 'm') continue;
    std::string parameters = out.substr(at + 2, end - at - 2);
    // Parameters are compared whole, so looking for 7 in "30;47" compares 30 and 47 and does not
    // match the 7 inside 47.
    std::size_t start = 0;
    while (start <= parameters.size()) {
      std::size_t stop = parameters.find(';', start);
      if (stop == std::string::npos) stop = parameters.size();
      if (parameters.substr(start, stop - start) == std::to_string(n)) return true;
      start = stop + 1;
    }
  }
  return false;
}

// Runs a TerminalBackend on the slave end of a pseudo-terminal while the test plays the terminal
// on the master end: Type sends keys, Drain collects output, Resize changes the window. Start is
// left to each test, so that options and failures can be tested too.
class PtyTerminal : public testing::Test {
 protected:
  void SetUp() override {
    winsize size{};
    // 25 rows by 80 columns is just enough for the whole screen, so no test begins at the "too
    // small" notice.
    size.ws_row = 25;
    size.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &size), 0);
    ASSERT_EQ(fcntl(master_, F_SETFL, O_NONBLOCK), 0);
    // Taken before any backend starts: the restore tests compare the modes found afterwards with
    // these.
    ASSERT_EQ(tcgetattr(slave_, &original_), 0);
  }
  void TearDown() override {
    // The backend goes first, while its descriptors are still open, so anything it does to the
    // terminal on destruction still reaches it.
    backend_.reset();
    Drain();
    close(slave_);
    close(master_);
  }

  // Fills in what the test left unset and keeps the rest; unicode counts as unset only when it
  // holds no value, so an explicit false survives. The reference is good until the next Make or
  // TearDown. A second Make builds the new backend before the old one is destroyed, so End the old
  // one first.
  TerminalBackend& Make(TerminalOptions options = {}) {
    options.input_fd = slave_;
    options.output_fd = slave_;
    if (options.term.empty()) options.term = "xterm-256color";
    if (!options.unicode) options.unicode = true;
    backend_ = std::make_unique<TerminalBackend>(options);
    return *backend_;
  }

  // Everything written to the terminal until it has been quiet a moment.
  std::string Drain() {
    // Output is taken out as it is read, so each call returns only what was written since the last
    // one. Tests call it to discard start-up or earlier painting before they check the next step.
    std::string out;
    char buffer[4096];
    for (;;) {
      pollfd fd{master_, POLLIN, 0};
      // 50 ms without output counts as quiet; a test that expects no output therefore waits this
      // long.
      if (poll(&fd, 1, 50) <= 0) return out;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return out;
      out.append(buffer, static_cast<std::size_t>(n));
    }
  }

  // Bytes written to the master arrive as keyboard input on the slave.
  void Type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void Resize(int rows, int columns) {
    winsize size{};
    // Both ends of a pty share one window size, so setting it on the master is what the backend
    // finds on its slave descriptor.
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0);
    raise(SIGWINCH);  // the pty is not our controlling terminal: signal ourselves
  }

  int master_ = -1;
  int slave_ = -1;
  termios original_{};
  std::unique_ptr<TerminalBackend> backend_;
};

TEST_F(PtyTerminal, RefusesSomethingThatIsNotATerminal) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  TerminalOptions options;
  // Built directly, because Make would replace the pipe's descriptors with the pty.
  options.input_fd = fds[0];
  options.output_fd = fds[1];
  TerminalBackend backend(options);
  EXPECT_THROW(backend.Start(), TerminalError);
  EXPECT_FALSE(backend.Started());
  close(fds[0]);
  close(fds[1]);
}

TEST_F(PtyTerminal, UnknownTerminalTypeIsAnError) {
  TerminalOptions options;
  options.term = "no-such-terminal-type";
  EXPECT_THROW(Make(options).Start(), TerminalError);
  EXPECT_FALSE(backend_->Started());
}

// TERM missing or empty: the message says so and how to set it, for the
// program named in the options.
TEST_F(PtyTerminal, TermNotSetSaysHowToSetIt) {
  // Copied into a string, since the pointer from getenv may no longer be valid once setenv or
  // unsetenv has run.
  const char* saved = std::getenv("TERM");
  const std::string before = saved != nullptr ? saved : "";
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    if (value == nullptr) {
      unsetenv("TERM");
    } else {
      setenv("TERM", value, 1);
    }
    // The term option stays empty so that the environment decides; Make would fill in
    // xterm-256color and hide the case.
    TerminalOptions options;
    options.program = "vaq-install";
    options.input_fd = slave_;
    options.output_fd = slave_;
    TerminalBackend backend(options);
    try {
      backend.Start();
      ADD_FAILURE() << "started without TERM";
    } catch (const TerminalError& error) {
      const std::string what = error.what();
      // rfind with position 0 can match only at the start, so this tests how the message begins.
      EXPECT_EQ(what.rfind(value == nullptr ? "TERM is not set" : "TERM is empty", 0), 0u) << what;
      EXPECT_TRUE(what.ends_with("e.g. TERM=xterm-256color vaq-install")) << what;
    }
    EXPECT_FALSE(backend.Started());
  }
  // The environment belongs to the whole test process, so later tests need the old state back,
  // including the state of not being set.
  if (saved != nullptr) {
    setenv("TERM", before.c_str(), 1);
  } else {
    unsetenv("TERM");
  }
  EXPECT_EQ(Drain(), "") << "nothing is sent to a terminal that is not used";
}

TEST_F(PtyTerminal, SendsOnlyWhatChanged) {
  TerminalBackend& terminal = Make();
  terminal.Start();
  Drain();
  ScreenModel screen;
  screen.Locate(2, 3);
  screen.PrintText("HELLO WORLD");
  terminal.Present(screen);
  EXPECT_NE(Drain().find("HELLO WORLD"), std::string::npos);

  terminal.Present(screen);
  EXPECT_EQ(Drain(), "") << "an unchanged screen sends nothing";

  screen.Locate(2, 3);
  // Overwrites only the H of HELLO, so exactly one cell differs from the picture sent before.
  screen.PrintText("J");
  terminal.Present(screen);
  const std::string change = Drain();
  EXPECT_NE(change.find('J'), std::string::npos);
  EXPECT_EQ(change.find("WORLD"), std::string::npos);
  // Room for a cursor move such as ESC [2;3H (6 bytes), a short style change and the letter, but
  // not for a repainted row of 80 cells.
  EXPECT_LT(change.size(), 24u) << change;
}

TEST_F(PtyTerminal, RawModesWhileRunningAndRestoredAtEnd) {
  TerminalBackend& terminal = Make();
  terminal.Start();
  termios running{};
  ASSERT_EQ(tcgetattr(slave_, &running), 0);
  EXPECT_EQ(running.c_lflag & (ICANON | ECHO | ISIG), 0u) << "Ctrl-C must arrive as a key";
  EXPECT_EQ(running.c_iflag & ICRNL, 0u) << "Enter must arrive as 13";
  const std::string start = Drain();
  EXPECT_NE(start.find("\x1b[?25l"), std::string::npos) << "cursor hidden";

  ScreenModel screen;
  screen.Locate(3, 1);
  screen.PrintText("LAST SCREEN");
  terminal.Present(screen);
  Drain();
  // Puts the cursor on the line below the text, which is where the shell prompt should continue
  // after End.
  screen.NewLine();
  terminal.End(screen);
  const std::string end = Drain();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, original_.c_lflag);
  EXPECT_EQ(after.c_iflag, original_.c_iflag);
  EXPECT_EQ(after.c_oflag, original_.c_oflag);
  // Back on the normal screen, the last screen printed again: two empty
  // lines, the text, and the cursor shown on the line below.
  const std::size_t normal = end.rfind("\x1b[?1049l");
  ASSERT_NE(normal, std::string::npos);
  // Searching from the switch back to the normal screen keeps text painted on the program's own
  // screen from counting.
  const std::size_t text = end.find("LAST SCREEN", normal);
  ASSERT_NE(text, std::string::npos);
  EXPECT_EQ(std::count(end.begin() + static_cast<std::ptrdiff_t>(normal),
                       end.begin() + static_cast<std::ptrdiff_t>(text), '\n'),
            2);
  EXPECT_EQ(std::count(end.begin() + static_cast<std::ptrdiff_t>(text), end.end(), '\n'), 1);
  EXPECT_NE(end.find("\x1b[?25h", text), std::string::npos);
  EXPECT_FALSE(terminal.Started());
}

// One attribute byte shown under one colour setting, with the SGR parameters its output must and
// must not contain.
struct ColourCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits or
  // underscores.
  const char* name;
  // Without a value the backend chooses the mode itself from the terminal type and NO_COLOR.
  std::optional<ColorMode> mode;
  bool no_color;
  // Bits 0-3 are the foreground, bits 4-6 the background and bit 7 blink.
  std::uint8_t attribute;
  std::vector<int> present;  // SGR parameters that must appear
  std::vector<int> absent;
};

class PtyColours : public PtyTerminal, public testing::WithParamInterface<ColourCase> {};

TEST_P(PtyColours, ShowsAttribute) {
  const ColourCase& c = GetParam();
  // Set before the backend is made and removed right after Start, so the setting does not leak
  // into later cases.
  if (c.no_color) setenv("NO_COLOR", "1", 1);
  TerminalOptions options;
  options.color_mode = c.mode;
  TerminalBackend& terminal = Make(options);
  terminal.Start();
  unsetenv("NO_COLOR");
  Drain();
  ScreenModel screen;
  // SetColors takes blink as 16 added to the foreground: 0x8F becomes 15 + 16 = 31 on 0, and 0x70
  // becomes 0 on 7.
  screen.SetColors((c.attribute & 15) | (c.attribute & 128 ? 16 : 0), (c.attribute >> 4) & 7);
  screen.PrintText("SAMPLE");
  terminal.Present(screen);
  const std::string out = Drain();
  EXPECT_NE(out.find("SAMPLE"), std::string::npos);
  for (int n : c.present) EXPECT_TRUE(HasSgr(out, n)) << "SGR " << n << " missing";
  for (int n : c.absent) EXPECT_FALSE(HasSgr(out, n)) << "SGR " << n << " unexpected";
}

// PC colours are renumbered for ANSI: light red 0x0C is 8 + 4, and PC red 4 is ANSI 1, giving 91
// with sixteen colours and 31 plus bold (1) with eight. In monochrome no colour parameter may
// appear, and a light background turns into reverse video (7).
INSTANTIATE_TEST_SUITE_P(
    Modes, PtyColours,
    testing::Values(
        // 0 on 7, the PC's reverse video: black on white.
        ColourCase{"ReverseSixteen", std::nullopt, false, 0x70, {30, 47}, {7}},
        ColourCase{"LightRedSixteen", std::nullopt, false, 0x0C, {91, 40, 1}, {}},
        ColourCase{"BlinkBrightWhite", std::nullopt, false, 0x8F, {97, 5, 1}, {}},
        ColourCase{"LightRedEight", ColorMode::kEight, false, 0x0C, {31, 1}, {91}},
        ColourCase{"ReverseMonochrome", ColorMode::kMonochrome, false, 0x70, {7}, {30, 47}},
        ColourCase{"BrightMonochrome", ColorMode::kMonochrome, false, 0x0F, {1}, {37, 97, 7}},
        ColourCase{"ReverseNoColor", std::nullopt, true, 0x70, {7}, {30, 47}}),
    [](const testing::TestParamInfo<ColourCase>& param) { return std::string(param.param.name); });

TEST_F(PtyTerminal, Cp437GlyphsAsUnicodeOrAscii) {
  for (bool unicode : {true, false}) {
    TerminalOptions options;
    options.unicode = unicode;
    TerminalBackend& terminal = Make(options);
    terminal.Start();
    Drain();
    ScreenModel screen;
    // 0x01 and 0x7F are control codes to a terminal but glyphs in CP437, so they must go out as a
    // smiley and a house, or as @ and ^ in ASCII, never as raw bytes.
    screen.PrintText("\xD5\xCD\xB8\x01\x7F");
    terminal.Present(screen);
    const std::string out = Drain();
    if (unicode) {
      EXPECT_NE(out.find("\u2552\u2550\u2555\u263A\u2302"), std::string::npos);
    } else {
      EXPECT_NE(out.find("+=+@^"), std::string::npos);
    }
    // The first backend gives the terminal back before the next round's Make starts over on the
    // same pty.
    terminal.End(screen);
    Drain();
  }
}

// vt100's terminfo pads cup, sgr0, rev and bold with delays ("$<5>"); they
// are not bytes for the terminal, which would show them as text.
TEST_F(PtyTerminal, PaddingOfTheTerminalDescriptionIsNeverSent) {
  TerminalOptions options;
  options.term = "vt100";
  // Monochrome turns the two colour pairs below into reverse video and bold, which are among the
  // padded capabilities.
  options.color_mode = ColorMode::kMonochrome;
  TerminalBackend& terminal = Make(options);
  terminal.Start();
  ScreenModel screen;
  screen.Locate(3, 10);
  screen.SetColors(0, 7);
  screen.PrintText("REVERSE");
  screen.SetColors(15, 0);
  screen.Locate(5, 10);
  screen.PrintText("BRIGHT");
  terminal.Present(screen);
  terminal.End(screen);
  // Drained only once, after End, so the start-up, painting and restoring sequences are all
  // searched for padding.
  const std::string out = Drain();
  EXPECT_NE(out.find("REVERSE"), std::string::npos);
  EXPECT_NE(out.find("\x1b[7m"), std::string::npos) << "reverse video still sent";
  EXPECT_NE(out.find("\x1b[3;1H"), std::string::npos) << "cursor moves still sent";
  EXPECT_EQ(out.find("$<"), std::string::npos) << out;
}

TEST_F(PtyTerminal, DecodesKeysInOrder) {
  TerminalBackend& terminal = Make();
  terminal.Start();
  // Up, a, Ctrl-C, Enter, F1 and PgUp in a single write: the decoder has to cut the run of bytes
  // into keys and keep the remainder for the following calls.
  Type("\x1b[Aa\x03\r\x1bOP\x1b[5~");
  EXPECT_EQ(terminal.NextKey(milliseconds(500)), pc::Up());
  EXPECT_EQ(terminal.NextKey(milliseconds(500)), "a");
  EXPECT_EQ(terminal.NextKey(milliseconds(500)), pc::CtrlC());
  EXPECT_EQ(terminal.NextKey(milliseconds(500)), pc::Enter());
  EXPECT_EQ(terminal.NextKey(milliseconds(500)), pc::F(1));
  EXPECT_EQ(terminal.NextKey(milliseconds(500)), pc::PgUp());
  // With all keys taken, both no wait and a short wait end in an empty key rather than an error.
  EXPECT_EQ(terminal.NextKey(milliseconds(0)), "");
  EXPECT_EQ(terminal.NextKey(milliseconds(20)), "");
}

TEST_F(PtyTerminal, LoneEscArrivesOnItsOwn) {
  TerminalBackend& terminal = Make();
  terminal.Start();
  // ESC also begins every function key sequence used here, so it can be reported as a key only
  // once no further bytes follow.
  Type("\x1b");
  EXPECT_EQ(terminal.NextKey(milliseconds(2000)), pc::Esc());
  Type("\x1b");
  // Polled with short waits, as the console does, it still comes through.
  Text key;
  // Up to 400 waits of 5 ms, about 2 seconds. A pending ESC has to survive calls that return
  // empty, or it would be lost between polls.
  for (int i = 0; i < 400 && key.empty(); ++i) key = terminal.NextKey(milliseconds(5));
  EXPECT_EQ(key, pc::Esc());
}

TEST_F(PtyTerminal, SmallTerminalShowsNoticeUntilEnlarged) {
  TerminalBackend& terminal = Make();
  terminal.Start();
  ScreenModel screen;
  screen.Locate(10, 5);
  screen.PrintText("CONTENT");
  terminal.Present(screen);
  Drain();

  // Smaller than 80 by 25 in both directions.
  Resize(20, 60);
  Type("\x1b[B");
  // Keys typed while the notice hides the screen would act unseen: dropped.
  EXPECT_EQ(terminal.NextKey(milliseconds(300)), "");
  Type("\x03");
  EXPECT_EQ(terminal.NextKey(milliseconds(500)), pc::CtrlC()) << "Ctrl-C still stops a tune";
  EXPECT_TRUE(terminal.TooSmall());
  std::string out = Drain();
  EXPECT_NE(out.find("too small"), std::string::npos);
  EXPECT_EQ(out.find("CONTENT"), std::string::npos);

  screen.Locate(11, 5);
  screen.PrintText("MORE");  // drawn while small: kept for later
  terminal.Present(screen);
  EXPECT_EQ(Drain().find("MORE"), std::string::npos);

  Resize(30, 100);
  // CONTENT has not changed since the first Present, yet it must be sent again: the notice
  // overwrote it, so enlarging calls for a full repaint rather than only the differences.
  terminal.Present(screen);
  EXPECT_FALSE(terminal.TooSmall());
  out = Drain();
  EXPECT_NE(out.find("CONTENT"), std::string::npos);
  EXPECT_NE(out.find("MORE"), std::string::npos);
  EXPECT_EQ(terminal.TerminalRows(), 30);
  EXPECT_EQ(terminal.TerminalColumns(), 100);
}

// The notice says how to leave; Esc at it ends the program at once, and the
// screen the user never saw is not printed at the end.
TEST_F(PtyTerminal, EscAtTheNoticeEndsTheProgram) {
  TerminalBackend& terminal = Make();
  terminal.Start();
  ScreenModel screen;
  screen.PrintText("HIDDEN SCREEN");
  terminal.Present(screen);
  // One row short of 25 is already too small, even at full width.
  Resize(24, 80);
  // The Down key starts with the same byte as Esc, so this also shows that a key sequence is not
  // taken for a request to quit.
  Type("a\r\x1b[B");
  EXPECT_EQ(terminal.NextKey(milliseconds(300)), "") << "other keys are dropped";
  std::string out = Drain();
  EXPECT_NE(out.find("Please enlarge the window."), std::string::npos) << out;
  EXPECT_NE(out.find("Press Esc to quit."), std::string::npos) << out;
  EXPECT_FALSE(terminal.LeftAtNotice());
  Type("\x1b");
  // Leaving is reported by an exception from NextKey; the terminal is restored only by the End
  // call that follows.
  EXPECT_THROW(terminal.NextKey(milliseconds(1000)), ProgramEndRequested);
  EXPECT_TRUE(terminal.LeftAtNotice());
  terminal.End(screen);
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, original_.c_lflag);
  out = Drain();
  const std::size_t normal = out.find("\x1b[?1049l");
  ASSERT_NE(normal, std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[?25h", normal), std::string::npos);
  // The first Present did paint this text, but the Drain above removed that output, so only what
  // End wrote is searched.
  EXPECT_EQ(out.find("HIDDEN SCREEN"), std::string::npos) << out;
}

// On a very low terminal the lines that say what to do are the ones kept.
TEST_F(PtyTerminal, LowTerminalKeepsTheNoticeLinesThatSayWhatToDo) {
  TerminalBackend& terminal = Make();
  terminal.Start();
  // Two rows cannot hold all the notice's lines, so the "too small" line is the one that gives
  // way.
  Resize(2, 40);
  // Present alone brings up the notice after a resize; no key has to be read first.
  terminal.Present(ScreenModel());
  const std::string out = Drain();
  EXPECT_NE(out.find("Please enlarge the window."), std::string::npos) << out;
  EXPECT_NE(out.find("Press Esc to quit."), std::string::npos) << out;
  EXPECT_EQ(out.find("too small"), std::string::npos) << out;
}

TEST_F(PtyTerminal, FatalErrorPathRestoresOnce) {
  TerminalBackend& terminal = Make();
  terminal.Start();
  ScreenModel screen;
  screen.PrintText("BEFORE THE ERROR");
  terminal.Present(screen);
  Drain();
  // Called on the class without an object, as a fatal error handler would have none at hand; it
  // acts on the backend that is running and prints the screen last presented.
  TerminalBackend::RestoreForFatalError();
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, original_.c_lflag);
  const std::string out = Drain();
  const std::size_t normal = out.find("\x1b[?1049l");
  ASSERT_NE(normal, std::string::npos);
  EXPECT_NE(out.find("BEFORE THE ERROR", normal), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h", normal), std::string::npos);
  // A normal End after the fatal path must do nothing, or the screen would be printed twice.
  terminal.End(screen);
  EXPECT_EQ(Drain(), "") << "the terminal was already given back";
}

// A program killed by a signal leaves the terminal restored and the last
// screen printed on the normal screen.
class PtySignals : public PtyTerminal, public testing::WithParamInterface<int> {};

TEST_P(PtySignals, RestoresTerminalThenDies) {
  const int sig = GetParam();
  // The child writes a byte here once its screen is painted, so the signal cannot arrive before
  // there is something to restore.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Several of the signals dump core by default; a limit of zero keeps core files from being
    // left behind.
    const rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    close(ready[0]);
    TerminalOptions options;
    options.input_fd = slave_;
    options.output_fd = slave_;
    options.term = "xterm-256color";
    options.unicode = true;
    TerminalBackend terminal(options);
    try {
      terminal.Start();
    } catch (...) {
      // _exit ends the child without running the test framework's cleanup a second time.
      _exit(3);
    }
    ScreenModel screen;
    screen.PrintText("KILLED HERE");
    terminal.Present(screen);
    [[maybe_unused]] ssize_t n = write(ready[1], "r", 1);
    // Waits for keys until the signal ends the process; the child has no other way out of this
    // loop.
    for (;;) terminal.NextKey(milliseconds(1000));
  }
  // With the parent's write end closed, a child that dies early makes the read return 0 and the
  // test fail, instead of blocking forever.
  close(ready[1]);
  char byte;
  ASSERT_EQ(read(ready[0], &byte, 1), 1);
  close(ready[0]);
  // Discards the painted screen, so the output checked below was written in response to the
  // signal.
  Drain();
  ASSERT_EQ(kill(child, sig), 0);
  int status = 0;
  // Waiting for the child's death first ensures that its restoring is finished before the modes
  // and output are examined.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Killed by the signal (or, under a sanitizer's own crash handler, exited
  // with an error), never a clean exit.
  EXPECT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == sig) ||
              (WIFEXITED(status) && WEXITSTATUS(status) != 0));
  termios after{};
  // The parent's own slave descriptor keeps the pty open after the child is gone, so its modes can
  // still be read.
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, original_.c_lflag);
  EXPECT_EQ(after.c_iflag, original_.c_iflag);
  const std::string out = Drain();
  const std::size_t normal = out.find("\x1b[?1049l");
  ASSERT_NE(normal, std::string::npos) << "left the program's screen";
  EXPECT_NE(out.find("KILLED HERE", normal), std::string::npos);
  EXPECT_NE(out.find("\x1b[?25h", normal), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, PtySignals,
                         testing::Values(SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGSEGV, SIGABRT, SIGBUS,
                                         SIGFPE, SIGILL),
                         [](const testing::TestParamInfo<int>& param) {
                           // Gives the name without its prefix, such as TERM for SIGTERM, to label
                           // each case.
                           return std::string(sigabbrev_np(param.param));
                         });

}  // namespace
}  // namespace vaq
