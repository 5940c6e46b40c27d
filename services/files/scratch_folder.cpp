/*
 * Asks the environment anew on each call and remembers nothing.
 */
#include "services/files/scratch_folder.h"

#include <cstdlib>

namespace vaq {

std::string ScratchFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

}  // namespace vaq
