// Test builds' stand-in for the hand-off's system calls. Linked (kabuk_test_hand_off) in
// place of the program's, which start the installer and end the process.
#pragma once

#include "framework/plugins/updater/install.h"

namespace kabuk::fw::updater {

// Makes `replacement` the calls of every later hand-off and returns what was there before
// (at first, the real ones).
HandOffSystem set_hand_off_system_for_testing(HandOffSystem replacement);

}  // namespace kabuk::fw::updater
