// Comparing a call's invoke key with the one the bridge gave its pages.
#pragma once

#include <string_view>

namespace kabuk::fw::bridge {

// Compares in time that depends only on the length (which is public), not on where the
// texts differ.
bool invoke_key_matches(std::string_view expected, std::string_view given);

}  // namespace kabuk::fw::bridge
