// The async runtime: workers that run spawned tasks. A worker that blocks (on a dialog
// answer, on the network) does not hold up later tasks: the runtime starts another worker
// when none is idle. Idle workers sleep on a condition variable; nothing polls.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace kabuk::fw {

class AsyncRuntime {
 public:
  AsyncRuntime() = default;
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;
  // Workers are detached and end with the process; destroying the runtime stops handing
  // out work, and each worker leaves once its task is done.
  ~AsyncRuntime();

  // Thread-safe from any thread. The task runs to its end by itself; nobody joins it.
  void spawn(std::function<void()> task);

  std::size_t worker_count() const;

  // The process-wide runtime, created on first use.
  static AsyncRuntime& shared();

 private:
  // Shared with the workers, so a worker that finishes after the runtime is gone still
  // has its queue.
  struct Core {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> queue;
    std::size_t workers = 0;
    std::size_t idle = 0;
    bool stopping = false;
  };
  static void worker_loop(std::shared_ptr<Core> core);

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace kabuk::fw
