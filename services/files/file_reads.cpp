/*
 * Repeats pread until the request is filled or the file ends, leaving the descriptor's position
 * unmoved.
 */
#include "services/files/file_reads.h"

#include <unistd.h>

#include <cerrno>

namespace vaq {

ssize_t ReadFull(int fd, char* data, std::size_t size, off_t offset) {
  std::size_t total = 0;
  while (total < size) {
    const ssize_t done =
        ::pread(fd, data + total, size - total, offset + static_cast<off_t>(total));
    if (done < 0) {
      if (errno == EINTR) continue;
      // Bytes read before the failure are not reported.
      return -1;
    }
    if (done == 0) break;
    total += static_cast<std::size_t>(done);
  }
  return static_cast<ssize_t>(total);
}

}  // namespace vaq
