// What a build adds to the program's entry (main.cpp) at its steps. The program links
// entry_hooks.cpp beside it, which adds nothing; the end-to-end test build and the
// benchmark's timing build link their own definitions instead (tests/e2e/, bench/).
#pragma once

#include "framework/core/app.h"

namespace kabuk::entry {

// The entry's steps, in the order main reaches them on the main thread.
enum class Step {
  started,             // first thing in main
  builder_configured,  // the builder has its plug-ins, set-up hook, backend and bridge
  context_built,       // the built-in context is made; the framework is not built yet
  framework_built,     // the framework is built (its backend is up); the loop not run yet
};

void reached(Step step);

// The set-up hook the framework runs once its backend is up.
fw::SetupHook setup_hook();

}  // namespace kabuk::entry
