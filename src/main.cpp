// The program's entry: configure the framework, build the built-in context on a thread of
// its own, build the framework from it and hand the main thread to the event loop.
#include <pthread.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <variant>

#include "framework/assets/built_in_table.h"
#include "context/shell_context.h"
#include "framework/core/app.h"
#include "framework/plugins/dialog/dialog_plugin.h"
#include "framework/plugins/updater_plugin/updater_plugin.h"
#include "update/update.h"
#include "windows/windows.h"

#ifdef KABUK_STARTUP_MARKS
// Benchmark timing build only: start-up timestamps on standard error.
#include "startup_marks.h"
#define STARTUP_MARK(name) kabuk_startup_mark(name)
#else
#define STARTUP_MARK(name) ((void)0)
#endif

namespace {

constexpr const char* kStartFailed = "Orrinby Kelvatch kabuğu başlatılamadı";
constexpr const char* kContextFailed = "Yerleşik bağlam oluşturulurken hata oluştu";
constexpr const char* kContextThreadName = "yerlesik-baglam";  // at most 15 bytes
constexpr std::size_t kContextThreadStack = 8388608;

// Empty, finished with the record, or failed with the thread's error.
struct ResultSlot {
  std::mutex lock;
  std::variant<std::monostate, kabuk::fw::ShellContext, std::string> state;
};

struct ContextThreadInput {
  kabuk::fw::BuiltInAssets assets;
  std::shared_ptr<ResultSlot> slot;
};

void* context_thread_body(void* raw) {
  std::unique_ptr<ContextThreadInput> in(static_cast<ContextThreadInput*>(raw));
  std::shared_ptr<ResultSlot> slot = std::move(in->slot);
  try {
    auto built = kabuk::context::build_context(in->assets);
    std::lock_guard guard(slot->lock);
    if (built) {
      slot->state = std::move(*built);
    } else {
      std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, built.error().c_str());
      slot->state = built.error();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "thread '%s' failed: %s\n", kContextThreadName, e.what());
    std::lock_guard guard(slot->lock);
    slot->state = std::string(e.what());
  }
  return nullptr;
}

kabuk::fw::ShellContext obtain_context() {
  auto slot = std::make_shared<ResultSlot>();
  auto* input = new ContextThreadInput{kabuk::context::kabuk_built_in_assets(), slot};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, &context_thread_body, input);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete input;
    kabuk::fw::fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc) +
                     " (os error " + std::to_string(rc) + ")");
  }
  pthread_setname_np(thread, kContextThreadName);
  pthread_join(thread, nullptr);

  std::lock_guard guard(slot->lock);
  auto state = std::exchange(slot->state, std::monostate{});
  if (auto* ctx = std::get_if<kabuk::fw::ShellContext>(&state)) return std::move(*ctx);
  kabuk::fw::fatal(kContextFailed);
}

}  // namespace

int main(int argc, char** argv) {
  STARTUP_MARK("main");
  try {
    kabuk::fw::AppBuilder builder;
    builder.plugin(std::make_shared<kabuk::fw::updater::UpdaterPlugin>());
    builder.plugin(std::make_shared<kabuk::fw::dialog::DialogPlugin>());
#if defined(KABUK_STARTUP_MARKS)
    builder.setup([](kabuk::fw::ShellHandle& app) {
      STARTUP_MARK("setup-entered");
      kabuk_startup_watch();
      auto result = kabuk::windows::setup_shell(app);
      STARTUP_MARK("setup-returned");
      return result;
    });
#elif defined(KABUK_TEST_UPDATE_INTERVAL_SECONDS)
    // Test builds only: the six-hour thread wakes after a short interval instead.
    builder.setup([](kabuk::fw::ShellHandle& app) {
      return kabuk::windows::setup_shell_with_loop(app, [](kabuk::fw::ShellHandle h) {
        kabuk::update::update_check_loop_for_test(
            std::move(h), std::chrono::seconds(KABUK_TEST_UPDATE_INTERVAL_SECONDS), [](std::chrono::seconds s) {
              std::this_thread::sleep_for(s);
              return true;
            });
      });
    });
#else
    builder.setup(&kabuk::windows::setup_shell);
#endif
    builder.args(std::vector<std::string>(argv, argv + argc));
    builder.backend(kabuk::fw::make_default_backend());
    STARTUP_MARK("builder-configured");

    kabuk::fw::ShellContext context = obtain_context();
    STARTUP_MARK("context-built");
#ifdef KABUK_STARTUP_MARKS
    // Done here once ahead of the build, which then finds both made, so that the marks
    // tell the toolkit's and the engine's set-up from the framework's own.
    gtk_init_check(nullptr, nullptr);
    STARTUP_MARK("gtk-ready");
    webkit_web_context_get_default();
    STARTUP_MARK("engine-context-ready");
#endif

    auto app = builder.build(std::move(context));
    STARTUP_MARK("backend-ready");
    if (!app) kabuk::fw::fatal(std::string(kStartFailed) + ": " + app.error().diagnostic());
    app->run([] {});
  } catch (const std::exception& e) {
    kabuk::fw::fatal(std::string("fatal error on the main thread: ") + e.what());
  } catch (...) {
    kabuk::fw::fatal("fatal error on the main thread");
  }
}
