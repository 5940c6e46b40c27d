#include "services/terminal/terminal_backend.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "services/files/file_writes.h"
#include "services/terminal/ascii_glyphs.h"
#include "services/terminal/terminal_restore.h"
#include "services/text/cp437.h"

// Last: curses and term.h define many short macros; only functions are used.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace vaq {
namespace {

// Drops terminfo padding marks ("$<5>", "$<2*/>"): they are delays
// for tputs to carry out, not bytes for the terminal, which would show them
// as text (vt100 has them in cup, sgr0, rev, bold, blink).
std::string WithoutPadding(std::string_view value) {
  std::string out;
  while (!value.empty()) {
    const std::size_t at = value.find("$<");
    if (at == std::string_view::npos) break;
    const std::size_t end = value.find('>', at + 2);
    const std::string_view delay =
        end == std::string_view::npos ? std::string_view() : value.substr(at + 2, end - at - 2);
    const bool padding =
        !delay.empty() && delay.find_first_not_of("0123456789.*/") == std::string_view::npos;
    out += value.substr(0, padding ? at : at + 2);
    value.remove_prefix(padding ? end + 1 : at + 2);
  }
  out += value;
  return out;
}

// A terminfo string capability, empty when the terminal lacks it.
std::string Capability(const char* name) {
  char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return {};
  return WithoutPadding(value);
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

std::string WithParameter(const std::string& format, int value) {
  if (format.empty()) return {};
  const char* result = tiparm(format.c_str(), value);
  return result == nullptr ? std::string() : std::string(result);
}

std::string WithParameters(const std::string& format, int a, int b) {
  if (format.empty()) return {};
  const char* result = tiparm(format.c_str(), a, b);
  return result == nullptr ? std::string() : std::string(result);
}

bool NoColorRequested() {
  const char* value = std::getenv("NO_COLOR");
  return value != nullptr && value[0] != '\0';
}

// Modes for reading every key as it is typed: no echo, no line editing, no
// signals from Ctrl-C or Ctrl-Z, no flow control, CR kept as 13, 8-bit.
termios RawModes(termios modes) {
  modes.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                          ICRNL | IXON | IXOFF);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  modes.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  return modes;
}

bool SameAttributes(const CellStyle& a, const CellStyle& b) {
  return a.bold == b.bold && a.blink == b.blink && a.reverse == b.reverse;
}

// Unchanged cells worth rewriting instead of moving the cursor past them.
constexpr int kMaxRewrite = 3;

// What the terminal shows after its attributes are reset: its own colours.
constexpr CellStyle kTerminalDefault{-1, -1, false, false, false, false};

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
    throw TerminalError(
        "this program needs a terminal: its input and output must not be redirected");
  }
  std::setlocale(LC_CTYPE, "");
  unicode_ = options_.unicode.value_or(std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0);

  const char* term = options_.term.empty() ? nullptr : options_.term.c_str();
  const char* name = term != nullptr ? term : std::getenv("TERM");
  const std::string advice =
      "; set it to your terminal's type, e.g. TERM=xterm-256color " + options_.program;
  if (name == nullptr || name[0] == '\0') {
    throw TerminalError(std::string(name == nullptr ? "TERM is not set" : "TERM is empty") +
                        ", so the terminal type is not known" + advice);
  }
  int status = 0;
  TERMINAL* previous = cur_term;
  if (setupterm(name, out, &status) != OK) {
    throw TerminalError(std::string("unknown terminal type \"") + name +
                        "\" (TERM has no terminfo entry)" + advice);
  }
  if (previous != nullptr && previous != cur_term) del_curterm(previous);
  terminfo_ = cur_term;
  cursor_address_ = Capability("cup");
  if (cursor_address_.empty()) {
    throw TerminalError("the terminal cannot place its cursor (TERM=" +
                        std::string(termname() ? termname() : "") + ")");
  }
  column_address_ = Capability("hpa");
  clear_ = Capability("clear");
  auto_margin_glitch_ = Flag("am") && !Flag("xenl");

  mode_ = options_.color_mode.value_or(ChooseColorMode(
      Capability("setaf").size() > 0, tigetnum("colors"), tigetnum("pairs"), NoColorRequested()));
  strings_ = {};
  strings_.reset = Capability("sgr0");
  strings_.bold = Capability("bold");
  strings_.blink = Capability("blink");
  strings_.reverse = Capability("rev");
  if (mode_ != ColorMode::kMonochrome) {
    const std::string setaf = Capability("setaf");
    const std::string setab = Capability("setab");
    const int foregrounds = mode_ == ColorMode::kSixteen ? 16 : 8;
    for (int c = 0; c < foregrounds; ++c) {
      strings_.foreground[static_cast<std::size_t>(c)] = WithParameter(setaf, c);
    }
    for (int c = 0; c < 8; ++c) {
      strings_.background[static_cast<std::size_t>(c)] = WithParameter(setab, c);
    }
  }
  const std::string program_screen = Capability("smcup");
  const std::string normal_screen = Capability("rmcup");
  enter_ = program_screen + Capability("civis");
  // Leaving: cancel any half-sent sequence (CAN), attributes off, cursor
  // shown, back to the normal screen; a terminal without a separate screen is
  // cleared so the last screen can be printed from the top.
  leave_ = "\x18" + strings_.reset + Capability("cnorm") + normal_screen;
  clear_before_dump_ = normal_screen.empty() ? clear_ : std::string();
  finish_ = strings_.reset + Capability("cnorm");

  if (tcgetattr(in, &saved_modes_) != 0) throw TerminalError("cannot read the terminal's modes");
  // Ours before anything can go wrong with the terminal taken over.
  InstallSignalHandlers();
  resize_fd_ = terminal_restore::InstallResizeHandler();
  terminal_restore::TakeResize();
  const termios raw = RawModes(saved_modes_);
  terminal_restore::Arm(in, saved_modes_, raw, enter_, leave_ + clear_before_dump_, finish_);
  // TCSANOW: keys typed before the start stay in the queue.
  if (tcsetattr(in, TCSANOW, &raw) != 0) {
    terminal_restore::Disarm();
    throw TerminalError(std::string("cannot set the terminal's modes: ") + std::strerror(errno));
  }

  decoder_ = KeyDecoder(unicode_ ? KeyDecoder::Input::kUtf8 : KeyDecoder::Input::kLatin1);
  input_dead_ = false;
  left_at_notice_ = false;
  last_model_ = nullptr;
  last_cursor_row_ = 1;
  for (auto& row : shadow_) row.fill(Cell{});
  started_ = true;
  ReadSize();
  out_ = enter_;
  DrawAll();
  Flush();
  UpdateLastScreen(1);
}

