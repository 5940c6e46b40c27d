// Complete staged outputs put in place together, as a batch of files does.
//
// Add hands over an output whose bytes are all written; a thread of the
// group's own starts their writing to the disk at once, while the caller
// makes the next ones. Commit then makes every output durable with one
// sync of each file system they are on, renames them over their final
// names (several at a time, started in the order they were added) and syncs
// each folder once. A group of one output commits it as StagedOutput::Commit
// does. When a file system's sync fails, every output syncs itself and
// reports its own error. An output that fails keeps its earlier file and
// leaves no temporary; the others are put in place all the same.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "services/files/staged_output.h"

namespace vaq {

class StagedGroup {
 public:
  // What Commit did with one output: number 0 when it is in place, else the
  // numbered error and the errno behind it (0: none).
  struct Outcome {
    int number = 0;
    int errno_value = 0;
  };

  StagedGroup();
  ~StagedGroup();  // abandons the outputs not committed
  StagedGroup(const StagedGroup&) = delete;
  StagedGroup& operator=(const StagedGroup&) = delete;

  // Thread-safe. Returns the output's place in the group (0, 1, ...).
  std::size_t Add(std::unique_ptr<StagedOutput> output);
  std::size_t Size() const;

  // Puts every output in place; the outcomes are in the order of Add. Once only.
  std::vector<Outcome> Commit();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vaq
