// The program's own entry steps: nothing beside the entry, and the shell's set-up hook.
#include "entry_hooks.h"

#include "windows/windows.h"

namespace kabuk::entry {

void reached(Step) {}

fw::SetupHook setup_hook() { return &windows::setup_shell; }

}  // namespace kabuk::entry
