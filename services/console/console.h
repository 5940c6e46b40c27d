// Console: the text screen, the keyboard read without waiting, and the time
// of day, as both programs use them. The screen model holds the truth; a
// backend (a real terminal, or a script for tests) shows it and gives keys.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "services/clock/clock.h"
#include "services/console/screen_model.h"
#include "services/text/text.h"

namespace vaq {

// The user asked to end the program at once: Esc while the terminal shows
// that it is too small for the screen. Thrown by a key read (PollKey); the
// program drops what it has not finished, writes nothing more, and ends
// (EndProgram hands the terminal back without printing the hidden screen).
class ProgramEndRequested : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Program start: take over the terminal, hide the cursor.
  virtual void Start() {}
  // Shows the screen (only what changed). Called when the program waits.
  virtual void Present(const ScreenModel& screen) = 0;
  // The next key in PC form (1 character, or code 0 and the scan code) if one
  // arrives within `wait` (0: only what is already there); else empty.
  // Must block in the kernel (or advance virtual time), never spin. May
  // throw ProgramEndRequested.
  virtual Text NextKey(std::chrono::milliseconds wait) = 0;
  virtual void Beep() {}
  // Program end: restore the terminal, leave the screen content visible and
  // the cursor shown on a new line below it.
  virtual void End(const ScreenModel& screen) { (void)screen; }
};

class Console {
 public:
  // How long an empty key poll waits in the kernel for input, so that
  // polling loops sleep instead of spinning. A key still arrives at once; a
  // longer wait only means fewer wake-ups (an idle program stays well under
  // 1% of a core).
  static constexpr std::chrono::milliseconds kPollWait{20};
  // How long a repeated time-of-day read sleeps: fine enough for the delays
  // that watch the seconds, coarse enough not to spin.
  static constexpr std::chrono::milliseconds kTimeReadWait{5};
  // Keys that arrive while the program waits without reading keys are kept
  // for PollKey, up to this many (the PC's keyboard buffer holds 15); further
  // ones are dropped, but Ctrl-Break always acts.
  static constexpr std::size_t kTypeAheadLimit = 15;

  Console(ConsoleBackend& backend, Clock& clock);

  void ClearScreen();
  // Error 5 out of range; the error carries the caller's source line.
  void SetColors(int foreground, int background, int line = __builtin_LINE());
  void Locate(int row, int column, int line = __builtin_LINE());
  void LocateColumn(int column, int line = __builtin_LINE());
  void PrintText(std::string_view text);
  void PrintLine(std::string_view text = {});
  void TabTo(int column);
  int CursorRow() const;
  // "" when no key is waiting (after a brief wait in the kernel, so polling
  // loops do not spin); code 3 (Ctrl-C / Ctrl-Break) calls the break handler
  // and is returned as the key. Throws ProgramEndRequested when the user
  // asks to end the program at once.
  Text PollKey();
  // "HH:MM:SS", seconds rounded at 50 hundredths. A read that directly
  // follows another read shows the screen and sleeps kTimeReadWait first
  // (watching the input, as Sleep does), so a loop that waits on the clock
  // neither spins nor stalls virtual time, and Ctrl-Break acts during it.
  Text TimeOfDay();
  // Shows the screen and waits until `until` in the kernel, watching the
  // input: Ctrl-Break calls the break handler as it arrives, and every key
  // stays typed ahead for PollKey. Ends early when `keep_waiting` (checked
  // after each key) turns false.
  void SleepUntil(MonoTime until, const std::function<bool()>& keep_waiting = {});
  void HideKeyLine();
  void ScrollRectangle(int function, int top, int left, int bottom, int right, int lines,
                       std::uint8_t attribute);

  // Program start and end (the console's lifecycle). EndProgram starts a new
  // line and hands the screen to the backend's End; it acts once.
  void StartProgram();
  void EndProgram();
  // Shows the screen now (the program is about to wait).
  void Present();
  void SetBreakHandler(std::function<void()> handler);

  const ScreenModel& Screen() const { return screen_; }
  Clock& GetClock() { return clock_; }

 private:
  ConsoleBackend& backend_;
  Clock& clock_;
  ScreenModel screen_;
  // Takes a key read while the program was not reading keys.
  void KeepTypedAhead(Text key);

  std::function<void()> break_handler_;
  std::deque<Text> typed_ahead_;  // keys read by a wait, the break handler already called
  bool reading_time_ = false;     // the last console call was TimeOfDay
  bool ended_ = false;
};

// The time-of-day text of a clock reading: seconds rounded up from 50
// hundredths, carrying into minutes and hours (24 wraps to 0).
Text FormatTimeOfDay(const WallTime& time);

// Shows a fatal error the way the program's end demands: a new line, the
// error's text, " in line ", the line number, a new line; then EndProgram.
void ShowFatalError(Console& console, int number, int line);

}  // namespace vaq
