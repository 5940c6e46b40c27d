// A plain output file (no end-of-file byte, no block filler) that replaces an
// earlier file of its name only when it is committed complete. Failures raise
// the same numbered disk errors as DiskFile's output files.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "services/files/byte_sink.h"
#include "services/files/staging_registry.h"

namespace vaq {

class StagedFile final : public ByteSink {
 public:
  explicit StagedFile(std::filesystem::path path);
  ~StagedFile() override;  // discards the file unless committed
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  void Write(std::string_view bytes) override;
  // Writes what is buffered, syncs and puts the file in place.
  void Commit();
  // Discards the new file; an earlier file stays as it was.
  void Abandon() noexcept;

 private:
  void FlushBuffer();

  std::filesystem::path path_;
  StagingName temporary_;
  int fd_ = -1;
  std::size_t length_ = 0;
  static constexpr std::size_t kCapacity = 64 * 1024;
  char buffer_[kCapacity];
};

}  // namespace vaq
