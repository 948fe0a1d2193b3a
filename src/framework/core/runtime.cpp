#include "framework/core/runtime.h"

#include <exception>
#include <thread>

namespace kabuk::fw {

AsyncRuntime::~AsyncRuntime() {
  std::lock_guard guard(core_->lock);
  core_->stopping = true;
  core_->queue.clear();
  core_->wake.notify_all();
}

AsyncRuntime& AsyncRuntime::shared() {
  // Never destroyed: detached workers may still be running when the process ends.
  static AsyncRuntime* runtime = new AsyncRuntime();
  return *runtime;
}

void AsyncRuntime::spawn(std::function<void()> task) {
  std::unique_lock guard(core_->lock);
  if (core_->stopping) return;
  core_->queue.push_back(std::move(task));
  if (core_->idle >= core_->queue.size()) {
    core_->wake.notify_one();
    return;
  }
  ++core_->workers;
  guard.unlock();
  std::thread(&AsyncRuntime::worker_loop, core_).detach();
}

std::size_t AsyncRuntime::worker_count() const {
  std::lock_guard guard(core_->lock);
  return core_->workers;
}

void AsyncRuntime::worker_loop(std::shared_ptr<Core> core) {
  std::unique_lock guard(core->lock);
  for (;;) {
    ++core->idle;
    core->wake.wait(guard, [&] { return core->stopping || !core->queue.empty(); });
    --core->idle;
    if (core->stopping) {
      --core->workers;
      return;
    }
    auto task = std::move(core->queue.front());
    core->queue.pop_front();
    guard.unlock();
    // A task's fault ends that task only.
    try {
      task();
    } catch (...) {
    }
    task = nullptr;  // its captures go before the lock is taken again
    guard.lock();
  }
}

}  // namespace kabuk::fw
