// make_small_dfs FOLDER COUNT KIBIBYTES: writes COUNT generated data files
// of about that size each, F0000.DF, F0001.DF, ...
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/engine/large_data_file.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_small_dfs FOLDER COUNT KIBIBYTES\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const unsigned long count = std::strtoul(argv[2], nullptr, 10);
  const unsigned long kibibytes = std::strtoul(argv[3], nullptr, 10);
  std::filesystem::create_directories(folder);
  for (unsigned long i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04lu.DF", i);
    vaq::bench::WriteLargeDataFile(folder / name, kibibytes * 1024);
  }
  return 0;
}
