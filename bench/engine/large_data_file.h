// Writes large data files (.DF) for the benchmark and the memory check,
// streaming, so that generating one needs no more memory than a record.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vaq::bench {

inline constexpr int kLargeFileVariables = 8;

// Writes a data file of about `bytes` bytes: eight variables (five inputs,
// three outputs, two of them layer-coded), rows of values with two decimals
// and a mix of output markers, and the end marker. Returns the number of
// value slots written.
std::uint64_t WriteLargeDataFile(const std::filesystem::path& path, std::uint64_t bytes);

}  // namespace vaq::bench
