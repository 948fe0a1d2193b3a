// The task runtime when the system cannot start another thread: spawning never fails,
// a task waits for a worker that exists, and with none the run is dropped. The checks'
// callers (setup and the six-hour thread) go on unharmed.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "context/shell_context.h"
#include "framework/assets/built_in_table.h"
#include "framework/backend/headless/headless_backend.h"
#include "framework/core/runtime.h"
#include "framework/plugins/dialog/dialog_plugin.h"
#include "framework/plugins/updater_plugin/updater_plugin.h"
#include "update/update.h"

namespace kabuk {
namespace {

using fw::AsyncRuntime;

// Starts real threads while `allowed` is above zero, then fails as std::thread does
// when the system has no thread to give.
struct LimitedStarter {
  std::shared_ptr<std::atomic<int>> allowed = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> refused = std::make_shared<std::atomic<int>>(0);
  AsyncRuntime::ThreadStarter starter() const {
    return [allowed = allowed, refused = refused](std::function<void()> body) {
      if (allowed->fetch_sub(1) <= 0) {
        refused->fetch_add(1);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      }
      AsyncRuntime::system_thread_starter()(std::move(body));
    };
  }
};

// A one-shot gate that tasks wait on.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard g(m);
    open = true;
    cv.notify_all();
  }
  void wait() {
    std::unique_lock g(m);
    cv.wait(g, [&] { return open; });
  }
};

TEST(RuntimeWithoutThreads, WithNoWorkerTheTaskIsDroppedAndItsCapturesReleased) {
  LimitedStarter limit;  // no thread at all
  AsyncRuntime rt(limit.starter());
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  std::atomic<bool> ran{false};
  ASSERT_NO_THROW(rt.spawn([held = std::move(held), &ran] { ran = true; }));
  EXPECT_EQ(limit.refused->load(), 1);
  EXPECT_EQ(rt.worker_count(), 0u);
  EXPECT_TRUE(watch.expired());  // nothing keeps the dropped run
  EXPECT_FALSE(ran.load());

  // Once threads can be had again, the next task runs as usual.
  *limit.allowed = 1;
  Gate done;
  rt.spawn([&] { done.release(); });
  done.wait();
  EXPECT_EQ(rt.worker_count(), 1u);
}

TEST(RuntimeWithoutThreads, ATaskWaitsForABusyWorkerWhenNoNewOneStarts) {
  LimitedStarter limit;
  *limit.allowed = 1;  // one worker, then no more
  AsyncRuntime rt(limit.starter());
  Gate first_may_end, second_done;
  std::thread::id first_thread, second_thread;
  std::atomic<bool> first_started{false};
  rt.spawn([&] {
    first_thread = std::this_thread::get_id();
    first_started = true;
    first_may_end.wait();
  });
  // The only worker is busy, so the runtime asks for another, which fails.
  ASSERT_NO_THROW(rt.spawn([&] {
    second_thread = std::this_thread::get_id();
    second_done.release();
  }));
  EXPECT_EQ(limit.refused->load(), 1);
  EXPECT_EQ(rt.worker_count(), 1u);
  first_may_end.release();
  second_done.wait();
  EXPECT_TRUE(first_started.load());
  EXPECT_EQ(second_thread, first_thread);
}

// The checks' own entry points survive a system without threads: setup's first check and
// the six-hour loop go on, and a check runs again once a thread can be started.
TEST(RuntimeWithoutThreads, StartingChecksNeverFails) {
  auto ctx = context::build_context(context::kabuk_built_in_assets());
  ASSERT_TRUE(ctx.has_value());
  fw::AppBuilder b;
  b.plugin(std::make_shared<fw::updater::UpdaterPlugin>());
  b.plugin(std::make_shared<fw::dialog::DialogPlugin>());
  b.backend(std::make_unique<fw::HeadlessBackend>());
  b.args({"/opt/kabuk/orrinby-kelvatch"});
  auto app = b.build(std::move(*ctx));
  ASSERT_TRUE(app.has_value()) << app.error().diagnostic();
  fw::ShellHandle handle = app->handle();
  AsyncRuntime& rt = handle.runtime();
  // A closed gate keeps every run that does start off the network.
  update::update_declined.store(true);

  LimitedStarter limit;
  rt.set_thread_starter(limit.starter());
  const std::size_t workers_before = rt.worker_count();
  ASSERT_NO_THROW(update::start_update_check(handle));
  int sleeps = 0;
  ASSERT_NO_THROW(update::update_check_loop_for_test(handle, std::chrono::seconds(0), [&](std::chrono::seconds) {
    return ++sleeps <= 3;
  }));
  EXPECT_EQ(sleeps, 4);
  EXPECT_EQ(rt.worker_count(), workers_before);
  if (workers_before == 0) {
    EXPECT_EQ(limit.refused->load(), 4);
  }

  rt.set_thread_starter(AsyncRuntime::system_thread_starter());
  Gate done;
  rt.spawn([&] { done.release(); });
  done.wait();
  update::update_declined.store(false);
}

}  // namespace
}  // namespace kabuk
