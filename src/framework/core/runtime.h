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
  // Starts a detached thread that runs `body`, or throws (std::system_error, as
  // std::thread does) when the system cannot start one.
  using ThreadStarter = std::function<void(std::function<void()> body)>;
  static ThreadStarter system_thread_starter();

  explicit AsyncRuntime(ThreadStarter starter = system_thread_starter());
  AsyncRuntime(const AsyncRuntime&) = delete;
  AsyncRuntime& operator=(const AsyncRuntime&) = delete;
  // Workers are detached and end with the process; destroying the runtime stops handing
  // out work, and each worker leaves once its task is done.
  ~AsyncRuntime();

  // Thread-safe from any thread, and never fails: the task runs to its end by itself and
  // nobody joins it. When a new worker is wanted but cannot be started, the task waits
  // for one of the existing workers; with no worker at all it is dropped (that run does
  // not happen) and its captures are released.
  void spawn(std::function<void()> task) noexcept;

  // Replaces how later workers are started (tests use it to make starting fail).
  void set_thread_starter(ThreadStarter starter);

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
    ThreadStarter starter;
  };
  static void worker_loop(std::shared_ptr<Core> core);

  std::shared_ptr<Core> core_ = std::make_shared<Core>();
};

}  // namespace kabuk::fw
