// Writes large data files (.DF) for the benchmark and the memory check,
// streaming, so that generating one needs no more memory than a record.
#pragma once

#include <cstdint>
#include <filesystem>

namespace vaq::bench {

inline constexpr int kLargeFileVariables = 8;

// What the rows of a generated file hold.
enum class LargeFileKind {
  kMixed,   // five inputs, three outputs, two layer-coded, a mix of markers
  kText,    // layer names, markers and stand-ins: almost every cell a text
  kNumber,  // eight inputs with values of two decimals: every cell a number
};

// Writes a data file of about `bytes` bytes: eight variables, rows of values
// of the kind asked for, and the end marker. Returns the number of value
// slots written.
std::uint64_t WriteLargeDataFile(const std::filesystem::path& path, std::uint64_t bytes,
                                 LargeFileKind kind = LargeFileKind::kMixed);

}  // namespace vaq::bench
