// SipHash-1-3 with 128-bit output: one compression round per 8-byte block, three
// finalisation rounds per output word. The built-in asset table uses it to place and find
// its keys, so build-time generator and run-time look-up must agree bit for bit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace kabuk::crypto {

// The two 64-bit output words in the order the algorithm produces them: `first` is the
// word finalised with 0xee, `second` the one finalised with 0xdd. Written out
// little-endian, first then second, they form the 16-byte digest.
struct SipHash128 {
  std::uint64_t first = 0;
  std::uint64_t second = 0;
  bool operator==(const SipHash128&) const = default;
};

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data) noexcept;
SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view text) noexcept;

}  // namespace kabuk::crypto
