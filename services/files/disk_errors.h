// How a failed POSIX call on a file becomes one of the numbered disk errors.
#pragma once

namespace vaq {

// What the failing call was doing: it decides between "Disk full" (61) for a
// write and "Too many files" (67) for a creation, and between "File not
// found" (53) and a device error when a file is looked up.
enum class DiskAccess {
  kOpen,    // opening an existing file for reading
  kCreate,  // creating a file (or its staging temporary)
  kRead,    // reading an open file
  kWrite,   // writing, flushing, closing or renaming an output file
  kDelete,  // removing a file
};

// ENOSPC/EDQUOT: 61 on a write, 67 on creation (as are EMFILE/ENFILE);
// EROFS, and EACCES/EPERM when writing, creating or deleting: 70;
// ENXIO/ENODEV/ENOMEDIUM: 71; a missing file when opening or deleting, or a
// folder gone when the output takes its name: 53; a file the user may not
// read: 68 ("Device Unavailable", no disk advice); a name too long for the
// file system (ENAMETOOLONG): 64; EIO and every other failure: 72.
int DiskErrorNumber(int errno_value, DiskAccess access);

// Raises the numbered error for errno_value, which travels inside it.
[[noreturn]] void RaiseDiskError(int errno_value, DiskAccess access, int line = __builtin_LINE());

}  // namespace vaq
