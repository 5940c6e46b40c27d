#include "services/platform/start_checks.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string_view>

namespace vaq {

std::string ProgramName(const char* argv0, const char* fallback) {
  std::string_view name = argv0 != nullptr ? argv0 : "";
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  return name.empty() ? std::string(fallback) : std::string(name);
}

bool CurrentDirectoryRemoved() {
  // Linux gives ENOENT for a current directory that was unlinked; a path too
  // long for the buffer (ERANGE) or any other failure is not that.
  char buffer[PATH_MAX];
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

}  // namespace vaq
