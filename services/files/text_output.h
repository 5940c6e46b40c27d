// An output file in the DOS text form on a StagedOutput: the bytes as
// written, then at a complete close one 1Ah byte and zeros up to a whole
// 128-byte block. Small writes are gathered in a 64 KiB buffer; a block at
// least that large goes straight to the file, so every byte is copied once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>

#include "services/files/staged_output.h"

namespace vaq {

class TextOutput {
 public:
  // Creates the staged file (raises as StagedOutput does). append: the
  // earlier file's text up to its 1Ah marker comes first.
  TextOutput(const std::filesystem::path& path, bool append);

  // Raises a numbered error when the disk refuses; the output is then
  // abandoned (the earlier file stays) and every later call raises 52.
  void Write(std::string_view bytes) {
    if (bytes.size() < kBufferSize - used_) {  // the common case: it fits
      std::memcpy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    WriteLarge(bytes);
  }
  // The end-of-file marker and filler, then the commit.
  void Close();
  void Abandon() noexcept { staged_.Abandon(); }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  void WriteLarge(std::string_view bytes);
  void Flush();
  void CopyEarlierText(const std::filesystem::path& path);

  StagedOutput staged_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t flushed_ = 0;  // bytes handed to the staged file so far
};

}  // namespace vaq
