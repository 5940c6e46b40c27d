#include "services/platform/drive.h"

#include <cstdlib>

namespace vaq {

char CurrentDriveLetter() {
  const char* env = std::getenv("VAQ_DRIVE");
  if (env != nullptr && env[0] != '\0') {
    char c = env[0];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    // Accept "D" and "D:" alike; anything else falls back to C.
    if (c >= 'A' && c <= 'Z' && (env[1] == '\0' || (env[1] == ':' && env[2] == '\0'))) return c;
  }
  return 'C';
}

}  // namespace vaq
