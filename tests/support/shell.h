// Shell commands for tests: quoting a text, running a command and keeping
// what it printed, finding a program.
#pragma once

#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <string_view>

namespace vaq::testing {

// A text in single quotes for sh (each ' inside written as '\'').
inline std::string ShellQuote(std::string_view text) {
  std::string quoted = "'";
  for (const char c : text) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

// Runs `command` with sh and returns its standard output; sets `status` to
// its exit status, or -1 when it did not exit normally.
inline std::string RunCommand(const std::string& command, int* status = nullptr) {
  std::string output;
  if (status != nullptr) *status = -1;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int rc = pclose(pipe);
  if (status != nullptr && rc != -1 && WIFEXITED(rc)) *status = WEXITSTATUS(rc);
  return output;
}

// True when the program is found on PATH.
inline bool HaveProgram(const std::string& name) {
  int status = -1;
  RunCommand("command -v " + ShellQuote(name) + " >/dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace vaq::testing
