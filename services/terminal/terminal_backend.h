// The real terminal front end: shows the screen model on the terminal with
// the sequences its terminfo entry (ncurses) gives, and reads keys from the
// terminal, decoded into the PC form.
//
// Output: code page 437 glyphs as Unicode (ASCII stand-ins when the locale is
// not UTF-8), PC colours on 16-, 8- or no-colour terminals (NO_COLOR honoured),
// only changed cells sent, at Present, with the terminal's cursor and
// attributes tracked so no sequence is sent twice. A terminal smaller than
// 80 x 25 shows a notice until it is enlarged, or until Esc ends the program
// (NextKey throws ProgramEndRequested; other keys but Ctrl-C are dropped
// meanwhile); a larger one shows the screen top left. Stopped from outside (SIGTSTP) it gives the
// terminal back, and takes it over and repaints when continued. Input: raw bytes read from the
// terminal (Ctrl-C arrives as code 3), decoded with their arrival time; waiting blocks in poll(),
// never spins. End: the last screen is printed again on the normal screen, so it stays readable
// above the shell prompt, with the cursor on a new line below it.
#pragma once

#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "services/console/console.h"
#include "services/console/screen_model.h"
#include "services/keys/key_decoder.h"
#include "services/terminal/cell_style.h"
#include "services/terminal/screen_dump.h"
#include "services/text/text.h"

namespace vaq {

// The terminal cannot be used (not a terminal, unknown terminal type).
class TerminalError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct TerminalOptions {
  std::string program = "program";  // the program's name, for advice in messages
  int input_fd = STDIN_FILENO;
  int output_fd = STDOUT_FILENO;
  std::string term;                     // terminal type; empty: $TERM
  std::optional<ColorMode> color_mode;  // empty: from terminfo and NO_COLOR
  std::optional<bool> unicode;          // empty: from the locale's codeset
};

class TerminalBackend : public ConsoleBackend {
 public:
  explicit TerminalBackend(TerminalOptions options = {});
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // Takes over the terminal: raw modes, cursor hidden, signal handlers.
  // Throws TerminalError when the terminal cannot be used.
  void Start() override;
  void Present(const ScreenModel& screen) override;
  Text NextKey(std::chrono::milliseconds wait) override;
  void Beep() override;
  void End(const ScreenModel& screen) override;

  // The same for a grid of cells that need not come from a screen model
  // (a tool drawing codes that printing treats as control codes).
  void PresentCells(const CellGrid& cells, int cursor_row);
  void EndCells(const CellGrid& cells, int cursor_row);

  bool Started() const { return started_; }
  int TerminalRows() const { return rows_; }
  int TerminalColumns() const { return columns_; }
  bool TooSmall() const { return rows_ < kRows || columns_ < kColumns; }
  // Esc was pressed at the too-small notice.
  bool LeftAtNotice() const { return left_at_notice_; }
  ColorMode Mode() const { return mode_; }
  bool Unicode() const { return unicode_; }

  // Restore the terminal on SIGTERM, SIGHUP, SIGQUIT, SIGINT and the crash
  // signals (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL), at exit() and before
  // std::terminate reports; then the signal takes its normal course. Start
  // installs them too; a program's main may call this first thing.
  static void InstallSignalHandlers();
  // For a fatal error outside the console's own end: puts the terminal back
  // (modes, cursor, colours, last screen) so a message printed next is
  // readable. Async-signal-safe; does nothing when no terminal is held.
  static void RestoreForFatalError();

 private:
  void DrawAll();
  void DrawNotice();
  void DrawCell(int row, int column, const Cell& cell);
  void MoveTo(int row, int column);
  void SetStyle(const CellStyle& style);
  void Flush();
  void HandleResize();
  void ReadSize();
  void UpdateLastScreen(int cursor_row);
  int DumpWidth() const;
  void ReadInput();
  void HangUp();
  void Finish(int cursor_row);

  TerminalOptions options_;
  bool started_ = false;
  bool unicode_ = true;
  ColorMode mode_ = ColorMode::kSixteen;
  int rows_ = 0;
  int columns_ = 0;
  int resize_fd_ = -1;
  bool input_dead_ = false;
  bool left_at_notice_ = false;
  KeyDecoder decoder_;
  termios saved_modes_{};
  void* terminfo_ = nullptr;  // the terminfo entry (TERMINAL*)

  // The terminal's sequences.
  TerminalStrings strings_;
  std::string cursor_address_;  // cup, with parameters
  std::string column_address_;  // hpa, with parameters; may be empty
  std::string clear_;
  std::string enter_;  // program screen, cursor hidden
  std::string leave_;  // attributes off, cursor shown, normal screen
  std::string clear_before_dump_;
  std::string finish_;
  bool auto_margin_glitch_ = false;  // writing the last cell scrolls

  // What the terminal shows and where its cursor and attributes stand.
  CellGrid shadow_{};
  bool repaint_ = true;  // the first Present draws the whole screen
  std::string out_;
  bool cursor_known_ = false;
  int cursor_row_ = 1;
  int cursor_column_ = 1;
  bool style_known_ = false;
  CellStyle style_;
  const ScreenModel* last_model_ = nullptr;
  std::uint64_t last_version_ = 0;
  int last_cursor_row_ = 1;
};

}  // namespace vaq
