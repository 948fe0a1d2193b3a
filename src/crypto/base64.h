// Standard base64 (RFC 4648 alphabet, "=" padding required), strict: canonical padding and
// zero unused bits in the last symbol. Errors are the decoder's display texts.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace kabuk::crypto::base64 {

// Display texts; the numbers that follow them are filled in by the decoder.
inline constexpr std::string_view kInvalidSymbol = "Invalid symbol ";         // N ", offset " M "."
inline constexpr std::string_view kInvalidLength = "Invalid input length: ";  // N
inline constexpr std::string_view kInvalidLastSymbol = "Invalid last symbol ";  // N ", offset " M "."
inline constexpr std::string_view kOffset = ", offset ";
inline constexpr std::string_view kInvalidPadding = "Invalid padding";

// Which error a malformed input gets, checked in this order:
// - the first byte before the trailing run of "=" that is not in the alphabet (a "=" there
//   included): "Invalid symbol N, offset M.";
// - a trailing "=" run that starts in the first or second place of a quad (no quad can be
//   padded there): "Invalid symbol 61, offset M." for the run's first "=";
// - no padding and one symbol left over (no amount of padding could fix it):
//   "Invalid input length: N" with the whole input's length;
// - a quad of two or three symbols without exactly the "=" it needs: "Invalid padding";
// - a last symbol whose unused low bits are not zero: "Invalid last symbol N, offset M.".
expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);
expected<std::string, std::string> decode_to_string(std::string_view text);

std::string encode(std::span<const std::uint8_t> bytes);

}  // namespace kabuk::crypto::base64
