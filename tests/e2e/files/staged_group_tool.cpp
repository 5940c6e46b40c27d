// Stages COUNT outputs F0.DIF ... in DIR (each holding "new NAME") as one
// group and commits it, for the real-fault tests, which inject failing
// syncs and renames. Prints "NAME NUMBER" for each output that failed.
//
//   staged_group_tool DIR COUNT
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "services/errors/errors.h"
#include "services/files/staged_group.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: staged_group_tool DIR COUNT\n");
    return 1;
  }
  const std::filesystem::path dir = argv[1];
  const int count = std::atoi(argv[2]);
  std::vector<std::string> names;
  vaq::StagedGroup group;
  try {
    for (int i = 0; i < count; ++i) {
      names.push_back("F" + std::to_string(i) + ".DIF");
      auto output = std::make_unique<vaq::StagedOutput>(dir / names.back());
      output->Write("new " + names.back());
      group.Add(std::move(output));
    }
  } catch (const vaq::NumberedError& error) {
    std::fprintf(stderr, "staging failed: %d\n", error.Number());
    return 1;
  }
  const std::vector<vaq::StagedGroup::Outcome> outcomes = group.Commit();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    if (outcomes[i].number != 0) std::printf("%s %d\n", names[i].c_str(), outcomes[i].number);
  }
  return 0;
}
