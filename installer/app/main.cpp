// install: asks six questions and keeps the answers in INSTALL.INS in the
// current directory. Takes no arguments.
#include <cstdio>
#include <exception>
#include <memory>

#include "installer/dialogue/installer.h"
#include "services/clock/clock.h"
#include "services/console/console.h"
#include "services/errors/errors.h"
#include "services/files/disk_file.h"
#include "services/files/staging_registry.h"
#include "services/platform/drive.h"
#include "services/terminal/terminal_backend.h"
#include "services/terminal/terminal_restore.h"
#include "services/tunes/tune_player.h"

int main() {
  using namespace vaq;
  TerminalBackend::InstallSignalHandlers();
  // Killed while writing: no hidden partial settings file is left behind.
  terminal_restore::SetFatalSignalCleanup(&RemoveStagedFilesNow);

  SystemClock clock;
  TerminalBackend terminal;
  Console console(terminal, clock);
  std::unique_ptr<AudioSink> audio = OpenSystemAudio();
  TunePlayer player(clock, *audio);
  // The screen is brought up to date whenever a tune makes the program wait,
  // and Ctrl-Break (Ctrl-C) silences a tune that is playing.
  player.SetWaitHook([&console] { console.Present(); });
  console.SetBreakHandler([&player] { player.Stop(); });

  const char drive = CurrentDriveLetter();
  DiskFile files(".", drive);

  try {
    console.StartProgram();
  } catch (const TerminalError& error) {
    std::fprintf(stderr, "install: %s\n", error.what());
    return 1;
  }

  try {
    Installer installer(console, files, player, drive);
    installer.Run();
    files.CloseAllFiles();
  } catch (const FatalError& error) {
    // An error no trap takes: its text and line, then the end. A settings
    // file still open is dropped, so the earlier one stays.
    files.AbandonAllFiles();
    player.Stop();
    ShowFatalError(console, error.Number(), error.Line());
    return 1;
  } catch (const NumberedError& error) {
    files.AbandonAllFiles();
    player.Stop();
    ShowFatalError(console, error.Number(), error.Line());
    return 1;
  } catch (const std::exception& error) {
    files.AbandonAllFiles();
    player.Stop();
    console.EndProgram();
    std::fprintf(stderr, "install: %s\n", error.what());
    return 1;
  }
  player.Stop();
  console.EndProgram();
  return 0;
}
