// make_large_df PATH MEBIBYTES: writes a generated data file of that size.
#include <cstdio>
#include <cstdlib>

#include "bench/engine/large_data_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_large_df PATH MEBIBYTES\n");
    return 2;
  }
  const unsigned long mebibytes = std::strtoul(argv[2], nullptr, 10);
  const auto slots = vaq::bench::WriteLargeDataFile(argv[1], mebibytes * 1024 * 1024);
  std::printf("%s: %lu MiB, %llu value slots\n", argv[1], mebibytes,
              static_cast<unsigned long long>(slots));
  return 0;
}
