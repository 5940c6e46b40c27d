// The shell both full-screen programs run in: the command line they answer
// without a terminal, the checks before they start, the hooks for fatal
// signals, the services they run on, and the last catch.
#pragma once

#include <functional>
#include <string>

#include "services/console/console.h"
#include "services/files/disk_file.h"
#include "services/tunes/tune_player.h"

namespace vaq {

struct ProgramDescription {
  const char* default_name;  // the name when argv[0] gives none
  const char* version;       // shown by --version
  // The name --version shows; nullptr: the name the program was started by.
  const char* version_name = nullptr;
  // Prints the --help text, given the name the program was started by.
  void (*print_usage)(const std::string& name) = nullptr;
  // A current directory the user may not list is refused at the start (it
  // would look as if it held no files).
  bool needs_listable_directory = false;
};

// What a program runs on, set up by the shell; the console is started.
struct ProgramServices {
  const std::string& name;  // as started, for messages on standard error
  Console& console;
  TunePlayer& player;
  DiskFile& files;  // the current directory as the current drive
  char drive;       // the current drive's letter
};

// Runs a program and returns its exit status. --help and --version (as the
// only argument) answer without a terminal; a removed current directory (or
// an unlisted one, when the description asks) ends it with 1 before the
// terminal is touched. The terminal's signal handlers are installed and a
// fatal signal removes staged temporaries. Then the terminal, console,
// tunes and file table are set up, the console started, and body runs; the
// console is ended after it returns. The last catch: an error no trap took
// shows its text and line (the fatal end), Esc at the too-small notice ends
// the program, any other failure is reported on standard error; each of
// these drops an output file left open and returns 1.
int RunProgram(int argc, char** argv, const ProgramDescription& description,
               const std::function<int(ProgramServices&)>& body);

}  // namespace vaq
