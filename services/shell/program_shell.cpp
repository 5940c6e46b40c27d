#include "services/shell/program_shell.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>

#include "services/clock/clock.h"
#include "services/errors/errors.h"
#include "services/files/staging_registry.h"
#include "services/platform/drive.h"
#include "services/platform/start_checks.h"
#include "services/terminal/terminal_backend.h"
#include "services/terminal/terminal_restore.h"

namespace vaq {
namespace {

constexpr int kExitFailure = 1;

void Report(const std::string& name, const char* what, const char* detail = "") {
  std::fprintf(stderr, "%s: %s%s\n", name.c_str(), what, detail);
}

}  // namespace

int RunProgram(int argc, char** argv, const ProgramDescription& description,
               const std::function<int(ProgramServices&)>& body) {
  const std::string name = ProgramName(argc > 0 ? argv[0] : nullptr, description.default_name);
  // The programs take no arguments into account; only these two answer.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0 && description.print_usage != nullptr) {
    description.print_usage(name);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    const std::string shown = description.version_name != nullptr ? description.version_name : name;
    std::printf("%s %s\nSound output: %s\n", shown.c_str(), description.version, VAQ_SOUND_OUTPUT);
    return 0;
  }
  if (ReportRemovedCurrentDirectory(name)) return kExitFailure;
  if (description.needs_listable_directory && ReportUnreadableCurrentDirectory(name)) {
    return kExitFailure;
  }
  TerminalBackend::InstallSignalHandlers();
  // Killed while writing: no hidden partial output file is left behind.
  terminal_restore::SetFatalSignalCleanup(&RemoveStagedFilesNow);
  try {
    SystemClock clock;
    TerminalOptions options;
    options.program = name;
    TerminalBackend terminal(options);
    Console console(terminal, clock);
    std::unique_ptr<AudioSink> audio = OpenSystemAudio();
    TunePlayer player(clock, *audio);
    const char drive = CurrentDriveLetter();
    DiskFile files(".", drive);
    console.StartProgram();
    ProgramServices services{name, console, player, files, drive};
    try {
      const int status = body(services);
      player.Stop();
      console.EndProgram();
      return status;
    } catch (const RaisedError& error) {
      // An error no trap takes (fatal, or raised with none armed): its text
      // and line, then the end. An output file still open is dropped, so the
      // earlier one stays.
      files.AbandonAllFiles();
      player.Stop();
      ShowFatalError(console, error.Number(), error.Line());
      return kExitFailure;
    } catch (const ProgramEndRequested& request) {
      files.AbandonAllFiles();
      player.Stop();
      console.EndProgram();
      Report(name, "ended by Esc: ", request.what());
      return kExitFailure;
    }
  } catch (const std::exception& error) {
    TerminalBackend::RestoreForFatalError();
    Report(name, error.what());
    return kExitFailure;
  }
}

}  // namespace vaq
