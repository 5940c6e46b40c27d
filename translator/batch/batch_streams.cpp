/*
 * Lets the batch tool treat pipes like files. Standard input that is a regular file is used
 * through a duplicated descriptor; other input is read in blocks, its first record is checked, and
 * the blocks are then copied into a file without a name. In the other direction, a file is read by
 * offset and handed to a sink.
 */
#include "translator/batch/batch_streams.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/files/file_writes.h"
#include "services/files/scratch_folder.h"
#include "translator/batch/batch_messages.h"
#include "translator/engine/record_source.h"
#include "translator/engine/table_reader.h"

namespace vaq {
namespace {

constexpr std::size_t kBlock = 1 << 20;

// Tries a file that never has a name, then a named one unlinked at once, then memory, so nothing
// stays on disk once the last descriptor closes. in_memory tells the caller which size limit
// applies, and counts only when the result is not negative.
int OpenUnlinkedTemporary(bool& in_memory) {
  const std::string folder = ScratchFolder();
  in_memory = false;
  int fd = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
  if (fd < 0) {
    std::string pattern = folder + "/dftodif-stdin-XXXXXX";
    fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) ::unlink(pattern.c_str());
  }
  if (fd < 0) {
    fd = ::memfd_create("dftodif-stdin", MFD_CLOEXEC);
    in_memory = true;
  }
  return fd;
}

// Reads into data until it holds at least `wanted` bytes or the input ends;
// the bytes read, or -1 with errno set.
ssize_t ReadAtLeast(int fd, char* data, std::size_t capacity, std::size_t wanted) {
  std::size_t have = 0;
  // A pipe may hand over less than was asked, hence the loop. wanted must not exceed capacity: a
  // full buffer would make read return 0, which passes for the end of the input.
  while (have < wanted) {
    const ssize_t n = ::read(fd, data + have, capacity - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(have);
}

std::string Size(std::uint64_t bytes) {
  return bytes >= (std::uint64_t{1} << 30) ? std::to_string(bytes >> 30) + " GiB"
                                           : std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

void DescriptorSink::Write(std::string_view bytes) {
  if (WriteFull(fd_, bytes) < 0) RaiseDiskError(errno, DiskAccess::kWrite);
}

int SpoolStandardInput(std::string& failure) {
  // error is taken by value before the close, so close cannot change the errno that is reported.
  const auto fail = [&failure](const std::string& why, int error, int fd = -1) {
    if (fd >= 0) ::close(fd);
    failure = WithReason(why, error);
    return -1;
  };
  struct stat info;
  if (::fstat(STDIN_FILENO, &info) != 0) return fail("cannot read standard input", errno);
  if (S_ISREG(info.st_mode)) {
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    return fd >= 0 ? fd : fail("cannot read standard input", errno);
  }
  std::vector<char> block(kBlock);
  // Waits for one record but accepts up to a block; what came after the record stays in block and
  // is written by the first pass of the loop below.
  ssize_t n = ReadAtLeast(STDIN_FILENO, block.data(), block.size(), kRecordLength);
  if (n < 0) return fail("cannot read standard input", errno);
  // The first record decides before anything is kept; short input reads as
  // zero bytes beyond its end, as a data file does.
  char first[kRecordLength] = {};
  std::memcpy(first, block.data(),
              std::min<std::size_t>(static_cast<std::size_t>(n), sizeof first));
  try {
    CheckFirstRecord(std::string_view(first, sizeof first));
  } catch (const DataFileRefusal& refusal) {
    failure = StdinRefusalText(refusal);
    return -1;
  }
  bool in_memory = false;
  const int fd = OpenUnlinkedTemporary(in_memory);
  if (fd < 0) return fail("cannot keep a copy of standard input", errno);
  const std::uint64_t limit = in_memory ? kSpoolMemoryLimit : kSpoolFileLimit;
  std::uint64_t kept = 0;
  while (n > 0) {
    kept += static_cast<std::uint64_t>(n);
    // Tested before the write, so the copy never grows past the limit; input of exactly limit
    // bytes still passes.
    if (kept > limit) {
      return fail("larger than " + Size(limit) + ", the most " +
                      (in_memory ? "kept in memory when $TMPDIR takes no copy"
                                 : "copied from standard input") +
                      ": name the data file instead",
                  0, fd);
    }
    if (WriteFull(fd, block.data(), static_cast<std::size_t>(n)) < 0) {
      return fail("cannot keep a copy of standard input", errno, fd);
    }
    n = ReadAtLeast(STDIN_FILENO, block.data(), block.size(), 1);
    if (n < 0) return fail("cannot read standard input", errno, fd);
  }
  return fd;
}

void CopyFileTo(int fd, ByteSink& out) {
  std::vector<char> block(kBlock);
  off_t offset = 0;
  for (;;) {
    // pread ignores the descriptor's own offset, which a duplicate of standard input shares with
    // it, so the copy starts at byte 0.
    const ssize_t n = ::pread(fd, block.data(), block.size(), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) RaiseDiskError(errno, DiskAccess::kRead);
    if (n == 0) return;
    out.Write(std::string_view(block.data(), static_cast<std::size_t>(n)));
    offset += n;
  }
}

}  // namespace vaq
