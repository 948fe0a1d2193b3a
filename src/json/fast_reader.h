// A fast path for reading JSON text into nlohmann::json.
//
// The library's parser takes every character through its lexer one at a time, which makes
// a message carrying a long text slow to read (about 16 ns a byte). This reader scans
// strings in runs and appends each run whole, and reads numbers with std::from_chars.
//
// It gives exactly the value that nlohmann::json::parse gives for the same text, or nothing
// when it declines. It declines every malformed text and whatever it leaves to the library:
// a byte-order mark, nesting deeper than kFastReadDepth, an integer outside 64 bits, a
// number whose double it cannot read exactly. The caller then runs the library's parser,
// which also words the error.
#pragma once

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kabuk::json {

// Arrays and objects nested deeper than this are left to the library's parser, which keeps
// its own stack on the heap; this reader recurses.
inline constexpr int kFastReadDepth = 64;

// One JSON document, as the library's parser would read it, or nullopt when declined.
// Throws only what allocation throws.
std::optional<nlohmann::json> read_fast(std::string_view text);

}  // namespace kabuk::json
