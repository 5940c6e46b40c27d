#include "translator/batch/batch_streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"

namespace vaq {
namespace {

constexpr std::size_t kBlock = 1 << 20;

int OpenUnlinkedTemporary() {
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || *folder == '\0') folder = "/tmp";
  int fd = ::open(folder, O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string pattern = std::string(folder) + "/dftodif-stdin-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
  }
  if (fd < 0) fd = ::memfd_create("dftodif-stdin", MFD_CLOEXEC);
  return fd;
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void DescriptorSink::Write(std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseDiskError(errno, DiskAccess::kWrite);
    if (n == 0) RaiseSystemError(kDiskMediaError, EIO);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

int SpoolStandardInput() {
  struct stat info;
  if (::fstat(STDIN_FILENO, &info) != 0) return -1;
  if (S_ISREG(info.st_mode)) return ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
  const int fd = OpenUnlinkedTemporary();
  if (fd < 0) return -1;
  std::vector<char> block(kBlock);
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (n > 0 && !WriteAll(fd, block.data(), static_cast<std::size_t>(n)))) {
      const int error = errno;
      ::close(fd);
      errno = error;
      return -1;
    }
    if (n == 0) break;
  }
  return fd;
}

void CopyFileTo(int fd, ByteSink& out) {
  std::vector<char> block(kBlock);
  off_t offset = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, block.data(), block.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseDiskError(errno, DiskAccess::kRead);
    if (n == 0) return;
    out.Write(std::string_view(block.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
}

}  // namespace vaq
