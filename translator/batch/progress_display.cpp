/*
 * Keeps one status line on standard error that overwrites itself as bytes and finished files are
 * reported. Counts, drawing and messages share one mutex, so threads cannot mix their output; the
 * methods ending in Locked expect it to be held. A message first blanks the line, is written in
 * its place, and the line is then drawn again below it.
 */
#include "translator/batch/progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "services/files/file_writes.h"
#include "translator/batch/batch_messages.h"

namespace vaq {
namespace {

// A run shorter than this shows no progress at all; then the line is
// redrawn at most this often.
constexpr auto kFirstDraw = std::chrono::milliseconds(300);
constexpr auto kRedraw = std::chrono::milliseconds(200);

// One column stays free, because a line that passes the last column wraps, and a carriage return
// then no longer reaches its start.
std::size_t TerminalWidth() {
  winsize size{};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1) return size.ws_col - 1;
  return 79;
}

// What standard error refuses cannot be shown anywhere else.
void WriteStderr(const std::string& text) { WriteFull(STDERR_FILENO, text); }

}  // namespace

ProgressDisplay::ProgressDisplay(bool shown, int total_files, std::uint64_t total_bytes,
                                 std::string single_name)
    : shown_(shown),
      total_files_(total_files),
      total_bytes_(total_bytes),
      single_name_(EscapedForTerminal(single_name)),
      start_(std::chrono::steady_clock::now()) {}

ProgressDisplay::~ProgressDisplay() { Finish(); }

void ProgressDisplay::AddBytes(std::uint64_t bytes) {
  if (!shown_) return;
  std::lock_guard lock(mutex_);
  bytes_ += bytes;
  DrawLocked(false);
}

void ProgressDisplay::FileDone() {
  if (!shown_) return;
  std::lock_guard lock(mutex_);
  ++files_done_;
  DrawLocked(false);
}

void ProgressDisplay::Print(const std::string& line) {
  std::lock_guard lock(mutex_);
  ClearLocked();
  WriteStderr(line + "\n");
  // Forced, since the line was just blanked and would otherwise stay away until the next interval.
  DrawLocked(true);
}

void ProgressDisplay::Finish() {
  std::lock_guard lock(mutex_);
  ClearLocked();
}

void ProgressDisplay::ClearLocked() {
  // A width of 0 means nothing is on the screen, so a second Finish, as from the destructor,
  // writes nothing.
  if (drawn_width_ == 0) return;
  std::string blank(1, '\r');
  blank.append(drawn_width_, ' ');
  blank += '\r';
  WriteStderr(blank);
  drawn_width_ = 0;
}

void ProgressDisplay::DrawLocked(bool force) {
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kFirstDraw) return;
  // After a draw at 350 ms, an unforced update at 500 ms is skipped and one at 550 ms draws.
  if (!force && now - last_draw_ < kRedraw) return;
  last_draw_ = now;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  const double mib_per_second = static_cast<double>(bytes_) / (1024.0 * 1024.0) / seconds;
  char text[256];
  if (total_files_ == 1 && total_bytes_ == 0) {
    // Standard input: its size is not known before it has been read.
    std::snprintf(text, sizeof text, "dftodif: %s %.1f MiB (%.1f MiB/s)", single_name_.c_str(),
                  static_cast<double>(bytes_) / (1024.0 * 1024.0), mib_per_second);
  } else if (total_files_ == 1) {
    const double share =
        total_bytes_ > 0 ? 100.0 * static_cast<double>(bytes_) / static_cast<double>(total_bytes_)
                         : 0;
    // The total is fixed at construction, so a byte count that passes it still shows 100%.
    std::snprintf(text, sizeof text, "dftodif: %s %.0f%% (%.1f MiB/s)", single_name_.c_str(),
                  share > 100 ? 100 : share, mib_per_second);
  } else {
    std::snprintf(text, sizeof text, "dftodif: %d of %d files (%.1f MiB/s)", files_done_,
                  total_files_, mib_per_second);
  }
  std::string line(text);
  const std::size_t width = TerminalWidth();
  if (line.size() > width) line.resize(width);
  std::string out(1, '\r');
  out += line;
  // Spaces cover the tail of a longer line: after 40 columns, a line of 37 gets 3. drawn_width_
  // stays at 40, so ClearLocked blanks all of it.
  if (line.size() < drawn_width_) out += std::string(drawn_width_ - line.size(), ' ');
  WriteStderr(out);
  drawn_width_ = line.size() > drawn_width_ ? line.size() : drawn_width_;
}

}  // namespace vaq
