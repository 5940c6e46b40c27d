// console_demo: a test screen on the real terminal. It shows the
// translator's frame, all 256 code page 437 glyphs, the colours, reverse
// video and blink, and lists the keys it receives in PC form. "q" ends it.
//
//   console_demo [--pid-file PATH]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <string>

#include "services/clock/clock.h"
#include "services/console/console.h"
#include "services/console/screen_model.h"
#include "services/terminal/screen_dump.h"
#include "services/terminal/terminal_backend.h"
#include "services/text/pc_keys.h"
#include "translator/frame/frame.h"

namespace {

using vaq::Cell;
using vaq::CellGrid;
using vaq::Console;
using vaq::Text;

constexpr int kGlyphTop = 7;     // rows 7 to 14: 8 rows of 32 codes
constexpr int kGlyphColumn = 8;  // first glyph column
constexpr int kKeyTop = 7;       // key log rows 7 to 21
constexpr int kKeyLines = 15;
constexpr int kKeyColumn = 46;

// The glyph table holds codes that printing treats as control codes (7, 9,
// 10, 12, 13, 28, 29), so it is laid over the console's cells here, the way
// the PC's write-character service would put them.
class GlyphOverlay : public vaq::ConsoleBackend {
 public:
  explicit GlyphOverlay(vaq::TerminalBackend& terminal) : terminal_(terminal) {}
  void Start() override { terminal_.Start(); }
  void Present(const vaq::ScreenModel& screen) override {
    // The same model at an unchanged version is taken as already drawn, which saves copying the
    // grid. The address is compared too, since a version says nothing about a different model.
    if (&screen == last_ && screen.Version() == version_) return;
    last_ = &screen;
    version_ = screen.Version();
    terminal_.PresentCells(WithGlyphs(screen), screen.CursorRow());
  }
  Text NextKey(std::chrono::milliseconds wait) override { return terminal_.NextKey(wait); }
  void Beep() override { terminal_.Beep(); }
  // Applies the overlay again, without the version check, so the glyph table is also part of the
  // final screen.
  void End(const vaq::ScreenModel& screen) override {
    terminal_.EndCells(WithGlyphs(screen), screen.CursorRow());
  }

 private:
  static CellGrid WithGlyphs(const vaq::ScreenModel& screen) {
    // Works on a copy: the glyphs never enter the model, and later printing there cannot scroll or
    // move them.
    CellGrid cells = screen.Cells();
    for (int code = 0; code < 256; ++code) {
      // The constants count from 1, the grid from 0. Code 65 gives row 7 - 1 + 2 = 8 and column 8
      // - 1 + 1 = 8, which is row 9, column 9 on the screen.
      const auto row = static_cast<std::size_t>(kGlyphTop - 1 + code / 32);
      const auto column = static_cast<std::size_t>(kGlyphColumn - 1 + code % 32);
      cells[row][column] = Cell{static_cast<std::uint8_t>(code), 0x0E};  // yellow on black
    }
    return cells;
  }

  // Not owned; it has to outlive this object.
  vaq::TerminalBackend& terminal_;
  // Null until the first Present, so that call draws whatever version the model starts with. It is
  // only compared, never dereferenced.
  const vaq::ScreenModel* last_ = nullptr;
  std::uint64_t version_ = 0;
};

// Prints the labels and colour samples but not the glyphs, whose area the overlay fills on each
// draw.
void DrawSamples(Console& console) {
  console.Locate(6, 3);
  console.PrintText("Code page 437:");
  for (int row = 0; row < 8; ++row) {
    char label[8];
    // Each label is the first code of its row, 0 to 224 in steps of 32.
    std::snprintf(label, sizeof label, "%3d", row * 32);
    console.Locate(kGlyphTop + row, 3);
    console.PrintText(label);
  }
  console.Locate(16, 3);
  console.PrintText("Foreground 0-F on 0:");
  for (int fg = 0; fg < 16; ++fg) {
    console.SetColors(fg, 0);
    // Two columns a digit: colour 15 lands on column 33, clear of the key log at column 46.
    console.Locate(17, 3 + fg * 2);
    console.PrintText(Text(1, "0123456789ABCDEF"[fg]));
  }
  console.SetColors(7, 0);
  console.Locate(18, 3);
  console.PrintText("Background 0-7 under 15:");
  for (int bg = 0; bg < 8; ++bg) {
    char label[8];
    std::snprintf(label, sizeof label, " %d ", bg);
    console.SetColors(15, bg);
    console.Locate(19, 3 + bg * 4);
    console.PrintText(label);
  }
  console.SetColors(0, 7);
  console.Locate(21, 3);
  console.PrintText(" REVERSE ");
  // 31 is 16 + 15: the 16 adds blinking to bright white.
  console.SetColors(31, 0);
  console.Locate(21, 14);
  console.PrintText(" BLINKING ");
  console.SetColors(15, 0);
  console.Locate(21, 26);
  console.PrintText(" BRIGHT ");
  console.SetColors(7, 0);
  console.Locate(kKeyTop - 1, kKeyColumn);
  console.PrintText("Keys received (PC form):");
}

// A key is either one character byte or a zero byte followed by a scan code; the two forms are
// named separately.
std::string KeyName(const Text& key) {
  if (key.size() == 2 && key[0] == '\0') {
    const int scan = static_cast<unsigned char>(key[1]);
    switch (scan) {
      case vaq::pc::kScanHome:
        return "Home";
      case vaq::pc::kScanUp:
        return "Up";
      case vaq::pc::kScanPgUp:
        return "PgUp";
      case vaq::pc::kScanLeft:
        return "Left";
      case vaq::pc::kScanRight:
        return "Right";
      case vaq::pc::kScanEnd:
        return "End";
      case vaq::pc::kScanDown:
        return "Down";
      case vaq::pc::kScanPgDn:
        return "PgDn";
      case vaq::pc::kScanIns:
        return "Ins";
      case vaq::pc::kScanDel:
        return "Del";
      default:
        break;
    }
    // F1 to F10 have consecutive scan codes: with F1 at 59, scan code 68 gives 68 - 59 + 1 = 10,
    // so "F10".
    if (scan >= vaq::pc::kScanF1 && scan < vaq::pc::kScanF1 + 10) {
      return "F" + std::to_string(scan - vaq::pc::kScanF1 + 1);
    }
    return "Alt/other";
  }
  if (key.size() != 1) return "?";
  const int code = static_cast<unsigned char>(key[0]);
  switch (code) {
    case 3:
      return "Ctrl-C";
    case 8:
      return "Backspace";
    case 9:
      return "Tab";
    case 13:
      return "Enter";
    case 27:
      return "Esc";
    default:
      break;
  }
  // Control codes sit 64 below their letters: 24 gives "Ctrl-X". The codes named above come first,
  // so Ctrl-H, which is also 8, reads as "Backspace".
  if (code < 32) return "Ctrl-" + std::string(1, static_cast<char>('@' + code));
  if (code < 127) return std::string("'") + static_cast<char>(code) + "'";
  return "code";
}

// Redraws the whole log, because once it is full each new key moves every line up.
void ShowKeys(Console& console, const std::deque<std::string>& lines) {
  console.SetColors(7, 0);
  for (int i = 0; i < kKeyLines; ++i) {
    console.Locate(kKeyTop + i, kKeyColumn);
    std::string line = i < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(i)] : "";
    // Padding to 30 cells wipes out a longer text drawn there before. The field ends at column 75.
    line.resize(30, ' ');
    console.PrintText(line);
  }
}

