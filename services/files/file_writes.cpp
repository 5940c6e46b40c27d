#include "services/files/file_writes.h"

#include <unistd.h>

#include <cerrno>

namespace vaq {
namespace {

// Calls write_from(done) until all of size is written: again after EINTR, a
// write of nothing taken as EIO.
template <typename WriteFrom>
ssize_t WriteAll(std::size_t size, WriteFrom write_from) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = write_from(done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {
      errno = EIO;
      return -1;
    }
    done += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

ssize_t WriteFull(int fd, const char* data, std::size_t size) {
  return WriteAll(size, [&](std::size_t done) { return ::write(fd, data + done, size - done); });
}

ssize_t WriteFullAt(int fd, const char* data, std::size_t size, off_t offset) {
  return WriteAll(size, [&](std::size_t done) {
    return ::pwrite(fd, data + done, size - done, offset + static_cast<off_t>(done));
  });
}

}  // namespace vaq
