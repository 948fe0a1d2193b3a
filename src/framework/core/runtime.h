// The async runtime: workers that run spawned tasks. A worker that blocks (on a dialog
// answer, on the network) does not hold up later tasks: the runtime starts another worker
// when none is idle. Idle workers sleep on a condition variable; nothing polls.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace kabuk::fw {

class AsyncRuntime {
 public:
  AsyncRuntime() = default;
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;
  // Workers are detached and end with the process; destroying the runtime only stops
  // handing out new work.
  ~AsyncRuntime();

  // Thread-safe from any thread. The task runs to its end by itself; nobody joins it.
  void spawn(std::function<void()> task);

  std::size_t worker_count() const;

  // The process-wide runtime, created on first use.
  static AsyncRuntime& shared();

 private:
  void worker_loop();

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  std::size_t workers_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

}  // namespace kabuk::fw
