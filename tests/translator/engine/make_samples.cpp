// Writes the sample data files into examples/ and the engine's fuzz seeds
// into fuzz/corpus/engine/: make_samples SOURCE_ROOT
#include <cstdio>
#include <filesystem>

#include "tests/translator/engine/engine_support.h"
#include "tests/translator/engine/samples.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_samples SOURCE_ROOT\n");
    return 2;
  }
  const std::filesystem::path root = argv[1];
  std::filesystem::create_directories(root / "examples");
  std::filesystem::create_directories(root / "fuzz/corpus/engine");
  for (const auto& [name, bytes] : vaq::testing::SampleFiles()) {
    vaq::testing::WriteFile(root / "examples" / name, bytes);
  }
  for (const auto& [name, bytes] : vaq::testing::FuzzSeeds()) {
    vaq::testing::WriteFile(root / "fuzz/corpus/engine" / name, bytes);
  }
  return 0;
}
