// vaqdif: translates the ".DF" data files of the current directory into DIF
// spreadsheet files, on a full-screen 80 x 25 text terminal.
//
// Exit status: 0 after the quit and after the no-data-files exit; 1 when the
// program could not run (no usable terminal, current directory removed or
// unreadable),
// after Esc at the too-small notice, and after a fatal error.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "services/clock/clock.h"
#include "services/console/console.h"
#include "services/files/disk_file.h"
#include "services/files/staging_registry.h"
#include "services/platform/drive.h"
#include "services/platform/start_checks.h"
#include "services/terminal/terminal_backend.h"
#include "services/terminal/terminal_restore.h"
#include "services/tunes/tune_player.h"
#include "translator/app/translator_program.h"

namespace {

constexpr int kExitFailure = 1;

void PrintUsage(const std::string& name) {
  std::printf(
      "Usage: %s\n"
      "Translates the .DF data files of the current directory into .DIF files.\n"
      "Full-screen; needs a terminal of at least 80 x 25. See vaqdif(1).\n"
      "Environment: VAQ_DRIVE (drive letter shown, default C), VAQ_SOUND=off (silence),\n"
      "NO_COLOR (no colours).\n"
      "Exit status: 0 after the quit (or when there are no data files), 1 when the\n"
      "program could not run or was left at the too-small notice, or after a fatal error.\n",
      name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = vaq::ProgramName(argc > 0 ? argv[0] : nullptr, "vaqdif");
  // The program takes no arguments into account; only these two answer.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    PrintUsage(name);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vaqdif %s\nSound output: %s\n", VAQ_VERSION, VAQ_SOUND_OUTPUT);
    return 0;
  }
  if (vaq::ReportRemovedCurrentDirectory(name)) return kExitFailure;
  // A folder the user may not list would look as if it held no data files.
  if (vaq::ReportUnreadableCurrentDirectory(name)) return kExitFailure;
  vaq::TerminalBackend::InstallSignalHandlers();
  // Killed while writing: no hidden partial .DIF is left behind.
  vaq::terminal_restore::SetFatalSignalCleanup(&vaq::RemoveStagedFilesNow);
  try {
    vaq::SystemClock clock;
    vaq::TerminalOptions options;
    options.program = name;
    vaq::TerminalBackend terminal(options);
    vaq::Console console(terminal, clock);
    std::unique_ptr<vaq::AudioSink> audio = vaq::OpenSystemAudio();
    vaq::TunePlayer player(clock, *audio);
    vaq::DiskFile files(".", vaq::CurrentDriveLetter());
    vaq::TranslatorProgram program(console, files, player);
    try {
      return program.Run();
    } catch (const vaq::ProgramEndRequested& request) {
      // Nothing half-written stays: an output file left open is dropped.
      files.AbandonAllFiles();
      player.Stop();
      console.EndProgram();
      std::fprintf(stderr, "%s: ended by Esc: %s\n", name.c_str(), request.what());
      return kExitFailure;
    }
  } catch (const std::exception& error) {
    vaq::TerminalBackend::RestoreForFatalError();
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    return kExitFailure;
  }
}
