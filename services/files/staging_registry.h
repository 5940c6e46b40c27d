// The names of staging temporaries that are still open, kept where a fatal
// signal handler can reach them: a program killed in the middle of writing
// (SIGTERM, a closed terminal window) leaves no hidden partial file behind.
#pragma once

#include <string>

namespace vaq {

// The path of one staging temporary, registered while it is set.
class StagingName {
 public:
  StagingName() = default;
  ~StagingName() { clear(); }
  StagingName(const StagingName&) = delete;
  StagingName& operator=(const StagingName&) = delete;
  StagingName& operator=(const std::string& path);

  // Forgets the name (after the file was renamed or removed).
  void clear();
  bool empty() const { return path_.empty(); }
  const char* c_str() const { return path_.c_str(); }

 private:
  std::string path_;
  int slot_ = -1;
};

// Removes every registered temporary. Async-signal-safe: for the handlers of
// terminating signals, which then let the signal take its course.
void RemoveStagedFilesNow();

// For programs without a terminal of their own (the batch tool): handlers for
// SIGTERM, SIGHUP, SIGINT and SIGQUIT that remove the temporaries and then
// end the program by the signal's default action.
void InstallStagingSignalCleanup();

}  // namespace vaq
