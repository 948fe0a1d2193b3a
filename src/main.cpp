// The program's entry: configure the framework, build the built-in context on a thread of
// its own, build the framework from it and hand the main thread to the event loop.
#include <exception>
#include <memory>
#include <string>

#include "framework/assets/built_in_table.h"
#include "context/context_thread.h"
#include "context/shell_context.h"
#include "framework/bridge/bridge.h"
#include "framework/core/app.h"
#include "framework/plugins/dialog/dialog_plugin.h"
#include "framework/plugins/updater_plugin/updater_plugin.h"
#include "net/http_client.h"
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

}  // namespace

int main(int argc, char** argv) {
  STARTUP_MARK("main");
#ifdef KABUK_TEST_CA_FILE
  // Test builds only: their own authority is the one trusted root.
  kabuk::net::set_test_trust_file(std::string(KABUK_TEST_CA_FILE));
#endif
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
    builder.bridge(&kabuk::fw::bridge::make_bridge_parts);
    STARTUP_MARK("builder-configured");

    kabuk::fw::ShellContext context =
        kabuk::context::obtain_context(kabuk::context::kabuk_built_in_assets(), &kabuk::context::build_context);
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
