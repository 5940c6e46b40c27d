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

// Why the disk-fault tools cannot run here, or "" when they can: mounts in a
// private namespace (unshare -m), and strace's fault injection.
std::string MissingNamespaces();
std::string MissingStrace();

}  // namespace vaq::testing

// Skips the test (from its own body) when `missing` names a reason.
#define VAQ_SKIP_IF_MISSING(missing) \
  if (const std::string vaq_missing = (missing); !vaq_missing.empty()) GTEST_SKIP() << vaq_missing

namespace vaq::testing {}  // namespace vaq::testing
