// install: asks six questions and keeps the answers in INSTALL.INS in the
// current directory. Takes no arguments into account; --help and --version
// answer without a terminal. Messages begin with the name it was started by
// (vaq-install, through its launcher).
//
// Exit status: 0 after "INSTALLATION DONE!"; 1 after Esc ("INSTALLATION NOT
// DONE!", or Esc at the too-small notice), when the program could not run (no
// usable terminal, current directory removed) and after a fatal error; 2
// after "INSTALLATION NOT DONE - PROBLEM WITH DISK!".
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>

#include "installer/dialogue/installer.h"
#include "services/clock/clock.h"
#include "services/console/console.h"
#include "services/errors/errors.h"
#include "services/files/disk_file.h"
#include "services/files/staging_registry.h"
#include "services/platform/drive.h"
#include "services/platform/start_checks.h"
#include "services/terminal/terminal_backend.h"
#include "services/terminal/terminal_restore.h"
#include "services/tunes/tune_player.h"

namespace {

constexpr int kExitFailure = 1;

void PrintUsage(const std::string& name) {
  std::printf(
      "Usage: %s\n"
      "Asks six questions about the system and keeps the answers in INSTALL.INS\n"
      "in the current directory. Full-screen; needs a terminal of at least 80 x 25.\n"
      "See vaq-install(1).\n"
      "Environment: VAQ_DRIVE (current drive letter, default C), VAQ_SOUND=off\n"
      "(silence), NO_COLOR (no colours).\n"
      "Exit status: 0 installed; 1 not installed (Esc), could not run, or a fatal error;\n"
      "2 not installed because of a problem with the disk.\n",
      name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vaq;
  const std::string name = ProgramName(argc > 0 ? argv[0] : nullptr, "install");
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    PrintUsage(name);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("%s %s\nSound output: %s\n", name.c_str(), VAQ_VERSION, VAQ_SOUND_OUTPUT);
    return 0;
  }
  if (ReportRemovedCurrentDirectory(name)) return kExitFailure;

  TerminalBackend::InstallSignalHandlers();
  // Killed while writing: no hidden partial settings file is left behind.
  terminal_restore::SetFatalSignalCleanup(&RemoveStagedFilesNow);

  SystemClock clock;
  TerminalOptions options;
  options.program = name;
  TerminalBackend terminal(options);
  Console console(terminal, clock);
  std::unique_ptr<AudioSink> audio = OpenSystemAudio();
  TunePlayer player(clock, *audio);

  const char drive = CurrentDriveLetter();
  DiskFile files(".", drive);

  try {
    console.StartProgram();
  } catch (const TerminalError& error) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    return kExitFailure;
  }

  InstallEnding ending = InstallEnding::kNotDone;
  try {
    Installer installer(console, files, player, drive);
    ending = installer.Run();
    files.CloseAllFiles();
  } catch (const RaisedError& error) {
    // An error no trap takes (fatal, or raised with none armed): its text and
    // line, then the end. A settings file still open is dropped, so the
    // earlier one stays.
    files.AbandonAllFiles();
    player.Stop();
    ShowFatalError(console, error.Number(), error.Line());
    return kExitFailure;
  } catch (const std::exception& error) {
    files.AbandonAllFiles();
    player.Stop();
    console.EndProgram();
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.what());
    return kExitFailure;
  }
  player.Stop();
  console.EndProgram();
  if (ending == InstallEnding::kLeftAtNotice) {
    std::fprintf(stderr, "%s: INSTALLATION NOT DONE! (Esc: the terminal is smaller than 80 x 25)\n",
                 name.c_str());
  }
  return Installer::ExitStatus(ending);
}
