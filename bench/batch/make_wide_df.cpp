// make_wide_df PATH VARIABLES ROWS: a data file of VARIABLES output
// variables and ROWS rows, every value marked ("* => "): about 90 bytes of
// sheet XML a value, so a million rows of 64 variables make a sheet past
// 4 GiB (a ZIP64 entry).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/translator/engine/df_builder.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_wide_df PATH VARIABLES ROWS\n");
    return 2;
  }
  const int variables = std::atoi(argv[2]);
  const long rows = std::atol(argv[3]);
  if (variables < 1 || variables > 150 || rows < 0) {
    std::fprintf(stderr, "make_wide_df: 1 to 150 variables, rows from 0\n");
    return 2;
  }
  vaq::testing::DfBuilder builder;
  for (int v = 0; v < variables; ++v) builder.Output("V" + std::to_string(v), "UNIT");
  for (long row = 0; row < rows; ++row) {
    for (int v = 0; v < variables; ++v) {
      builder.Slot(vaq::testing::Value(static_cast<double>((row * 31 + v * 7) % 100000) / 8, 2));
    }
  }
  const std::string bytes = builder.Bytes();
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "make_wide_df: cannot write %s\n", argv[1]);
    return 1;
  }
  std::printf("%s: %d variables, %ld rows, %zu bytes\n", argv[1], variables, rows, bytes.size());
  return 0;
}
