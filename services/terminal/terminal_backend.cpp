#include "services/terminal/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/terminal/terminal_restore.h"

// Last: curses defines many short macros. NOMACROS keeps it to functions.
#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace vaq {

struct TerminalBackend::Curses {
  SCREEN* screen = nullptr;
  FILE* in = nullptr;
  FILE* out = nullptr;
  ~Curses() {
    if (screen != nullptr) delscreen(screen);
    if (in != nullptr) std::fclose(in);
    if (out != nullptr) std::fclose(out);
  }
};

namespace {

// A terminfo string capability, empty when the terminal lacks it.
std::string Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return value;
}

std::string Parameterised(const std::string& format, int value) {
  if (format.empty()) return {};
  char* result = tiparm(format.c_str(), value);
  return result == nullptr ? std::string() : std::string(result);
}

bool NoColorRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

void WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

TerminalBackend::TerminalBackend(TerminalOptions options) : options_(std::move(options)) {}

TerminalBackend::~TerminalBackend() {
  // Dropped without End (an exception on the way out): leave the terminal as
  // a normal end would, with the last screen shown.
  if (started_) Finish(last_cursor_row_);
}

void TerminalBackend::InstallSignalHandlers() { terminal_restore::InstallSignalHandlers(); }

void TerminalBackend::RestoreForFatalError() { terminal_restore::RestoreNow(); }

void TerminalBackend::Start() {
  if (started_) return;
  const int in = options_.input_fd;
  const int out = options_.output_fd;
  if (!isatty(in) || !isatty(out)) {
    throw TerminalError("this program needs a terminal: its input and output must not be redirected");
  }
  std::setlocale(LC_CTYPE, "");
  unicode_ = options_.unicode.value_or(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);
  if (tcgetattr(out, &saved_modes_) != 0) throw TerminalError("cannot read the terminal's modes");

  // Ours before curses starts, so curses leaves these signals to us.
  InstallSignalHandlers();
  resize_fd_ = terminal_restore::InstallResizeHandler();
  terminal_restore::TakeResize();

  auto curses = std::make_unique<Curses>();
  const int in_copy = fcntl(in, F_DUPFD_CLOEXEC, 3);
  const int out_copy = fcntl(out, F_DUPFD_CLOEXEC, 3);
  if (in_copy >= 0) curses->in = fdopen(in_copy, "r");
  if (out_copy >= 0) curses->out = fdopen(out_copy, "w");
  if (curses->in == nullptr || curses->out == nullptr) {
    if (curses->in == nullptr && in_copy >= 0) close(in_copy);
    if (curses->out == nullptr && out_copy >= 0) close(out_copy);
    throw TerminalError(std::string("cannot open the terminal: ") + std::strerror(errno));
  }
  use_tioctl(TRUE);  // the window's real size wins over LINES and COLUMNS
  const char* term = options_.term.empty() ? nullptr : options_.term.c_str();
  curses->screen = newterm(term, curses->out, curses->in);
  if (curses->screen == nullptr) {
    const char* name = term != nullptr ? term : std::getenv("TERM");
    throw TerminalError(std::string("unknown terminal type \"") + (name ? name : "") + "\"");
  }
  set_term(curses->screen);
  raw();      // Ctrl-C, Ctrl-S, Ctrl-Z arrive as characters
  noecho();
  nonl();     // Enter arrives as 13
  meta(stdscr, TRUE);
  keypad(stdscr, FALSE);  // keys are decoded from the raw bytes
  intrflush(stdscr, FALSE);
  typeahead(-1);          // finish every update even while keys wait
  leaveok(stdscr, TRUE);  // the cursor is hidden: never move it back
  scrollok(stdscr, FALSE);
  idlok(stdscr, FALSE);
  curs_set(0);

  mode_ = options_.color_mode.value_or(ChooseColorMode(
      has_colors(), tigetnum("colors"), tigetnum("pairs"), NoColorRequested()));
  if (!has_colors()) mode_ = ColorMode::kMonochrome;
  if (has_colors()) {
    // Pair 0 (blank cells outside the screen, all of monochrome output) is
    // the terminal's own colours, not an explicit white on black.
    start_color();
    use_default_colors();
  }
  if (mode_ != ColorMode::kMonochrome) {
    if (mode_ == ColorMode::kSixteen && (COLORS < 16 || COLOR_PAIRS < 129)) {
      mode_ = ColorMode::kEight;
    }
    if (mode_ == ColorMode::kEight && (COLORS < 8 || COLOR_PAIRS < 64)) {
      mode_ = ColorMode::kMonochrome;
    }
  }
  const int foregrounds = mode_ == ColorMode::kSixteen ? 16 : 8;
  if (mode_ != ColorMode::kMonochrome) {
    for (int bg = 0; bg < 8; ++bg) {
      for (int fg = 0; fg < foregrounds; ++fg) {
        CellStyle style;
        style.foreground = fg;
        style.background = bg;
        const int pair = PairFor(style, mode_);
        if (pair < COLOR_PAIRS) {
          init_pair(static_cast<short>(pair), static_cast<short>(fg), static_cast<short>(bg));
        }
      }
    }
  }

  strings_ = {};
  strings_.reset = Capability("sgr0");
  strings_.bold = Capability("bold");
  strings_.blink = Capability("blink");
  strings_.reverse = Capability("rev");
  if (mode_ != ColorMode::kMonochrome) {
    const std::string setaf = Capability("setaf");
    const std::string setab = Capability("setab");
    for (int c = 0; c < foregrounds; ++c) {
      strings_.foreground[static_cast<std::size_t>(c)] = Parameterised(setaf, c);
    }
    for (int c = 0; c < 8; ++c) {
      strings_.background[static_cast<std::size_t>(c)] = Parameterised(setab, c);
    }
  }
  // Leaving: cancel any half-sent sequence (CAN), attributes off, cursor
  // shown, back to the normal screen; a terminal without one is cleared so
  // the last screen can be printed from the top.
  const std::string exit_screen = Capability("rmcup");
  std::string leave = "\x18" + strings_.reset + Capability("cnorm");
  leave += exit_screen.empty() ? Capability("clear") : exit_screen;
  clear_before_dump_ = exit_screen.empty() ? Capability("clear") : std::string();
  finish_ = strings_.reset + Capability("cnorm");
  terminal_restore::Arm(out, saved_modes_, leave, finish_);

  rows_ = LINES;
  columns_ = COLS;
  input_dead_ = false;
  decoder_ = KeyDecoder(unicode_ ? KeyDecoder::Input::kUtf8 : KeyDecoder::Input::kLatin1);
  repaint_ = true;
  last_model_ = nullptr;
  last_cursor_row_ = 1;
  for (auto& row : shadow_) row.fill(Cell{});
  curses_ = std::move(curses);
  started_ = true;
  DrawAll();
  wnoutrefresh(stdscr);
  doupdate();
  UpdateLastScreen(1);
}

