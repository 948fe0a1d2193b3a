// The end-to-end test build's entry steps: its own certificate authority is the one trusted
// root, and the six-hour thread wakes after a short interval instead, so that a test sees
// a second check. The authority's file and the interval come from the build.
#include <chrono>
#include <string>
#include <thread>
#include <utility>

#include "entry_hooks.h"
#include "support/trust_stand_in.h"
#include "update/update.h"
#include "windows/windows.h"

namespace kabuk::entry {

void reached(Step step) {
  if (step == Step::started) net::set_test_trust_file(std::string(KABUK_TEST_CA_FILE));
}

fw::SetupHook setup_hook() {
  return [](fw::ShellHandle& app) {
    return windows::setup_shell_with_loop(app, [](fw::ShellHandle h) {
      update::update_check_loop_for_test(std::move(h), std::chrono::seconds(KABUK_TEST_UPDATE_INTERVAL_SECONDS),
                                         [](std::chrono::seconds s) {
                                           std::this_thread::sleep_for(s);
                                           return true;
                                         });
    });
  };
}

}  // namespace kabuk::entry
