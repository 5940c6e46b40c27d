// A tmux session on its own server socket, 80 x 25, for driving a program as
// a person would: send keys, read the screen.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace vaq::e2e {

inline std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs a shell command; returns its standard output.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int rc = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

inline bool HaveTmux() {
  int status = 0;
  RunCommand("command -v tmux >/dev/null 2>&1", &status);
  return status == 0;
}

class TmuxSession {
 public:
  // Starts `command` (run by sh -c in `directory`) in a detached 80 x 25
  // session. The pane stays after the program ends, so its last screen and
  // exit status can be read.
  TmuxSession(const std::string& name, const std::filesystem::path& directory,
              const std::string& command)
      : socket_("vaq-" + name + "-" + std::to_string(getpid())) {
    // remain-on-exit is set before the program starts, however soon it ends.
    started_ = Tmux(
                   "-f /dev/null start-server \\; set-option -g remain-on-exit on \\; "
                   "new-session -d -s main -x 80 -y 25 -c " +
                   ShellQuote(directory.string()) + " " + ShellQuote(command)) == 0;
  }
  ~TmuxSession() { Tmux("kill-server"); }
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool Started() const { return started_; }

  // tmux key names ("Enter", "Escape", "Up", "PageDown", "KP3") or literal text.
  void SendKeys(const std::string& keys) { Tmux("send-keys -t main " + keys); }
  void SendLiteral(const std::string& text) { Tmux("send-keys -t main -l " + ShellQuote(text)); }

  // The screen as 25 rows of 80 cells: ASCII characters as they are, every
  // other character (box drawing and the like) as '#'.
  std::vector<std::string> Screen() {
    std::string text = Output("capture-pane -t main -p");
    std::vector<std::string> rows(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
      auto c = static_cast<unsigned char>(text[i]);
      if (c == '\n') {
        rows.emplace_back();
      } else if (c < 0x80) {
        rows.back().push_back(static_cast<char>(c));
      } else if (c >= 0xC0) {
        rows.back().push_back('#');  // the lead byte of a UTF-8 sequence
      }
    }
    rows.resize(25);
    for (std::string& row : rows) row.resize(80, ' ');
    return rows;
  }
  // Row 1 to 25 of the screen, 80 cells.
  std::string Row(int row) { return Screen()[static_cast<std::size_t>(row - 1)]; }
  std::string ScreenText() {
    std::string all;
    // Each row without its trailing blanks.
    for (const std::string& row : Screen()) {
      all += row.substr(0, row.find_last_not_of(' ') + 1) + "\n";
    }
    return all;
  }
  // The screen with its SGR colour codes.
  std::string ScreenWithColours() { return Output("capture-pane -t main -p -e"); }
  // One row (1 to 25) with its SGR codes.
  std::string RowWithColours(int row) {
    std::string text = ScreenWithColours();
    std::size_t start = 0;
    for (int r = 1; r < row && start != std::string::npos; ++r) {
      start = text.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return {};
    return text.substr(start, text.find('\n', start) - start);
  }
  // The SGR sequences written right before `text` on a row (empty when the
  // text is not there or follows plain characters).
  std::string StyleBefore(int row, const std::string& text) {
    std::string line = RowWithColours(row);
    std::size_t at = line.find(text);
    if (at == std::string::npos) return "?";
    std::size_t begin = at;
    while (begin > 0) {
      std::size_t esc = line.rfind('\x1b', begin - 1);
      if (esc == std::string::npos) break;
      std::size_t end = line.find('m', esc);
      if (end == std::string::npos || end + 1 != begin) break;
      begin = esc;
    }
    return line.substr(begin, at - begin);
  }

  // Polls the screen until `done` holds or `timeout` passes.
  bool WaitFor(const std::function<bool(TmuxSession&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      if (done(*this)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    return done(*this);
  }
  bool WaitForText(const std::string& text,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitFor([&](TmuxSession& s) { return s.ScreenText().find(text) != std::string::npos; },
                   timeout);
  }
  // Waits for the text, then a little longer, so that keys sent next arrive
  // after the program has discarded the keys typed ahead.
  bool WaitForPrompt(const std::string& text) {
    bool seen = WaitForText(text);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    return seen;
  }

  bool PaneDead() { return Output("display-message -p -t main '#{pane_dead}'") == "1\n"; }
  bool WaitForExit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return WaitFor([](TmuxSession& s) { return s.PaneDead(); }, timeout);
  }
  int ExitStatus() {
    return std::atoi(Output("display-message -p -t main '#{pane_dead_status}'").c_str());
  }

 private:
  int Tmux(const std::string& arguments) {
    int status = 0;
    RunCommand("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1", &status);
    return status;
  }
  std::string Output(const std::string& arguments) {
    return RunCommand("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
  }

  std::string socket_;
  bool started_ = false;
};

}  // namespace vaq::e2e
