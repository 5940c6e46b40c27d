/*
 * Wraps a command in a shell line that sends its two output streams to hidden files in the folder,
 * then reads these back and deletes them; both probes run a trial command through it and turn a
 * failure into the reason for a skip.
 */
#include "tests/translator/batch/run_support.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace vaq::testing {

RunResult RunShell(const std::string& folder, const std::string& command) {
  const std::string out = folder + "/.run.out";
  const std::string err = folder + "/.run.err";
  const std::string line = "cd " + ShellQuote(folder) + " && { " + command + " ; } <" +
                           "/dev/null >" + ShellQuote(out) + " 2>" + ShellQuote(err);
  const int raw = std::system(line.c_str());
  RunResult result;
  // A command ended by a signal, or a failed system(), leaves the initial -1.
  if (raw != -1 && WIFEXITED(raw)) result.status = WEXITSTATUS(raw);
  result.out = ReadFile(out);
  result.err = ReadFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return result;
}

std::string MissingNamespaces() {
  if (!HaveProgram("unshare") || RunShell(".", "unshare -m true").status != 0) {
    return "unshare -m is not available here";
  }
  return "";
}

std::string MissingStrace() {
  if (!HaveProgram("strace") || RunShell(".", "strace -o /dev/null true").status != 0) {
    return "strace is not available here";
  }
  return "";
}

}  // namespace vaq::testing
