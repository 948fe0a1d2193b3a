// The invoke key: a random secret that the bridge script puts into every page call, so
// that the bridge answers only calls that come through its own script.
#pragma once

#include <cstddef>
#include <string>

namespace kabuk::fw {

// Fills `out` with `size` random bytes from the operating system, the source the key is
// drawn from; false when it gave none.
bool fill_random(unsigned char* out, std::size_t size);

// 32 random bytes from the operating system, as 64 lower-case hex digits. Without a
// working random source the process cannot run safely, so it ends (exit code 101).
std::string generate_invoke_key();

}  // namespace kabuk::fw
