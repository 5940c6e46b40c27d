// Console: the text screen, the keyboard read without waiting, and the time
// of day, as both programs use them. The screen model holds the truth; a
// backend (a real terminal, or a script for tests) shows it and gives keys.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>

#include "services/clock/clock.h"
#include "services/console/screen_model.h"
#include "services/text/text.h"

namespace vaq {

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // Program start: take over the terminal, hide the cursor.
  virtual void Start() {}
  // Shows the screen (only what changed). Called when the program waits.
  virtual void Present(const ScreenModel& screen) = 0;
  // The next key in PC form (1 character, or code 0 and the scan code) if one
  // arrives within `wait` (0: only what is already there); else empty.
  // Must block in the kernel (or advance virtual time), never spin.
  virtual Text NextKey(std::chrono::milliseconds wait) = 0;
  virtual void Beep() {}
  // Program end: restore the terminal, leave the screen content visible and
  // the cursor shown on a new line below it.
  virtual void End(const ScreenModel& screen) { (void)screen; }
};

class Console {
 public:
  Console(ConsoleBackend& backend, Clock& clock);

  void ClearScreen();
  void SetColors(int foreground, int background);
  void Locate(int row, int column);
  void LocateColumn(int column);
  void PrintText(std::string_view text);
  void PrintLine(std::string_view text = {});
  void TabTo(int column);
  int CursorRow() const;
  // "" when no key is waiting (after a brief wait in the kernel, so polling
  // loops do not spin); code 3 (Ctrl-C / Ctrl-Break) calls the break handler.
  Text PollKey();
  Text TimeOfDay();  // "HH:MM:SS", seconds rounded at 50 hundredths
  void HideKeyLine();
  void ScrollRectangle(int function, int top, int left, int bottom, int right, int lines,
                       std::uint8_t attribute);

  // Program start and end (Part of the console's lifecycle).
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
  std::function<void()> break_handler_;
};

// Shows a fatal error the way the program's end demands: a new line, the
// error's text, " in line ", the line number, a new line; then EndProgram.
void ShowFatalError(Console& console, int number, int line);

}  // namespace vaq
