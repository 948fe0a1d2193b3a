#include "framework/core/runtime.h"

#include <exception>
#include <thread>

namespace kabuk::fw {

AsyncRuntime::~AsyncRuntime() {
  std::lock_guard guard(lock_);
  stopping_ = true;
  queue_.clear();
  wake_.notify_all();
}

AsyncRuntime& AsyncRuntime::shared() {
  // Never destroyed: detached workers may still be running when the process ends.
  static AsyncRuntime* runtime = new AsyncRuntime();
  return *runtime;
}

void AsyncRuntime::spawn(std::function<void()> task) {
  std::unique_lock guard(lock_);
  if (stopping_) return;
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size()) {
    wake_.notify_one();
    return;
  }
  ++workers_;
  guard.unlock();
  std::thread([this] { worker_loop(); }).detach();
}

std::size_t AsyncRuntime::worker_count() const {
  std::lock_guard guard(lock_);
  return workers_;
}

void AsyncRuntime::worker_loop() {
  std::unique_lock guard(lock_);
  for (;;) {
    ++idle_;
    wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) {
      --workers_;
      return;
    }
    auto task = std::move(queue_.front());
    queue_.pop_front();
    guard.unlock();
    // A task's fault ends that task only.
    try {
      task();
    } catch (...) {
    }
    guard.lock();
  }
}

}  // namespace kabuk::fw
