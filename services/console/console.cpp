/*
 * Joins the screen model, the keyboard backend and the clock into one console. Printing changes
 * only the model; the backend shows it when the program is about to wait, in PollKey, SleepUntil
 * or an explicit Present. Keys that arrive during a wait are queued and handed out first by the
 * next PollKey. Screen and key calls clear reading_time_, so that TimeOfDay sleeps only when reads
 * follow each other.
 */
#include "services/console/console.h"

#include <algorithm>
#include <cstdio>

#include "services/errors/errors.h"

namespace vaq {

Console::Console(ConsoleBackend& backend, Clock& clock) : backend_(backend), clock_(clock) {}

void Console::ClearScreen() {
  reading_time_ = false;
  screen_.ClearScreen();
}

void Console::SetColors(int foreground, int background, int line) {
  reading_time_ = false;
  screen_.SetColors(foreground, background, line);
}

void Console::Locate(int row, int column, int line) {
  reading_time_ = false;
  screen_.Locate(row, column, line);
}

void Console::LocateColumn(int column, int line) {
  reading_time_ = false;
  screen_.LocateColumn(column, line);
}

void Console::PrintText(std::string_view text) {
  reading_time_ = false;
  if (screen_.PrintText(text)) backend_.Beep();
}

void Console::PrintLine(std::string_view text) {
  reading_time_ = false;
  if (screen_.PrintLine(text)) backend_.Beep();
}

void Console::TabTo(int column) {
  reading_time_ = false;
  screen_.TabTo(column);
}

int Console::CursorRow() const { return screen_.CursorRow(); }

Text Console::PollKey() {
  reading_time_ = false;
  // Returns before the break check below: a queued code 3 has already called the handler when it
  // arrived and must not call it twice.
  if (!typed_ahead_.empty()) {
    Text key = std::move(typed_ahead_.front());
    typed_ahead_.pop_front();
    return key;
  }
  Text key = backend_.NextKey(std::chrono::milliseconds(0));
  if (key.empty()) {
    // Nothing typed ahead: the program is about to wait, so show the screen,
    // then give input a moment to arrive while sleeping in the kernel.
    Present();
    key = backend_.NextKey(kPollWait);
  }
  if (key.size() == 1 && key[0] == 3 && break_handler_) break_handler_();
  return key;
}

Text FormatTimeOfDay(const WallTime& time) {
  int hours = time.hours;
  int minutes = time.minutes;
  int seconds = time.seconds;
  // The carry runs through all fields: 23:59:59 with 50 hundredths gives 00:00:00, with 49 it
  // stays 23:59:59.
  if (time.hundredths >= 50 && ++seconds == 60) {
    seconds = 0;
    if (++minutes == 60) {
      minutes = 0;
      if (++hours == 24) hours = 0;
    }
  }
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", hours % 100, minutes % 100, seconds % 100);
  return Text(buffer);
}

Text Console::TimeOfDay() {
  if (reading_time_) SleepUntil(clock_.Now() + kTimeReadWait);
  reading_time_ = true;
  return FormatTimeOfDay(clock_.TimeOfDay());
}

void Console::KeepTypedAhead(Text key) {
  // Ctrl-Break acts at once, as the PC's keyboard interrupt has it act.
  if (key.size() == 1 && key[0] == 3 && break_handler_) break_handler_();
  if (typed_ahead_.size() < kTypeAheadLimit) typed_ahead_.push_back(std::move(key));
}

void Console::SleepUntil(MonoTime until, const std::function<bool()>& keep_waiting) {
  Present();
  for (MonoTime now = clock_.Now(); now < until; now = clock_.Now()) {
    // Rounded up, since 0.4 ms cut to 0 would make NextKey return at once and the loop spin until
    // the deadline. The cap makes a long wait look at the clock again every 20 ms: with 25 ms left
    // it waits 20, then about 5.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
    Text key = backend_.NextKey(std::min(left, kPollWait));
    if (key.empty()) continue;
    KeepTypedAhead(std::move(key));
    // Asked only after the key is queued, so the key that ends the wait is still there for PollKey
    // if the queue had room.
    if (keep_waiting && !keep_waiting()) return;
  }
}

// The key line is never shown on this console, so row 25 is always free.
void Console::HideKeyLine() { reading_time_ = false; }

void Console::ScrollRectangle(int function, int top, int left, int bottom, int right, int lines,
                              std::uint8_t attribute) {
  reading_time_ = false;
  screen_.ScrollRectangle(function, top, left, bottom, right, lines, attribute);
}

void Console::StartProgram() {
  reading_time_ = false;
  ended_ = false;
  backend_.Start();
  // Colours come first, because clearing fills the cells with the current attribute.
  screen_.SetColors(7, 0);
  screen_.ClearScreen();
}

void Console::EndProgram() {
  // Lets ShowFatalError end the program and a later ordinary EndProgram do nothing; StartProgram
  // arms it again.
  if (ended_) return;
  ended_ = true;
  reading_time_ = false;
  screen_.NewLine();
  backend_.End(screen_);
}

void Console::Present() { backend_.Present(screen_); }

void Console::SetBreakHandler(std::function<void()> handler) {
  break_handler_ = std::move(handler);
}

void ShowFatalError(Console& console, int number, int line) {
  console.PrintLine();
  console.PrintLine(FatalErrorText(number, line));
  console.EndProgram();
}

}  // namespace vaq
