// The batch tool's one-line progress display on a terminal: files done of
// the total and the reading speed, or for a single file its share done.
// Every line the tool writes on standard error goes through it, so that a
// message never lands in the middle of the progress line.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace vaq {

class ProgressDisplay {
 public:
  // shown: standard error is a terminal and progress was not silenced.
  ProgressDisplay(bool shown, int total_files, std::uint64_t total_bytes, std::string single_name);
  ~ProgressDisplay();
  ProgressDisplay(const ProgressDisplay&) = delete;
  ProgressDisplay& operator=(const ProgressDisplay&) = delete;

  // Thread-safe.
  void AddBytes(std::uint64_t bytes);
  void FileDone();
  // Writes line and a new line on standard error.
  void Print(const std::string& line);
  // Takes the progress line away.
  void Finish();

 private:
  void DrawLocked(bool force);
  void ClearLocked();

  std::mutex mutex_;
  const bool shown_;
  const int total_files_;
  const std::uint64_t total_bytes_;
  const std::string single_name_;
  const std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_draw_{};
  std::uint64_t bytes_ = 0;
  int files_done_ = 0;
  std::size_t drawn_width_ = 0;
};

}  // namespace vaq
