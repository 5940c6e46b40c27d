// Deflaters over zlib for the native build: one stream on the calling
// thread, or blocks compressed on worker threads and joined into one stream
// (each block primed with the 32 KiB before it and ended on a byte boundary
// by a sync flush; the CRCs joined with crc32_combine).
#pragma once

#include <memory>

#include "translator/engine/deflater.h"

namespace vaq {

// The level the workbook writer uses: measured as the best time for the size
// on sheet XML (higher levels cost several times the time for a few percent).
inline constexpr int kXlsxDeflateLevel = 1;

// threads: how many threads may compress (1: the calling thread alone).
// Worker threads that cannot be started leave the work to those that could,
// or to the calling thread.
std::unique_ptr<ChecksummingDeflater> MakeZlibDeflater(int threads, int level = kXlsxDeflateLevel);

}  // namespace vaq