void TerminalBackend::ReadSize() {
  winsize size{};
  if (ioctl(options_.output_fd, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
    return;
  }
  // No size from the terminal: its description's, else the PC's.
  rows_ = tigetnum("lines") > 0 ? tigetnum("lines") : kRows;
  columns_ = tigetnum("cols") > 0 ? tigetnum("cols") : kColumns;
}

void TerminalBackend::MoveTo(int row, int column) {
  if (cursor_known_ && cursor_row_ == row && cursor_column_ == column) return;
  if (cursor_known_ && cursor_row_ == row && !column_address_.empty()) {
    out_ += WithParameter(column_address_, column - 1);
  } else {
    out_ += WithParameters(cursor_address_, row - 1, column - 1);
  }
  cursor_known_ = true;
  cursor_row_ = row;
  cursor_column_ = column;
}

void TerminalBackend::SetStyle(const CellStyle& style) {
  const bool colours = mode_ != ColorMode::kMonochrome;
  if (style_known_ && SameAttributes(style, style_) &&
      (!colours ||
       (style.foreground == style_.foreground && style.background == style_.background))) {
    return;
  }
  // Attributes can only be switched off all together.
  if (!style_known_ || (style_.bold && !style.bold) || (style_.blink && !style.blink) ||
      (style_.reverse && !style.reverse)) {
    out_ += strings_.reset;
    style_ = kTerminalDefault;
  }
  if (style.bold && !style_.bold) out_ += strings_.bold;
  if (style.blink && !style_.blink) out_ += strings_.blink;
  if (style.reverse && !style_.reverse) out_ += strings_.reverse;
  if (colours) {
    if (style.foreground != style_.foreground) {
      out_ += strings_.foreground[static_cast<std::size_t>(style.foreground & 15)];
    }
    if (style.background != style_.background) {
      out_ += strings_.background[static_cast<std::size_t>(style.background & 7)];
    }
  }
  style_ = style;
  style_known_ = true;
}

void TerminalBackend::DrawCell(int row, int column, const Cell& cell) {
  // A terminal that scrolls when its last cell is written never gets it.
  if (auto_margin_glitch_ && row == rows_ && column == columns_) return;
  const CellStyle style = StyleFor(cell.attribute, mode_);
  // A short run of unchanged cells in the same style is cheaper to write
  // again than a cursor move past it.
  if (cursor_known_ && cursor_row_ == row && cursor_column_ < column &&
      column - cursor_column_ <= kMaxRewrite && style_known_) {
    bool same = true;
    for (int c = cursor_column_; c < column && same; ++c) {
      const CellStyle gap = StyleFor(
          shadow_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)].attribute,
          mode_);
      same = SameAttributes(gap, style_) && gap.foreground == style_.foreground &&
             gap.background == style_.background;
    }
    if (same) {
      for (int c = cursor_column_; c < column; ++c) {
        const Cell& gap =
            shadow_[static_cast<std::size_t>(row - 1)][static_cast<std::size_t>(c - 1)];
        AppendUtf8(out_, GlyphFor(gap.code, StyleFor(gap.attribute, mode_), unicode_));
      }
      cursor_column_ = column;
    }
  }
  MoveTo(row, column);
  SetStyle(style);
  AppendUtf8(out_, GlyphFor(cell.code, style, unicode_));
  if (++cursor_column_ > columns_) cursor_known_ = false;  // wrapped, or waiting to
}

