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
#include <string>

#include "installer/dialogue/installer.h"
#include "services/shell/program_shell.h"

namespace {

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
  vaq::ProgramDescription description{.default_name = "install", .version = VAQ_VERSION};
  description.print_usage = PrintUsage;
  return vaq::RunProgram(argc, argv, description, [](vaq::ProgramServices& services) {
    vaq::Installer installer(services.console, services.files, services.player, services.drive);
    const vaq::InstallEnding ending = installer.Run();
    services.files.CloseAllFiles();
    services.player.Stop();
    services.console.EndProgram();
    if (ending == vaq::InstallEnding::kLeftAtNotice) {
      std::fprintf(stderr,
                   "%s: INSTALLATION NOT DONE! (Esc: the terminal is smaller than 80 x 25)\n",
                   services.name.c_str());
    }
    return vaq::Installer::ExitStatus(ending);
  });
}
