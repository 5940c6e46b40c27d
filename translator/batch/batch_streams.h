// Standard input and output as the batch tool's data file and output.
#pragma once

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

// A descriptor of a regular file holding all of standard input, positioned
// anywhere (record sources read by offset): standard input itself when it
// is a regular file, otherwise a copy in an unlinked temporary file (in
// $TMPDIR or /tmp, else in memory). -1 with errno set on failure.
int SpoolStandardInput();

// Copies the whole of the file open as fd to out.
void CopyFileTo(int fd, ByteSink& out);

}  // namespace vaq