void TerminalBackend::DrawAll() {
  // Attributes off first, so the clear leaves the terminal's own background.
  SetStyle(kTerminalDefault);
  out_ += strings_.reset;
  out_ += clear_;
  cursor_known_ = !clear_.empty();
  cursor_row_ = 1;
  cursor_column_ = 1;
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
  const std::string notice[] = {
      "The terminal is too small.",
      "This program needs 80 columns and 25 lines;",
      "it has " + std::to_string(columns_) + " columns and " + std::to_string(rows_) + " lines.",
      "Please enlarge the window.",
      "Press Esc to quit.",
  };
  const int total = static_cast<int>(std::size(notice));
  // On a very low terminal the last lines, which say what to do, are kept.
  const int count = std::min(total, rows_);
  const int first = total - count;
  const int top = std::max(0, (rows_ - count) / 2);
  CellStyle bold = kTerminalDefault;
  bold.bold = true;
  for (int i = 0; i < count; ++i) {
    // Never the last column: a terminal may scroll when it is written.
    const std::string text =
        notice[first + i].substr(0, static_cast<std::size_t>(std::max(0, columns_ - 1)));
    const int left = std::max(0, (columns_ - static_cast<int>(text.size())) / 2);
    MoveTo(top + i + 1, left + 1);
    SetStyle(first + i == 0 || first + i == total - 1 ? bold : kTerminalDefault);
    out_ += text;
    cursor_column_ += static_cast<int>(text.size());
  }
  SetStyle(kTerminalDefault);
}

void TerminalBackend::Flush() {
  WriteFull(options_.output_fd, out_);  // a terminal gone takes nothing more
  out_.clear();
}