void TerminalBackend::DrawCell(int row, int column, const Cell& cell) {
  const CellStyle style = StyleFor(cell.attribute, mode_);
  wchar_t glyph[2] = {static_cast<wchar_t>(GlyphFor(cell.code, style, unicode_)), L'\0'};
  attr_t attributes = A_NORMAL;
  if (style.bold) attributes |= A_BOLD;
  if (style.blink) attributes |= A_BLINK;
  if (style.reverse) attributes |= A_REVERSE;
  cchar_t shown;
  setcchar(&shown, glyph, attributes, static_cast<short>(PairFor(style, mode_)), nullptr);
  // The bottom-right cell of an exactly 80 x 25 terminal reports ERR, yet
  // the character is stored and shown.
  mvwadd_wch(stdscr, row - 1, column - 1, &shown);
}

void TerminalBackend::DrawAll() {
  werase(stdscr);
  if (TooSmall()) {
    DrawNotice();
    return;
  }
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      DrawCell(r, c, shadow_[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)]);
    }
  }
}

void TerminalBackend::DrawNotice() {
  const std::string lines[] = {
      "The terminal is too small.",
      "This program needs 80 columns and 25 lines;",
      "it has " + std::to_string(columns_) + " columns and " + std::to_string(rows_) + " lines.",
      "Please enlarge the window.",
  };
  const int count = static_cast<int>(std::size(lines));
  const int top = std::max(0, (rows_ - count) / 2);
  for (int i = 0; i < count && top + i < rows_; ++i) {
    std::string text = lines[i].substr(0, static_cast<std::size_t>(std::max(0, columns_)));
    const int left = std::max(0, (columns_ - static_cast<int>(text.size())) / 2);
    wattrset(stdscr, i == 0 ? A_BOLD : A_NORMAL);
    mvwaddnstr(stdscr, top + i, left, text.c_str(), static_cast<int>(text.size()));
  }
  wattrset(stdscr, A_NORMAL);
}

