// vaqdif: translates the ".DF" data files of the current directory into DIF
// spreadsheet files, on a full-screen 80 x 25 text terminal.
//
// Exit status: 0 after the quit and after the no-data-files exit; 1 when the
// program could not run (no usable terminal, current directory removed or
// unreadable),
// after Esc at the too-small notice, and after a fatal error.
#include <cstdio>
#include <string>

#include "services/shell/program_shell.h"
#include "translator/app/translator_program.h"

namespace {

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
  vaq::ProgramDescription description{.default_name = "vaqdif", .version = VAQ_VERSION};
  description.version_name = "vaqdif";
  description.print_usage = PrintUsage;
  // A folder the user may not list would look as if it held no data files.
  description.needs_listable_directory = true;
  return vaq::RunProgram(argc, argv, description, [](vaq::ProgramServices& services) {
    vaq::TranslatorProgram program(services.console, services.files, services.player);
    return program.Run();
  });
}
