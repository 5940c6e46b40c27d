// Writing to an open file or stream: whole writes, retried after a signal.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string_view>

namespace vaq {

// Writes all of data; size on success, -1 with errno set when the system
// refuses (EIO for a write that makes no progress, never an endless loop).
// Async-signal-safe: the terminal's restore writes through it from signal
// handlers.
ssize_t WriteFull(int fd, const char* data, std::size_t size);
inline ssize_t WriteFull(int fd, std::string_view data) {
  return WriteFull(fd, data.data(), data.size());
}
// The same at offset (pwrite), the file's position untouched.
ssize_t WriteFullAt(int fd, const char* data, std::size_t size, off_t offset);

}  // namespace vaq
