// Runs a shell command for the batch tool's tests and keeps what it printed
// on each stream.
#pragma once

#include <string>

#include "tests/support/shell.h"

namespace vaq::testing {

struct RunResult {
  int status = -1;  // exit status, or -1 when the command did not exit normally
  std::string out;
  std::string err;
};

// Runs `command` with /bin/sh in `folder`; standard input is empty.
RunResult RunShell(const std::string& folder, const std::string& command);

}  // namespace vaq::testing
