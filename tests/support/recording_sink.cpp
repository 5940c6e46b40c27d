/*
 * Builds a fresh vector on each call, so later plays or Clear leave it unchanged.
 */
#include "tests/support/recording_sink.h"

namespace vaq {

std::vector<ToneEntry> RecordingSink::Entries() const {
  std::vector<ToneEntry> entries;
  entries.reserve(records_.size());
  for (const auto& r : records_) entries.push_back(r.entry);
  return entries;
}

}  // namespace vaq