int Run(int argc, char** argv) {
  const char* pid_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    // A --pid-file without a path after it is ignored, like any unknown argument.
    if (std::strcmp(argv[i], "--pid-file") == 0 && i + 1 < argc) pid_file = argv[++i];
  }
  // Comes before StartProgram, so a signal that arrives once the screen is up finds the handlers
  // in place.
  vaq::TerminalBackend::InstallSignalHandlers();
  vaq::SystemClock clock;
  vaq::TerminalBackend terminal;
  // Declared after the terminal and before the console, so each object is destroyed before the one
  // it refers to.
  GlyphOverlay backend(terminal);
  Console console(backend, clock);
  try {
    console.StartProgram();
  } catch (const vaq::TerminalError& e) {
    std::fprintf(stderr, "console_demo: %s\n", e.what());
    return 1;
  }
  // Written only after StartProgram has succeeded, so whoever reads the number knows the terminal
  // was started. A file that cannot be opened does not stop the demo.
  if (pid_file != nullptr) {
    if (FILE* f = std::fopen(pid_file, "w")) {
      std::fprintf(f, "%d\n", static_cast<int>(getpid()));
      std::fclose(f);
    }
  }
  vaq::Frame frame(console);
  frame.DrawFrame();
  frame.ShowPage("DEMO", "Console demo: press keys, q quits");
  DrawSamples(console);
  std::deque<std::string> lines;
  int count = 0;
  ShowKeys(console, lines);
  for (;;) {
    Text key;
    try {
      key = console.PollKey();
    } catch (const vaq::ProgramEndRequested& request) {
      // Ends the screen first, so that the message is not written into it.
      console.EndProgram();
      std::fprintf(stderr, "console_demo: ended by Esc: %s\n", request.what());
      return 1;
    }
    // An empty key means this poll brought none; it is neither counted nor logged.
    if (key.empty()) continue;
    char line[64];
    // The cast keeps a second byte between 0 and 255, so -1 can only mean a one-byte key.
    const int second = key.size() > 1 ? static_cast<unsigned char>(key[1]) : -1;
    if (second >= 0) {
      std::snprintf(line, sizeof line, "#%02d %3d %3d %s", ++count % 100,
                    static_cast<unsigned char>(key[0]), second, KeyName(key).c_str());
    } else {
      // The five blanks stand for the missing second number, " %3d ", and keep the names in one
      // column. The counter shows two digits, so the 100th key is #00.
      std::snprintf(line, sizeof line, "#%02d %3d     %s", ++count % 100,
                    static_cast<unsigned char>(key[0]), KeyName(key).c_str());
    }
    lines.emplace_back(line);
    // One line was added, so dropping one is enough to keep the log at kKeyLines.
    if (static_cast<int>(lines.size()) > kKeyLines) lines.pop_front();
    ShowKeys(console, lines);
    // Tested after ShowKeys, so the "q" itself still appears in the log.
    if (key == "q") break;
  }
  // Row 22 is just below the log. The text is printed before EndProgram so that it belongs to the
  // screen left behind.
  console.Locate(22, 3);
  console.PrintText("Demo ended.");
  console.EndProgram();
  return 0;
}

}  // namespace

// Status 0 is an end by "q", 1 a failed start or an end by Esc, and 2 any other standard
// exception.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& e) {
    // Terminal back first, so the message is readable.
    vaq::TerminalBackend::RestoreForFatalError();
    std::fprintf(stderr, "console_demo: %s\n", e.what());
    return 2;
  }
}
