/*
 * Checks how an errno and the kind of disk access together pick a numbered error, and that the
 * errno travels with that error. ErrnoOf runs an action and gives back both the error number and
 * the errno it carried, so one comparison covers the pair.
 */
#include "services/files/disk_errors.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "services/errors/errors.h"
#include "tests/support/error_of.h"

namespace vaq {
namespace {

using testing::ErrnoOf;
using testing::RaisedErrno;

TEST(DiskErrorNumberTest, ErrnoBecomesTheNumberedError) {
  using A = DiskAccess;
  struct Case {
    int errno_value;
    DiskAccess access;
    int error;
  };
  // The access decides as much as the errno does. ENOSPC gives kDiskFull on a write, kTooManyFiles
  // on a create and kDiskMediaError on a read; EACCES gives kDeviceUnavailable on an open but
  // kDiskWriteProtect on a create, write or delete.
  const Case cases[] = {
      {ENOSPC, A::kWrite, kDiskFull},           {EDQUOT, A::kWrite, kDiskFull},
      {ENOSPC, A::kCreate, kTooManyFiles},      {EDQUOT, A::kCreate, kTooManyFiles},
      {EMFILE, A::kCreate, kTooManyFiles},      {ENFILE, A::kCreate, kTooManyFiles},
      {EMFILE, A::kOpen, kTooManyFiles},        {ENFILE, A::kOpen, kTooManyFiles},
      {EROFS, A::kCreate, kDiskWriteProtect},   {EROFS, A::kWrite, kDiskWriteProtect},
      {EROFS, A::kDelete, kDiskWriteProtect},   {EACCES, A::kCreate, kDiskWriteProtect},
      {EACCES, A::kWrite, kDiskWriteProtect},   {EPERM, A::kWrite, kDiskWriteProtect},
      {EPERM, A::kCreate, kDiskWriteProtect},   {EACCES, A::kDelete, kDiskWriteProtect},
      {ENXIO, A::kOpen, kDiskNotReady},         {ENODEV, A::kRead, kDiskNotReady},
      {ENOMEDIUM, A::kWrite, kDiskNotReady},    {ENXIO, A::kCreate, kDiskNotReady},
      {EIO, A::kRead, kDiskMediaError},         {EIO, A::kWrite, kDiskMediaError},
      {EIO, A::kOpen, kDiskMediaError},         {EIO, A::kCreate, kDiskMediaError},
      {EACCES, A::kOpen, kDeviceUnavailable},   {EPERM, A::kOpen, kDeviceUnavailable},
      {ENAMETOOLONG, A::kCreate, kBadFileName}, {ENAMETOOLONG, A::kOpen, kBadFileName},
      {ENOENT, A::kWrite, kFileNotFound},       {EFBIG, A::kWrite, kDiskMediaError},
      {ENOENT, A::kOpen, kFileNotFound},        {ENOTDIR, A::kOpen, kFileNotFound},
      {ENOENT, A::kDelete, kFileNotFound},      {EISDIR, A::kDelete, kFileNotFound},
      {ENOENT, A::kCreate, kFileNotFound},      {EISDIR, A::kCreate, kTooManyFiles},
      {ENOSPC, A::kRead, kDiskMediaError},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DiskErrorNumber(c.errno_value, c.access), c.error)
        << c.errno_value << " access " << static_cast<int>(c.access);
    // The raised error carries the errno, whatever errno is by the time it
    // is caught.
    EXPECT_EQ(ErrnoOf([&] { RaiseDiskError(c.errno_value, c.access); }),
              (RaisedErrno{c.error, c.errno_value}));
  }
}

TEST(DiskErrorNumberTest, TheErrnoStaysWithAFatalError) {
  try {
    RaiseDiskError(EROFS, DiskAccess::kWrite);
  } catch (const NumberedError& error) {
    // Overwriting errno shows that FatalError takes the system error from the caught error;
    // reading the global errno would now give 0.
    errno = 0;
    const FatalError fatal(error);
    EXPECT_EQ(fatal.Number(), kDiskWriteProtect);
    EXPECT_EQ(fatal.SystemError(), EROFS);
  }
  // An error raised by its number alone carries 0 as its errno.
  EXPECT_EQ(ErrnoOf([] { RaiseError(kDiskFull); }), (RaisedErrno{kDiskFull, 0}));
}

}  // namespace
}  // namespace vaq
