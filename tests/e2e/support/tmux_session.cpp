/*
 * Drives a program by running the tmux command line: each send, resize and look at the screen is a
 * separate tmux client, and the shared socket name leads them to the same server. No screen
 * contents are kept between calls, so two reads in a row may see different states. Reads start at
 * Capture; Lines keeps the characters as they come, while Screen turns them into fixed cells for
 * Row and ScreenText. The waits repeat such reads through WaitUntil. Only the size is remembered
 * here, and it sets how many rows and cells the readers return.
 */
#include "tests/e2e/support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace vaq::e2e {

// A final '\n' ends the last line and starts no other: "a\n\nb\n" gives "a", "" and "b". Empty
// text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  // One more check after the deadline, so a condition that came true during the last sleep still
  // counts and a timeout of zero checks once.
  return done();
}

TmuxSession::TmuxSession(const std::string& name, const std::filesystem::path& directory,
                         const std::string& command, int columns, int rows)
    : columns_(columns), rows_(rows) {
  // The process id keeps parallel test processes apart, the counter the sessions within one
  // process, even when they share `name`.
  static std::atomic<int> counter{0};
  socket_ = "vaq-" + name + "-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
  // remain-on-exit is set before the program starts, however soon it ends.
  started_ = Tmux(
                 "-f /dev/null start-server \\; set-option -g remain-on-exit on \\; "
                 "new-session -d -s main -x " +
                 std::to_string(columns) + " -y " + std::to_string(rows) + " -c " +
                 ShellQuote(directory.string()) + " " + ShellQuote(command)) == 0;
}

TmuxSession::~TmuxSession() {
  // Asked before kill-server, since only a running server can answer. If it never started, the
  // answer is empty and nothing is unlinked.
  const std::string socket_path = Output("display-message -p '#{socket_path}'");
  Tmux("kill-server");
  if (!socket_path.empty() && socket_path.back() == '\n') {
    unlink(socket_path.substr(0, socket_path.size() - 1).c_str());
  }
}

// The keys reach the shell unquoted so that blanks split them into arguments; a caller quotes
// whatever the shell would interpret.
void TmuxSession::SendKeys(const std::string& keys) { Tmux("send-keys -t main " + keys); }

// With -l tmux looks up no key names: "Enter" types five letters.
void TmuxSession::SendLiteral(const std::string& text) {
  Tmux("send-keys -t main -l " + ShellQuote(text));
}

void TmuxSession::Resize(int columns, int rows) {
  // The stored size follows only a resize tmux accepted, because Lines and Screen pad and cut to
  // it.
  if (Tmux("resize-window -t main -x " + std::to_string(columns) + " -y " + std::to_string(rows)) ==
      0) {
    columns_ = columns;
    rows_ = rows;
  }
}

std::string TmuxSession::Capture(const std::string& options) {
  return Output("capture-pane -t main -p " + options);
}

std::vector<std::string> TmuxSession::Lines() {
  std::vector<std::string> lines = SplitLines(Capture());
  // Even a failed capture gives rows_ entries, so Line can index each row from 1 to Rows().
  lines.resize(static_cast<std::size_t>(rows_));
  return lines;
}

std::string TmuxSession::Line(int row) { return Lines()[static_cast<std::size_t>(row - 1)]; }

std::vector<std::string> TmuxSession::Screen() {
  const std::string text = Capture();
  std::vector<std::string> rows(1);
  for (const char byte : text) {
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\n') {
      rows.emplace_back();
    } else if (c < 0x80) {
      rows.back().push_back(byte);
    } else if (c >= 0xC0) {
      // Continuation bytes (0x80 to 0xBF) match no branch and are dropped, so the three bytes E2
      // 95 90 become a single '#'.
      rows.back().push_back('#');  // the lead byte of a UTF-8 sequence
    }
  }
  // Drops the empty row that the final '\n' opened; the next line restores the trailing blanks
  // capture-pane leaves out.
  rows.resize(static_cast<std::size_t>(rows_));
  for (std::string& row : rows) row.resize(static_cast<std::size_t>(columns_), ' ');
  return rows;
}

std::string TmuxSession::Row(int row) { return Screen()[static_cast<std::size_t>(row - 1)]; }

std::string TmuxSession::ScreenText() {
  std::string all;
  for (const std::string& row : Screen()) {
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an empty
    // string.
    all += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
  }
  return all;
}

std::string TmuxSession::RowWithColours(int row) {
  const std::string text = ScreenWithColours();
  std::size_t start = 0;
  for (int r = 1; r < row && start != std::string::npos; ++r) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos) return {};
  return text.substr(start, text.find('\n', start) - start);
}

std::string TmuxSession::StyleBefore(int row, const std::string& text) {
  const std::string line = RowWithColours(row);
  const std::size_t at = line.find(text);
  if (at == std::string::npos) return "?";
  // Walks back over SGR sequences that touch each other. For "C" in "ab\x1b[1m\x1b[91mC", `begin`
  // goes from 11 to 6 to 2, then no earlier escape is found and both sequences are returned.
  std::size_t begin = at;
  while (begin > 0) {
    const std::size_t esc = line.rfind('\x1b', begin - 1);
    if (esc == std::string::npos) break;
    const std::size_t end = line.find('m', esc);
    if (end == std::string::npos || end + 1 != begin) break;
    begin = esc;
  }
  return line.substr(begin, at - begin);
}

std::string TmuxSession::Display(const std::string& format) {
  return Output("display-message -p -t main " + ShellQuote(format));
}

bool TmuxSession::WaitFor(const std::function<bool(TmuxSession&)>& done,
                          std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return done(*this); }, timeout);
}

bool TmuxSession::WaitForText(const std::string& text, std::chrono::milliseconds timeout) {
  return WaitFor([&](TmuxSession& s) { return s.ScreenText().find(text) != std::string::npos; },
                 timeout);
}

bool TmuxSession::WaitForTextOnRow(int row, const std::string& text,
                                   std::chrono::milliseconds timeout) {
  return WaitFor([&](TmuxSession& s) { return s.Row(row).find(text) != std::string::npos; },
                 timeout);
}

bool TmuxSession::WaitForPrompt(const std::string& text) {
  const bool seen = WaitForText(text);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  return seen;
}

bool TmuxSession::WaitForExit(std::chrono::milliseconds timeout) {
  return WaitFor([](TmuxSession& s) { return s.PaneDead(); }, timeout);
}

// atoi gives 0 when there is no number to read, so a 0 means success only once WaitForExit has
// returned true.
int TmuxSession::ExitStatus() { return std::atoi(Display("#{pane_dead_status}").c_str()); }

int TmuxSession::Tmux(const std::string& arguments) {
  int status = -1;
  RunCommand("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1", &status);
  return status;
}

// Error text is discarded, so a failed command usually shows up here as an empty string.
std::string TmuxSession::Output(const std::string& arguments) {
  return RunCommand("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
}

}  // namespace vaq::e2e