void TerminalBackend::HandleResize() {
  if (!terminal_restore::TakeResize()) return;
  ReadSize();
  // Whatever the terminal kept of the old picture is not trusted: repaint.
  // (Also after the program was stopped and continued.)
  DrawAll();
  Flush();
  UpdateLastScreen(last_cursor_row_);
}

void TerminalBackend::Present(const ScreenModel& screen) {
  if (!started_) return;
  // An unchanged model costs nothing: polling loops call this constantly.
  if (!terminal_restore::ResizePending() && &screen == last_model_ &&
      screen.Version() == last_version_ && screen.CursorRow() == last_cursor_row_) {
    return;
  }
  last_model_ = &screen;
  last_version_ = screen.Version();
  PresentCells(screen.Cells(), screen.CursorRow());
}

void TerminalBackend::PresentCells(const CellGrid& cells, int cursor_row) {
  if (!started_) return;
  HandleResize();
  // Changed cells are drawn as they are found; a repaint, or the notice of a
  // terminal too small, only keeps them in the shadow.
  bool changed = repaint_;
  for (std::size_t r = 0; r < cells.size(); ++r) {
    for (std::size_t c = 0; c < cells[r].size(); ++c) {
      Cell& old = shadow_[r][c];
      if (cells[r][c] == old) continue;
      changed = true;
      if (!repaint_ && !TooSmall()) {
        DrawCell(static_cast<int>(r) + 1, static_cast<int>(c) + 1, cells[r][c]);
      }
      old = cells[r][c];
    }
  }
  if (repaint_) DrawAll();
  repaint_ = false;
  Flush();
  if (changed || cursor_row != last_cursor_row_) UpdateLastScreen(cursor_row);
}

int TerminalBackend::DumpWidth() const {
  // Whole rows end in the last column: a terminal that wraps at once there
  // would add a blank line after each, so it gets one column less.
  return auto_margin_glitch_ && columns_ <= kColumns ? columns_ - 1 : columns_;
}

void TerminalBackend::UpdateLastScreen(int cursor_row) {
  last_cursor_row_ = cursor_row;
  terminal_restore::SetLastScreen(
      DumpScreen(shadow_, cursor_row, DumpWidth(), mode_, unicode_, strings_));
}

Text TerminalBackend::NextKey(std::chrono::milliseconds wait) {
  using std::chrono::steady_clock;
  const MonoTime deadline = steady_clock::now() + std::max(wait, std::chrono::milliseconds(0));
  for (;;) {
    if (started_) HandleResize();
    if (std::optional<Text> key = decoder_.Next()) {
      // While the too-small notice hides the screen, keys would act on
      // questions and highlights the user cannot see: they are dropped.
      // Ctrl-C still stops a tune; Esc ends the program, as the notice says.
      if (started_ && TooSmall() && *key != "\x03") {
        if (*key != "\x1b") continue;
        left_at_notice_ = true;
        // Whichever way the terminal is given back now, the screen the user
        // never saw is not printed.
        terminal_restore::SetLastScreen({});
        throw ProgramEndRequested("the terminal is " + std::to_string(columns_) + " x " +
                                  std::to_string(rows_) + ", smaller than 80 x 25");
      }
      return *key;
    }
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
  if (started_) WriteFull(options_.output_fd, "\a");
}

void TerminalBackend::End(const ScreenModel& screen) {
  EndCells(screen.Cells(), screen.CursorRow());
}

void TerminalBackend::EndCells(const CellGrid& cells, int cursor_row) {
  if (!started_) return;
  shadow_ = cells;
  Finish(cursor_row);
}

void TerminalBackend::Finish(int cursor_row) {
  // After RestoreForFatalError the terminal is already back: leave it be.
  if (terminal_restore::Armed()) {
    // Left at the too-small notice, the user never saw the screen: it is
    // not printed.
    terminal_restore::SetLastScreen(
        left_at_notice_ ? std::string()
                        : DumpScreen(shadow_, cursor_row, DumpWidth(), mode_, unicode_, strings_));
    terminal_restore::RestoreNow();
  }
  started_ = false;
}

}  // namespace vaq
