// Emscripten 3.1.6's standard library has no std::jthread. The engine uses it
// only as a thread that is joined when destroyed, which this gives; the
// module never starts one (it translates on one thread: no `reopen`).
// Included before every source of the module (-include).
#pragma once

#include <thread>
#include <utility>

#if !defined(__cpp_lib_jthread)
namespace std {

class jthread {
 public:
  jthread() noexcept = default;
  template <class Function, class... Args>
  explicit jthread(Function&& function, Args&&... args)
      : thread_(std::forward<Function>(function), std::forward<Args>(args)...) {}
  jthread(jthread&&) noexcept = default;
  jthread& operator=(jthread&& other) noexcept {
    if (thread_.joinable()) thread_.join();
    thread_ = std::move(other.thread_);
    return *this;
  }
  ~jthread() {
    if (thread_.joinable()) thread_.join();
  }
  bool joinable() const noexcept { return thread_.joinable(); }
  void join() { thread_.join(); }

 private:
  std::thread thread_;
};

}  // namespace std
#endif
