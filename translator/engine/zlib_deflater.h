// The deflater over zlib for the native build: the entry's data in blocks of
// 512 KiB compressed on worker threads (or the calling thread) and joined
// into one stream, each block primed with the 32 KiB before it and ended on
// a byte boundary by a sync flush; the CRCs joined with crc32_combine. The
// bytes are the same for any number of threads.
#pragma once

#include <memory>

#include "translator/engine/deflater.h"

namespace vaq {

// The level the workbook writer uses, by measurement on sheet XML (64 MiB
// data file, -j 1): level 1 is the fastest; level 2 gives 4% less for about 5%
// more time, level 3 a third more time, level 6 three to four times the time
// for 25% less.
inline constexpr int kXlsxDeflateLevel = 1;

// threads: how many threads may compress (1: the calling thread alone).
// Worker threads that cannot be started leave the work to those that could,
// or to the calling thread.
std::unique_ptr<ChecksummingDeflater> MakeZlibDeflater(int threads, int level = kXlsxDeflateLevel);

}  // namespace vaq
