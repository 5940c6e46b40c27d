// An audio sink for tests: keeps every entry it was given with its start,
// and every stop.
#pragma once

#include <vector>

#include "services/clock/clock.h"
#include "services/tunes/tune_notation.h"
#include "services/tunes/tune_player.h"

namespace vaq {

class RecordingSink : public AudioSink {
 public:
  struct Record {
    ToneEntry entry;
    MonoTime start;
    bool operator==(const Record&) const = default;
  };
  void Play(const ToneEntry& entry, MonoTime start) override { records_.push_back({entry, start}); }
  void StopAt(MonoTime at) override { stops_.push_back(at); }

  const std::vector<Record>& Records() const { return records_; }
  // The entries alone, in the order played.
  std::vector<ToneEntry> Entries() const;
  const std::vector<MonoTime>& Stops() const { return stops_; }
  void Clear() {
    records_.clear();
    stops_.clear();
  }

 private:
  std::vector<Record> records_;
  std::vector<MonoTime> stops_;
};

}  // namespace vaq
