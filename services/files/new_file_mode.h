// The permissions a newly created file gets: 0666 less the process's umask.
#pragma once

#include <sys/types.h>

namespace vaq {

// Read where the kernel shows the umask (/proc/self/status): setting the
// umask to learn it would race with other threads creating files.
mode_t NewFileMode();

}  // namespace vaq