void TerminalBackend::HandleResize() {
  if (!terminal_restore::TakeResize()) return;
  winsize size{};
  if (ioctl(options_.output_fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
    return;
  }
  if (size.ws_row != LINES || size.ws_col != COLS) resizeterm(size.ws_row, size.ws_col);
  rows_ = LINES;
  columns_ = COLS;
  // Whatever the terminal kept of the old picture is not trusted: repaint.
  DrawAll();
  clearok(curscr, TRUE);
  wnoutrefresh(stdscr);
  doupdate();
  UpdateLastScreen(last_cursor_row_);
}

void TerminalBackend::Present(const ScreenModel& screen) {
  if (!started_) return;
  // An unchanged model costs nothing: polling loops call this constantly.
  if (!repaint_ && !terminal_restore::ResizePending() && &screen == last_model_ &&
      screen.Version() == last_version_ && screen.CursorRow() == last_cursor_row_) {
    return;
  }
  last_model_ = &screen;
  last_version_ = screen.Version();
  PresentCells(GridOf(screen), screen.CursorRow());
}

void TerminalBackend::PresentCells(const CellGrid& cells, int cursor_row) {
  if (!started_) return;
  HandleResize();
  bool changed = repaint_;
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      Cell& old = shadow_[r][c];
      if (!repaint_ && cells[r][c] == old) continue;
      old = cells[r][c];
      changed = true;
      if (!repaint_ && !TooSmall()) DrawCell(static_cast<int>(r) + 1, static_cast<int>(c) + 1, old);
    }
  }
  if (repaint_) DrawAll();
  repaint_ = false;
  if (changed) {
    wnoutrefresh(stdscr);
    doupdate();
  }
  if (changed || cursor_row != last_cursor_row_) UpdateLastScreen(cursor_row);
}

void TerminalBackend::UpdateLastScreen(int cursor_row) {
  last_cursor_row_ = cursor_row;
  terminal_restore::SetLastScreen(
      DumpScreen(shadow_, cursor_row, columns_, mode_, unicode_, strings_));
}

Text TerminalBackend::NextKey(std::chrono::milliseconds wait) {
  using std::chrono::steady_clock;
  const MonoTime deadline = steady_clock::now() + std::max(wait, std::chrono::milliseconds(0));
  for (;;) {
    if (started_) HandleResize();
    if (std::optional<Text> key = decoder_.Next()) return *key;
    MonoTime now = steady_clock::now();
    // Wake for the caller's deadline, or earlier to settle a lone Esc.
    MonoTime until = deadline;
    const std::optional<MonoTime> settle = decoder_.Deadline();
    if (settle && *settle < until) until = *settle;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    const int timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
    pollfd fds[2] = {{input_dead_ ? -1 : options_.input_fd, POLLIN, 0}, {resize_fd_, POLLIN, 0}};
    const int ready = poll(fds, 2, timeout);
    if (ready < 0 && errno != EINTR) return {};  // cannot wait: report no key
    if (ready > 0 && fds[0].revents != 0) ReadInput();
    now = steady_clock::now();
    decoder_.Advance(now);
    if (decoder_.Ready() > 0) continue;
    if (now >= deadline) return {};
  }
}

void TerminalBackend::ReadInput() {
  char buffer[512];
  const ssize_t n = read(options_.input_fd, buffer, sizeof buffer);
  if (n > 0) {
    decoder_.Feed(std::string_view(buffer, static_cast<std::size_t>(n)),
                  std::chrono::steady_clock::now());
    return;
  }
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
  HangUp();
}

void TerminalBackend::HangUp() {
  // The terminal is gone (end of input or an I/O error): end as a hang-up
  // signal would. If SIGHUP is ignored, carry on without input, waiting
  // without a terminal to read rather than spinning on it.
  input_dead_ = true;
  kill(getpid(), SIGHUP);
}

void TerminalBackend::Beep() {
  if (started_) beep();
}

void TerminalBackend::End(const ScreenModel& screen) { EndCells(GridOf(screen), screen.CursorRow()); }

void TerminalBackend::EndCells(const CellGrid& cells, int cursor_row) {
  if (!started_) return;
  shadow_ = cells;
  Finish(cursor_row);
}

void TerminalBackend::Finish(int cursor_row) {
  // After RestoreForFatalError the terminal is already back: leave it be.
  const bool still_held = terminal_restore::Armed();
  terminal_restore::Disarm();
  if (still_held) {
    endwin();  // modes as found, cursor shown, normal screen back
    WriteAll(options_.output_fd,
             clear_before_dump_ +
                 DumpScreen(shadow_, cursor_row, columns_, mode_, unicode_, strings_) + finish_);
  }
  curses_.reset();
  started_ = false;
}

}  // namespace vaq
