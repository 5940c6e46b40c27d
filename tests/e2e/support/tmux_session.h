// A program in a real terminal: a tmux session on a server socket of its own
// (parallel-safe, no user configuration), driven by keys as a person types
// them and read back with capture-pane.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/shell.h"

namespace vaq::e2e {

using testing::RunCommand;
using testing::ShellQuote;

inline bool HaveTmux() { return testing::HaveProgram("tmux"); }

// The lines of a text, without their '\n'.
std::vector<std::string> SplitLines(const std::string& text);

// Polls `done` every 40 ms until it holds or `timeout` has passed.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

class TmuxSession {
 public:
  // Starts `command` (run by sh -c in `directory`) in a detached session of
  // columns x rows; `name` goes into the socket's name. The pane stays after
  // the program ends, so its last screen and exit status can be read.
  TmuxSession(const std::string& name, const std::filesystem::path& directory,
              const std::string& command, int columns = 80, int rows = 25);
  // Ends the server and removes the socket file it leaves behind.
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool Started() const { return started_; }

  // tmux key names ("Enter", "Escape", "Up", "PageDown", "KP3", "C-c") or
  // literal characters, separated by blanks.
  void SendKeys(const std::string& keys);
  void SendLiteral(const std::string& text);
  void Resize(int columns, int rows);

  // The pane as capture-pane prints it: each row without its trailing blanks,
  // characters as the terminal shows them (UTF-8). `options` are further
  // capture-pane options: "-e" adds the SGR codes, "-S -60" the history.
  std::string Capture(const std::string& options = "");
  // The rows of the pane as Capture gives them, one string a row.
  std::vector<std::string> Lines();
  // Row 1 to Rows() of Lines().
  std::string Line(int row);

  // The screen as rows of Columns() cells: ASCII characters as they are,
  // every other character (box drawing and the like) as '#'.
  std::vector<std::string> Screen();
  // Row 1 to Rows() of Screen().
  std::string Row(int row);
  // Screen(), each row without its trailing blanks and ended by '\n'.
  std::string ScreenText();
  // The screen with its SGR colour codes.
  std::string ScreenWithColours() { return Capture("-e"); }
  // One row (1 to Rows()) with its SGR codes.
  std::string RowWithColours(int row);
  // The SGR sequences written right before `text` on a row (empty when the
  // text follows plain characters, "?" when it is not there).
  std::string StyleBefore(int row, const std::string& text);

  // A tmux format ("#{cursor_flag}") for the pane, with its '\n'.
  std::string Display(const std::string& format);
  bool CursorVisible() { return Display("#{cursor_flag}") == "1\n"; }

  // Polls the screen until `done` holds or `timeout` passes.
  bool WaitFor(const std::function<bool(TmuxSession&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Until ScreenText() holds the text.
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Until row 1 to Rows() holds the text.
  bool WaitForTextOnRow(int row, const std::string& text,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits for the text, then a little longer, so that keys sent next arrive
  // after the program has discarded the keys typed ahead.
  bool WaitForPrompt(const std::string& text);

  bool PaneDead() { return Display("#{pane_dead}") == "1\n"; }
  bool WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The exit status of the program once the pane is dead.
  int ExitStatus();

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }

 private:
  // Runs a tmux command on this server; returns its exit status.
  int Tmux(const std::string& arguments);
  // Runs a tmux command on this server; returns what it printed.
  std::string Output(const std::string& arguments);

  std::string socket_;
  int columns_;
  int rows_;
  bool started_ = false;
};

}  // namespace vaq::e2e
