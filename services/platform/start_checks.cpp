/*
 * Two probes ask the system about the current directory and print nothing; the Report functions
 * turn a failed probe into a message on standard error and return true, leaving the exit to the
 * caller.
 */
#include "services/platform/start_checks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace vaq {

std::string ProgramName(const char* argv0, const char* fallback) {
  std::string_view name = argv0 != nullptr ? argv0 : "";
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  // With trailing slashes already gone, "/usr/bin/" yields "bin", while "/" leaves nothing and
  // takes the fallback.
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name.empty() ? std::string(fallback) : std::string(name);
}

bool CurrentDirectoryRemoved() {
  // Linux gives ENOENT for a current directory that was unlinked; a path too
  // long for the buffer (ERANGE) or any other failure is not that.
  char buffer[PATH_MAX];
  // The order matters: errno is meaningful only once getcwd has failed.
  return getcwd(buffer, sizeof buffer) == nullptr && errno == ENOENT;
}

bool ReportRemovedCurrentDirectory(const std::string& name) {
  if (!CurrentDirectoryRemoved()) return false;
  std::fprintf(stderr,
               "%s: the current directory no longer exists (it was removed); change to an "
               "existing directory and start %s again\n",
               name.c_str(), name.c_str());
  return true;
}

int CurrentDirectoryUnreadable() {
  // Opening for reading needs the same read permission as listing; search permission alone is not
  // enough.
  const int fd = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Zero means readable to callers, so a failure must never return it.
  if (fd < 0) return errno != 0 ? errno : EIO;
  ::close(fd);
  return 0;
}

bool ReportUnreadableCurrentDirectory(const std::string& name) {
  const int error = CurrentDirectoryUnreadable();
  if (error == 0) return false;
  std::fprintf(stderr,
               "%s: the current directory cannot be read (%s), so its data files cannot be "
               "listed; change to a directory you may list and start %s again\n",
               name.c_str(), std::strerror(error), name.c_str());
  return true;
}

}  // namespace vaq
