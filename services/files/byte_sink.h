// Where a writer's bytes go: a staged file, standard output, or memory.
#pragma once

#include <string>
#include <string_view>

namespace vaq {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Takes all of bytes or raises a numbered error (NumberedError).
  virtual void Write(std::string_view bytes) = 0;
};

// Bytes collected in memory: tests, fuzzing.
class MemoryByteSink final : public ByteSink {
 public:
  void Write(std::string_view bytes) override { bytes_.append(bytes); }
  const std::string& Bytes() const { return bytes_; }
  void Clear() { bytes_.clear(); }

 private:
  std::string bytes_;
};

}  // namespace vaq
