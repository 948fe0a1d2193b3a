// The test builds' definition of the hand-off's system calls, in place of the program's
// (src/framework/plugins/updater/hand_off_system.cpp): whatever a test installed, the real
// ones until then.
#include "support/hand_off_stand_in.h"

#include <mutex>
#include <utility>

namespace kabuk::fw::updater {
namespace {

std::mutex lock;

HandOffSystem& installed() {
  static HandOffSystem current = default_hand_off_system();
  return current;
}

}  // namespace

HandOffSystem hand_off_system() {
  std::lock_guard guard(lock);
  return installed();
}

HandOffSystem set_hand_off_system_for_testing(HandOffSystem replacement) {
  std::lock_guard guard(lock);
  HandOffSystem previous = std::move(installed());
  installed() = std::move(replacement);
  return previous;
}

}  // namespace kabuk::fw::updater
