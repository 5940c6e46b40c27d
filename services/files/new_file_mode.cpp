/*
 * Reads the umask from the process status text, with the umask call as the fallback.
 */
#include "services/files/new_file_mode.h"

#include <sys/stat.h>

#include <cstdio>

namespace vaq {

mode_t NewFileMode() {
  mode_t mask = 0;
  bool known = false;
  if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (!known && std::fgets(line, sizeof line, status) != nullptr) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        known = true;
      }
    }
    std::fclose(status);
  }
  if (!known) {
    // The call returns the old mask only by installing a new one, so the next call restores it.
    mask = ::umask(0);
    ::umask(mask);
  }
  return static_cast<mode_t>(0666 & ~mask);
}

}  // namespace vaq
