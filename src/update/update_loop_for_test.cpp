/*
 * Runs the periodic loop with a test's sleep, starting one check after each sleep that returns
 * true.
 */
#include "update/update.h"

namespace kabuk::update {

void update_check_loop_for_test(fw::ShellHandle handle, std::chrono::seconds interval,
                                const std::function<bool(std::chrono::seconds)>& sleep) {
  while (sleep(interval)) start_update_check(handle);
}

}  // namespace kabuk::update
