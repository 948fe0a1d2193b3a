// The calls the program's hand-off makes: the real ones. Alone in its file: a test build
// links a definition of its own in place of this one, and any other symbol here would be
// defined twice there.
#include "framework/plugins/updater/install.h"

namespace kabuk::fw::updater {

HandOffSystem hand_off_system() { return default_hand_off_system(); }

}  // namespace kabuk::fw::updater
