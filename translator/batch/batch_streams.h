// Standard input and output as the batch tool's data file and output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "services/files/byte_sink.h"

namespace vaq {

// Bytes written straight to a descriptor (standard output). A failing write
// raises the numbered disk error for errno (61 for a full device), with the
// errno inside; a write that makes no progress is error 72.
class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  void Write(std::string_view bytes) override;

 private:
  int fd_;
};

// The most of standard input kept in an unlinked temporary file, and in
// memory when $TMPDIR and /tmp take no such file.
inline constexpr std::uint64_t kSpoolFileLimit = std::uint64_t{4} << 30;
inline constexpr std::uint64_t kSpoolMemoryLimit = std::uint64_t{256} << 20;

// A descriptor of a regular file holding all of standard input, positioned
// anywhere (record sources read by offset): standard input itself when it
// is a regular file, otherwise a copy in an unlinked temporary file (in
// $TMPDIR or /tmp, else in memory). The first record is checked as it
// arrives, before anything is kept: input that is no data file is refused
// at once (endless input such as /dev/zero included), and a copy stops at
// kSpoolFileLimit (kSpoolMemoryLimit in memory). -1 on failure, with the
// message in failure.
int SpoolStandardInput(std::string& failure);

// Copies the whole of the file open as fd to out.
void CopyFileTo(int fd, ByteSink& out);

}  // namespace vaq
