// The invoke key: a random secret that the bridge script puts into every page call, so
// that the bridge answers only calls that come through its own script.
#pragma once

#include <string>

namespace kabuk::fw {

// 32 random bytes from the operating system, as 64 lower-case hex digits. Without a
// working random source the process cannot run safely, so it ends (exit code 101).
std::string generate_invoke_key();

}  // namespace kabuk::fw
