// The installer in a real terminal: a tmux session, 80 x 25, on a server
// socket of its own, driven by keys and read back with capture-pane.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace vaq::e2e {

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Runs a shell command; returns its standard output and sets its status.
inline std::string Shell(const std::string& command, int* status = nullptr) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int rc = pclose(pipe);
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return output;
}

inline bool HaveTmux() {
  int status = 1;
  Shell("command -v tmux >/dev/null 2>&1", &status);
  return status == 0;
}

class Tmux {
 public:
  // Runs `command` with sh in `directory`. After it ends the shell prints
  // "exit status N" below the program's last screen and keeps the pane
  // open (a dead pane would add a notice line and scroll the screen).
  Tmux(const std::filesystem::path& directory, const std::string& command) {
    static std::atomic<int> counter{0};
    socket_ = "vaq-installer-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    const std::string script = command + "; echo \"exit status $?\"; exec sleep 3600";
    started_ = Run("-f /dev/null new-session -d -s main -x 80 -y 25 -c " +
                   Quote(directory.string()) + " " + Quote(script)) == 0;
  }
  ~Tmux() {
    const std::string socket_path = Output("display-message -p '#{socket_path}'");
    Run("kill-server");
    // The server leaves its socket file behind.
    if (!socket_path.empty() && socket_path.back() == '\n')
      unlink(socket_path.substr(0, socket_path.size() - 1).c_str());
  }
  Tmux(const Tmux&) = delete;
  Tmux& operator=(const Tmux&) = delete;

  bool Started() const { return started_; }
  // tmux key names: Enter, Escape, Up, or a literal character.
  void Keys(const std::string& keys) { Run("send-keys -t main " + keys); }

  std::vector<std::string> Screen() {
    const std::string text = Output("capture-pane -t main -p");
    std::vector<std::string> rows;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      rows.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    rows.resize(25);
    return rows;
  }
  std::string Row(int row) { return Screen()[static_cast<std::size_t>(row - 1)]; }
  std::string Text() {
    std::string all;
    for (const auto& row : Screen()) all += row + "\n";
    return all;
  }

  // Polls the screen (every 40 ms, up to 10 s) until the row holds `text`
  // (row 0: anywhere).
  bool WaitFor(const std::string& text, int row = 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::string where = row == 0 ? Text() : Row(row);
      if (where.find(text) != std::string::npos) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
  }
  bool CursorVisible() { return Output("display-message -p -t main '#{cursor_flag}'") == "1\n"; }

 private:
  int Run(const std::string& arguments) {
    int status = 0;
    Shell("tmux -L " + socket_ + " " + arguments + " >/dev/null 2>&1", &status);
    return status;
  }
  std::string Output(const std::string& arguments) {
    return Shell("tmux -L " + socket_ + " " + arguments + " 2>/dev/null");
  }

  std::string socket_;
  bool started_ = false;
};

}  // namespace vaq::e2e
