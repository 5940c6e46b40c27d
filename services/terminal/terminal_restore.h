// Putting the terminal back from anywhere, signal handlers included: the
// saved terminal modes and pre-computed reset sequences and last screen,
// written with async-signal-safe calls only.
#pragma once

#include <termios.h>

#include <string_view>

namespace vaq::terminal_restore {

// Arms the restore for terminal `fd`: `modes` are the modes to put back,
// `leave` resets attributes, shows the cursor and leaves the program's
// screen, `finish` is written after the last screen. `raw` and `enter` take
// the terminal over again when a stopped program (Ctrl-Z from outside,
// SIGTSTP) is continued.
void Arm(int fd, const termios& modes, const termios& raw, std::string_view enter,
         std::string_view leave, std::string_view finish);
// The last screen, written after `leave` (double-buffered: a signal always
// sees a complete one). Cut to the capacity if ever longer.
void SetLastScreen(std::string_view dump);
// Forgets the terminal without touching it (a normal end restored it).
void Disarm();
bool Armed();
// Restores once: modes, then leave + last screen + finish. Async-signal-safe.
void RestoreNow();

// Handlers for the terminating and crash signals: restore, then re-raise with
// the disposition that was there before. Signals ignored on entry stay
// ignored. Also restores at exit() and before std::terminate reports.
void InstallSignalHandlers();
// A last action for those handlers, run after the terminal is restored and
// before the signal takes its course (e.g. removing partial output files).
// It must be async-signal-safe.
void SetFatalSignalCleanup(void (*cleanup)());
// SIGWINCH (and SIGCONT): sets a flag and wakes the returned pipe's read end,
// so the program repaints.
int InstallResizeHandler();
// A resize signal arrived and was not taken yet.
bool ResizePending();
// True once after each resize signal; drains the pipe.
bool TakeResize();

}  // namespace vaq::terminal_restore
