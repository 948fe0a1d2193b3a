// The timing build's entry steps: a start-up mark at each (startup_marks.h), the toolkit's
// and the engine's set-up done once ahead of the framework's build, which then finds both
// made, so that the marks tell them from the framework's own; and the shell's set-up hook
// between two marks, watching windows and web views from there on.
#include "entry_hooks.h"
#include "startup_marks.h"
#include "windows/windows.h"

namespace kabuk::entry {

void reached(Step step) {
  switch (step) {
    case Step::started:
      kabuk_startup_mark("main");
      break;
    case Step::builder_configured:
      kabuk_startup_mark("builder-configured");
      break;
    case Step::context_built:
      kabuk_startup_mark("context-built");
      gtk_init_check(nullptr, nullptr);
      kabuk_startup_mark("gtk-ready");
      webkit_web_context_get_default();
      kabuk_startup_mark("engine-context-ready");
      break;
    case Step::framework_built:
      kabuk_startup_mark("backend-ready");
      break;
  }
}

fw::SetupHook setup_hook() {
  return [](fw::ShellHandle& app) {
    kabuk_startup_mark("setup-entered");
    kabuk_startup_watch();
    auto result = windows::setup_shell(app);
    kabuk_startup_mark("setup-returned");
    return result;
  };
}

}  // namespace kabuk::entry
