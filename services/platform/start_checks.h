// What a program checks about its surroundings before it takes the terminal:
// the name it was started by, and whether its current directory still exists.
#pragma once

#include <string>

namespace vaq {

// The base name of argv[0] ("vaq-install" for "/usr/bin/vaq-install"), or
// `fallback` when argv[0] is missing or empty.
std::string ProgramName(const char* argv0, const char* fallback);

// True when the current directory was removed (it has no path any more):
// nothing can be listed in it or written to it.
bool CurrentDirectoryRemoved();

// When the current directory was removed, tells so on standard error, with
// the advice to start the program (named name) again elsewhere, and returns
// true.
bool ReportRemovedCurrentDirectory(const std::string& name);

// 0 when the current directory can be listed, else the errno of the refusal
// (EACCES for a folder the user may enter but not read).
int CurrentDirectoryUnreadable();

// When the current directory cannot be listed, tells so on standard error
// with the system's reason (its files would otherwise look absent), and
// returns true.
bool ReportUnreadableCurrentDirectory(const std::string& name);

}  // namespace vaq
