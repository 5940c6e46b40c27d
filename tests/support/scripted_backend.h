// An in-memory console backend for program tests: keys come from a script,
// waiting costs virtual time, and a program that keeps waiting after the
// script is used up is stopped with ScriptExhausted instead of hanging.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "services/console/console.h"
#include "services/console/screen_model.h"
#include "services/text/pc_keys.h"
#include "services/text/text.h"
#include "tests/support/virtual_clock.h"

namespace vaq {

// The program waited for a key longer than the idle limit with no key left.
class ScriptExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ScriptedBackend : public ConsoleBackend {
 public:
  static constexpr Nanos kDefaultIdleLimit = std::chrono::minutes(10);
  // Default time between taking one key and the next becoming available: the
  // user answers what the program shows. It is longer than the look-ahead of
  // an empty poll, so a flush of typed-ahead keys leaves such a key alone.
  static constexpr Nanos kTypingGap = std::chrono::milliseconds(100);

  explicit ScriptedBackend(VirtualClock& clock, Nanos idle_limit = kDefaultIdleLimit);

  // Queues one key in PC form (see services/text/pc_keys.h: pc::Down() is
  // "\0P"). It becomes available `delay` of virtual time after the entry
  // before it was taken (or after now, when nothing is queued before it).
  // A delay of 0 makes it a key typed ahead.
  void QueueKey(Text key, Nanos delay = kTypingGap);
  // Queues each character of `chars` as a key of its own.
  void QueueChars(std::string_view chars, Nanos delay = kTypingGap);
  // Queues a step that runs, like a key, `delay` after the entry before it
  // was taken, while the program reads keys: e.g. to check the screen the
  // program shows while it waits for the next key.
  void QueueStep(std::function<void()> step, Nanos delay = kTypingGap);
  // Keys (and steps) not yet taken.
  std::size_t Pending() const { return script_.size(); }

  void Start() override;
  void Present(const ScreenModel& screen) override;
  Text NextKey(std::chrono::milliseconds wait) override;
  void Beep() override { ++beeps_; }
  void End(const ScreenModel& screen) override;

  int PresentCount() const { return presents_; }
  int BeepCount() const { return beeps_; }
  int StartCount() const { return starts_; }
  int EndCount() const { return ends_; }
  // Every key handed to the program, in order.
  const std::vector<Text>& KeysTaken() const { return taken_; }
  // The screen as last presented, and as handed to End.
  const std::optional<ScreenModel>& LastPresented() const { return last_presented_; }
  const std::optional<ScreenModel>& EndScreen() const { return end_screen_; }

 private:
  struct Entry {
    Text key;
    Nanos delay{0};
    MonoTime queued_at{};
    std::function<void()> step;  // set for a step, key unused
  };
  MonoTime ReadyAt(const Entry& entry) const;

  VirtualClock& clock_;
  Nanos idle_limit_;
  std::deque<Entry> script_;
  MonoTime last_taken_{};
  MonoTime idle_since_{};
  int presents_ = 0;
  int beeps_ = 0;
  int starts_ = 0;
  int ends_ = 0;
  std::vector<Text> taken_;
  std::optional<ScreenModel> last_presented_;
  std::optional<ScreenModel> end_screen_;
};

}  // namespace vaq
