// What the terminal front end costs: bytes written to draw the translator's
// frame and to move a highlighted 10-character cell (rendered through the
// backend into a pseudo-terminal and counted there), and the CPU a program
// uses over 5 seconds while it waits for a key.
//
// Goals: a highlight move under 64 bytes; waiting under 1% of a core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "services/clock/clock.h"
#include "services/console/console.h"
#include "services/terminal/terminal_backend.h"
#include "translator/frame/frame.h"

namespace {

using std::chrono::milliseconds;

// A pseudo-terminal of 80 x 25 whose output side is counted.
class CountedTerminal {
 public:
  CountedTerminal() {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) std::abort();
    fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~CountedTerminal() {
    close(slave_);
    close(master_);
  }
  vaq::TerminalOptions Options(const char* term) const {
    vaq::TerminalOptions options;
    options.input_fd = slave_;
    options.output_fd = slave_;
    options.term = term;
    options.unicode = true;
    return options;
  }
  // Bytes written since the last call.
  std::size_t Take() {
    std::size_t total = 0;
    char buffer[8192];
    for (;;) {
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 20) <= 0) return total;
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return total;
      total += static_cast<std::size_t>(n);
    }
  }

 private:
  int master_ = -1;
  int slave_ = -1;
};

// The chooser's grid: six columns of 10-character cells on rows 6 to 20.
void DrawGrid(vaq::Console& console) {
  for (int row = 6; row <= 20; ++row) {
    for (int column = 0; column < 6; ++column) {
      console.Locate(row, 4 + column * 12);
      console.PrintText("DATA" + std::to_string(100 + row * 6 + column) + "   ");
    }
  }
}

void Highlight(vaq::Console& console, int row, int column, bool on) {
  console.SetColors(on ? 0 : 7, on ? 7 : 0);
  console.Locate(row, 4 + column * 12);
  console.PrintText("DATA" + std::to_string(100 + row * 6 + column) + "   ");
  console.SetColors(7, 0);
}

void BM_FullFrameBytes(benchmark::State& state, const char* term) {
  CountedTerminal pty;
  vaq::SystemClock clock;
  std::size_t bytes = 0;
  for (auto _ : state) {
    vaq::TerminalBackend terminal(pty.Options(term));
    vaq::Console console(terminal, clock);
    console.StartProgram();
    console.Present();
    pty.Take();
    vaq::Frame frame(console);
    frame.DrawFrame();
    frame.ShowPage("DATA FILES", "Choose a data file with the cursor keys and press Enter");
    DrawGrid(console);
    Highlight(console, 6, 0, true);
    console.Present();
    bytes = pty.Take();
    console.EndProgram();
    pty.Take();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_HighlightMoveBytes(benchmark::State& state, const char* term) {
  CountedTerminal pty;
  vaq::SystemClock clock;
  vaq::TerminalBackend terminal(pty.Options(term));
  vaq::Console console(terminal, clock);
  console.StartProgram();
  vaq::Frame frame(console);
  frame.DrawFrame();
  frame.ShowPage("DATA FILES", "Choose a data file");
  DrawGrid(console);
  int row = 6;
  int column = 0;
  Highlight(console, row, column, true);
  console.Present();
  pty.Take();
  std::size_t moves = 0;
  std::size_t total = 0;
  std::size_t most = 0;
  for (auto _ : state) {
    // Right along the row, then down to the next one: both kinds of move.
    Highlight(console, row, column, false);
    if (++column == 6) {
      column = 0;
      if (++row > 20) row = 6;
    }
    Highlight(console, row, column, true);
    console.Present();
    const std::size_t bytes = pty.Take();
    total += bytes;
    most = std::max(most, bytes);
    ++moves;
  }
  console.EndProgram();
  pty.Take();
  state.counters["bytes_per_move"] = static_cast<double>(total) / static_cast<double>(moves);
  state.counters["most_bytes"] = static_cast<double>(most);
  state.SetLabel(most < 64 ? "goal (< 64 bytes) met" : "GOAL MISSED: 64 bytes or more");
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A child waits for a key for 5 seconds and reports the user and system time
// of that wait: with range(0) == 0 the way the programs do (Console::PollKey
// in a loop, with the console's own brief wait), else with the same loop
// straight on the backend waiting range(0) milliseconds per poll.
void BM_IdleCpu(benchmark::State& state) {
  const auto wait = milliseconds(state.range(0));
  constexpr auto kWatch = std::chrono::seconds(5);
  double percent = 0;
  for (auto _ : state) {
    CountedTerminal pty;
    int report[2];
    if (pipe(report) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
      vaq::SystemClock clock;
      vaq::TerminalBackend terminal(pty.Options("xterm-256color"));
      vaq::Console console(terminal, clock);
      console.StartProgram();
      vaq::Frame frame(console);
      frame.DrawFrame();
      console.Present();
      const double before = CpuSeconds();
      const auto until = std::chrono::steady_clock::now() + kWatch;
      while (std::chrono::steady_clock::now() < until) {
        if (wait.count() == 0) {
          if (!console.PollKey().empty()) break;
          continue;
        }
        if (!terminal.NextKey(milliseconds(0)).empty()) break;
        console.Present();
        if (!terminal.NextKey(wait).empty()) break;
      }
      const double used = CpuSeconds() - before;
      console.EndProgram();
      [[maybe_unused]] ssize_t n = write(report[1], &used, sizeof used);
      _exit(0);
    }
    close(report[1]);
    // Keep the output drained so the child never blocks on a full terminal.
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) pty.Take();
    double used = 100;
    if (read(report[0], &used, sizeof used) != sizeof used) state.SkipWithError("no report");
    close(report[0]);
    percent = 100.0 * used / std::chrono::duration<double>(kWatch).count();
  }
  state.counters["cpu_percent"] = percent;
  state.SetLabel(percent < 1.0 ? "goal (< 1% of a core) met" : "GOAL MISSED: 1% or more");
}

BENCHMARK_CAPTURE(BM_FullFrameBytes, xterm_256color, "xterm-256color")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullFrameBytes, tmux_256color, "tmux-256color")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FullFrameBytes, screen_8_colours, "screen")
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HighlightMoveBytes, xterm_256color, "xterm-256color")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HighlightMoveBytes, tmux_256color, "tmux-256color")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HighlightMoveBytes, linux_console, "linux")
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleCpu)
    ->Arg(0)
    ->Arg(5)
    ->Arg(10)
    ->Arg(20)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
