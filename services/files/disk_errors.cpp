/*
 * Turns an errno and the kind of access that failed into one numbered disk error. Codes that mean
 * the same for every access are settled first, the rest depend on the access, and whatever neither
 * switch claims becomes 72.
 */
#include "services/files/disk_errors.h"

#include <cerrno>

#include "services/errors/errors.h"

namespace vaq {

int DiskErrorNumber(int errno_value, DiskAccess access) {
  switch (errno_value) {
    case ENXIO:
    case ENODEV:
    case ENOMEDIUM:
      return kDiskNotReady;
    case EROFS:
      return kDiskWriteProtect;
    case ENAMETOOLONG:
      return kBadFileName;
    default:
      break;
  }
  // The same errno can part ways here: EACCES gives 70 for kWrite but 68 for kOpen, and EMFILE
  // gives 67 for kCreate but 72 for kWrite.
  switch (access) {
    case DiskAccess::kWrite:
      if (errno_value == ENOSPC || errno_value == EDQUOT) return kDiskFull;
      if (errno_value == EACCES || errno_value == EPERM) return kDiskWriteProtect;
      // The folder went away before the file could take its name.
      if (errno_value == ENOENT || errno_value == ENOTDIR) return kFileNotFound;
      break;
    case DiskAccess::kCreate:
      // The directory takes no further entry (or no further file can be open).
      if (errno_value == ENOSPC || errno_value == EDQUOT || errno_value == EMFILE ||
          errno_value == ENFILE || errno_value == EISDIR || errno_value == EEXIST) {
        return kTooManyFiles;
      }
      if (errno_value == EACCES || errno_value == EPERM) return kDiskWriteProtect;
      if (errno_value == ENOENT || errno_value == ENOTDIR) return kFileNotFound;
      break;
    case DiskAccess::kOpen:
      if (errno_value == ENOENT || errno_value == ENOTDIR || errno_value == EISDIR ||
          errno_value == ELOOP) {
        return kFileNotFound;
      }
      if (errno_value == EMFILE || errno_value == ENFILE) return kTooManyFiles;
      // A file this user may not read: not a disk fault.
      if (errno_value == EACCES || errno_value == EPERM) return kDeviceUnavailable;
      break;
    case DiskAccess::kDelete:
      if (errno_value == ENOENT || errno_value == ENOTDIR || errno_value == EISDIR) {
        return kFileNotFound;
      }
      if (errno_value == EACCES || errno_value == EPERM) return kDiskWriteProtect;
      break;
    // A read has no cases of its own, so even EACCES ends as 72.
    case DiskAccess::kRead:
      break;
  }
  return kDiskMediaError;
}

// Callers that clean up first must save errno beforehand, as a close in between can overwrite it.
void RaiseDiskError(int errno_value, DiskAccess access, int line) {
  RaiseSystemError(DiskErrorNumber(errno_value, access), errno_value, line);
}

}  // namespace vaq
