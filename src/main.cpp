// The program's entry: configure the framework, build the built-in context on a thread of
// its own, build the framework from it and hand the main thread to the event loop. What a
// build adds at these steps, and the set-up hook, come from entry_hooks.h.
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "context/context_thread.h"
#include "context/shell_context.h"
#include "entry_hooks.h"
#include "framework/assets/built_in_table.h"
#include "framework/bridge/bridge.h"
#include "framework/core/app.h"
#include "framework/plugins/dialog/dialog_plugin.h"
#include "framework/plugins/updater_plugin/updater_plugin.h"

namespace {

constexpr const char* kStartFailed = "Orrinby Kelvatch kabuğu başlatılamadı";

}  // namespace

int main(int argc, char** argv) {
  using kabuk::entry::Step;
  kabuk::entry::reached(Step::started);
  try {
    kabuk::fw::AppBuilder builder;
    builder.plugin(std::make_shared<kabuk::fw::updater::UpdaterPlugin>());
    builder.plugin(std::make_shared<kabuk::fw::dialog::DialogPlugin>());
    builder.setup(kabuk::entry::setup_hook());
    builder.args(std::vector<std::string>(argv, argv + argc));
    builder.backend(kabuk::fw::make_default_backend());
    builder.bridge(&kabuk::fw::bridge::make_bridge_parts);
    kabuk::entry::reached(Step::builder_configured);

    kabuk::fw::ShellContext context =
        kabuk::context::obtain_context(kabuk::context::kabuk_built_in_assets(), &kabuk::context::build_context);
    kabuk::entry::reached(Step::context_built);

    auto app = builder.build(std::move(context));
    kabuk::entry::reached(Step::framework_built);
    if (!app) kabuk::fw::fatal(std::string(kStartFailed) + ": " + app.error().diagnostic());
    app->run([] {});
  } catch (const std::exception& e) {
    kabuk::fw::fatal(std::string("fatal error on the main thread: ") + e.what());
  } catch (...) {
    kabuk::fw::fatal("fatal error on the main thread");
  }
}
