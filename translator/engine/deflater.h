// The compression behind the workbook writer's ZIP entries. The native build
// supplies zlib (translator/engine/zlib_deflater.h); the web module supplies
// the browser's deflate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vaq {

// Compresses one ZIP entry's data as a raw deflate stream (no zlib header).
// After the call with finish set, the next call begins the next entry's
// stream.
class Deflater {
 public:
  virtual ~Deflater() = default;
  // Appends the compressed form of input to out; finish is true on the
  // entry's last call (which may have empty input).
  virtual void Compress(std::string_view input, bool finish, std::string& out) = 0;
};

// A deflater that also keeps the CRC-32 of the entry's data (computed where
// it compresses, for example on its worker threads): the writer then skips
// its own pass over the data.
class ChecksummingDeflater : public Deflater {
 public:
  // The CRC-32 of every input of the entry last finished.
  virtual std::uint32_t FinishedCrc() const = 0;
};

}  // namespace vaq
