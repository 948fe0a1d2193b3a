#include <pthread.h>

#include <cstring>
#include <memory>

#include "update/update.h"
#include "windows/windows.h"

namespace kabuk::windows {

namespace {

// The six-hour thread: a plain thread with the usual 2 MiB stack, detached.
void spawn_detached(std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 2 * 1024 * 1024);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* heap = new std::function<void()>(std::move(body));
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
        (*fn)();
        return nullptr;
      },
      heap);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete heap;
    fw::fatal(std::string("failed to spawn thread: ") + std::strerror(rc) + " (os error " +
              std::to_string(rc) + ")");
  }
}

}  // namespace

expected<void, fw::Error> setup_shell_with_loop(fw::ShellHandle& app,
                                                std::function<void(fw::ShellHandle)> loop) {
  // 1-2. The main window, from the configuration's entry.
  fw::ShellHandle handle = app;
  auto window = create_shell_window(handle, "ana", std::nullopt, std::nullopt, nullptr);
  // 3. A failed window starts no check and no thread.
  if (!window) return unexpected(window.error());
  // 4. The window stays open: the framework keeps it.
  // 5. The first check, at once.
  update::start_update_check(handle);
  // 6-7. The six-hour thread takes the handle.
  spawn_detached([handle = std::move(handle), loop = std::move(loop)]() mutable { loop(std::move(handle)); });
  return {};
}

expected<void, fw::Error> setup_shell(fw::ShellHandle& app) {
  return setup_shell_with_loop(app, [](fw::ShellHandle h) { update::update_check_loop(std::move(h)); });
}

}  // namespace kabuk::windows
