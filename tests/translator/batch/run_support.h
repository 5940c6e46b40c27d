// Runs a shell command for the batch tool's tests and keeps what it printed.
#pragma once

#include <string>
#include <string_view>

namespace vaq::testing {

struct RunResult {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string out;
  std::string err;
};

// Runs `command` with /bin/sh in `folder`; standard input is empty.
RunResult RunShell(const std::string& folder, const std::string& command);

// A text in single quotes for the shell.
std::string ShellQuote(std::string_view text);

// True when the program is found on PATH.
bool HaveProgram(const std::string& name);

}  // namespace vaq::testing
