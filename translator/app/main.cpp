// vaqdif: translates the ".DF" data files of the current directory into DIF
// spreadsheet files, on a full-screen 80 x 25 text terminal.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "services/clock/clock.h"
#include "services/console/console.h"
#include "services/files/disk_file.h"
#include "services/files/staging_registry.h"
#include "services/platform/drive.h"
#include "services/terminal/terminal_backend.h"
#include "services/terminal/terminal_restore.h"
#include "services/tunes/tune_player.h"
#include "translator/app/translator_program.h"

namespace {

constexpr const char* kUsage =
    "Usage: vaqdif\n"
    "Translates the .DF data files of the current directory into .DIF files.\n"
    "Full-screen; needs a terminal of at least 80 x 25. See vaqdif(1).\n"
    "Environment: VAQ_DRIVE (drive letter shown, default C), VAQ_SOUND=off (silence),\n"
    "NO_COLOR (no colours).\n";

}  // namespace

int main(int argc, char** argv) {
  // The program takes no arguments into account; only these two answer.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("vaqdif %s\nSound output: %s\n", VAQ_VERSION, VAQ_SOUND_OUTPUT);
    return 0;
  }
  vaq::TerminalBackend::InstallSignalHandlers();
  // Killed while writing: no hidden partial .DIF is left behind.
  vaq::terminal_restore::SetFatalSignalCleanup(&vaq::RemoveStagedFilesNow);
  try {
    vaq::SystemClock clock;
    vaq::TerminalBackend terminal;
    vaq::Console console(terminal, clock);
    std::unique_ptr<vaq::AudioSink> audio = vaq::OpenSystemAudio();
    vaq::TunePlayer player(clock, *audio);
    vaq::DiskFile files(".", vaq::CurrentDriveLetter());
    vaq::TranslatorProgram program(console, files, player);
    return program.Run();
  } catch (const std::exception& error) {
    vaq::TerminalBackend::RestoreForFatalError();
    std::fprintf(stderr, "vaqdif: %s\n", error.what());
    return 1;
  }
}
