#include "tests/translator/batch/run_support.h"

#include <sys/wait.h>

#include <cstdlib>

#include "tests/translator/engine/engine_support.h"

namespace vaq::testing {

std::string ShellQuote(std::string_view text) {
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

RunResult RunShell(const std::string& folder, const std::string& command) {
  const std::string out = folder + "/.run.out";
  const std::string err = folder + "/.run.err";
  const std::string line = "cd " + ShellQuote(folder) + " && { " + command + " ; } <" +
                           "/dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  const int raw = std::system(line.c_str());
  RunResult result;
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return result;
}

bool HaveProgram(const std::string& name) {
  const std::string line = "command -v " + ShellQuote(name) + " >/dev/null 2>&1";
  return std::system(line.c_str()) == 0;
}

}  // namespace vaq::testing
