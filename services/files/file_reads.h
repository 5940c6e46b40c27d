// Reading an open file: whole reads at an offset, retried after a signal.
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace vaq {

// Reads up to size bytes at offset, fewer only at the end of the file; -1
// with errno set when the disk refuses.
ssize_t ReadFull(int fd, char* data, std::size_t size, off_t offset);

}  // namespace vaq
