/*
 * Text passes through one buffer to the staged file, and flushed_ plus used_ is its length so far.
 * An append first runs the earlier text through the same buffer, then new writes follow, and Close
 * derives the ending from that length before committing.
 */
#include "services/files/text_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "services/errors/errors.h"
#include "services/files/disk_errors.h"
#include "services/files/dos_text_end.h"
#include "services/files/file_reads.h"

namespace vaq {

TextOutput::TextOutput(const std::filesystem::path& path, bool append)
    : staged_(path), buffer_(new char[kBufferSize]) {
  if (append) CopyEarlierText(path);
}

void TextOutput::Flush() {
  // Emptied before the write, so a write that raises leaves nothing to be sent twice; flushed_
  // grows only on success.
  if (used_ == 0) return;
  const std::size_t size = used_;
  used_ = 0;
  staged_.Write(std::string_view(buffer_.get(), size));
  flushed_ += size;
}

void TextOutput::WriteLarge(std::string_view bytes) {
  // Earlier small writes must reach the file first to keep the order.
  Flush();
  if (bytes.size() >= kBufferSize) {
    staged_.Write(bytes);
    flushed_ += bytes.size();
    return;
  }
  std::memcpy(buffer_.get(), bytes.data(), bytes.size());
  used_ = bytes.size();
}

void TextOutput::Close() {
  // 130 bytes of text get 1Ah and 125 zeros, making 256.
  const std::string_view end = DosTextEnd(flushed_ + used_);
  if (kBufferSize - used_ < end.size()) Flush();
  std::memcpy(buffer_.get() + used_, end.data(), end.size());
  used_ += end.size();
  Flush();
  staged_.Commit();
}

// Append: the earlier text up to its end-of-file marker (a file that is not
// there yet, or not a regular file, has none).
void TextOutput::CopyEarlierText(const std::filesystem::path& path) {
  // O_NONBLOCK keeps a FIFO at this name from blocking the open.
  const int source = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source < 0) {
    if (errno == ENOENT) return;  // a dangling link: nothing to continue
    // Saved first, since cleanup may change errno.
    const int error = errno;
    staged_.Abandon();
    RaiseDiskError(error, DiskAccess::kOpen);
  }
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ReadFull(source, buffer_.get(), kBufferSize, offset);
    if (got < 0) {
      const int error = errno;
      ::close(source);
      staged_.Abandon();
      RaiseDiskError(error, DiskAccess::kRead);
    }
    auto size = static_cast<std::size_t>(got);
    const void* marker = std::memchr(buffer_.get(), kEndOfFileMarker, size);
    if (marker != nullptr)
      size = static_cast<std::size_t>(static_cast<const char*>(marker) - buffer_.get());
    used_ = size;
    try {
      Flush();
    } catch (...) {
      ::close(source);
      throw;
    }
    // A file of exactly 65536 bytes without a marker takes a second pass, which reads 0 and ends.
    if (marker != nullptr || static_cast<std::size_t>(got) < kBufferSize) break;
    offset += got;
  }
  ::close(source);
}

}  // namespace vaq
