#include "framework/core/runtime.h"

#include <exception>
#include <thread>

namespace kabuk::fw {

AsyncRuntime::ThreadStarter AsyncRuntime::system_thread_starter() {
  return [](std::function<void()> body) { std::thread(std::move(body)).detach(); };
}

AsyncRuntime::AsyncRuntime(ThreadStarter starter) { core_->starter = std::move(starter); }

AsyncRuntime::~AsyncRuntime() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard guard(core_->lock);
  core_->stopping = true;
  dropped.swap(core_->queue);
  core_->wake.notify_all();
}

AsyncRuntime& AsyncRuntime::shared() {
  // Never destroyed: detached workers may still be running when the process ends.
  static AsyncRuntime* runtime = new AsyncRuntime();
  return *runtime;
}

void AsyncRuntime::set_thread_starter(ThreadStarter starter) {
  std::lock_guard guard(core_->lock);
  core_->starter = std::move(starter);
}

void AsyncRuntime::spawn(std::function<void()> task) noexcept {
  // Released outside the lock: a task's captures may take locks of their own.
  std::deque<std::function<void()>> dropped;
  std::unique_lock guard(core_->lock);
  if (core_->stopping) {
    guard.unlock();
    return;
  }
  try {
    core_->queue.push_back(std::move(task));
  } catch (...) {
    guard.unlock();
    return;  // no room to keep it: this run is dropped
  }
  if (core_->idle >= core_->queue.size()) {
    core_->wake.notify_one();
    return;
  }
  ++core_->workers;
  ThreadStarter starter = core_->starter;
  guard.unlock();
  try {
    std::shared_ptr<Core> core = core_;
    starter([core] { worker_loop(core); });
    return;
  } catch (...) {
  }
  guard.lock();
  --core_->workers;
  // An existing worker takes the task once it is free. With none, nothing would ever run
  // what is queued, so it all goes.
  if (core_->workers == 0) dropped.swap(core_->queue);
  guard.unlock();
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
