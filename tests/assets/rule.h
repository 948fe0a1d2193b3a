// The asset table's look-up rule, written out from the hash without the library's
// helpers, so that a fault shared by the generator and the look-up cannot hide.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "crypto/siphash.h"

namespace kabuk::test {

using Pair = std::pair<std::uint32_t, std::uint32_t>;

inline std::size_t rule_index(std::uint64_t key, std::span<const Pair> d, std::size_t entries, std::string_view text) {
  const auto h = kabuk::crypto::siphash13_128(0, key, text);
  const std::uint32_t g = static_cast<std::uint32_t>(h.first >> 32);
  const std::uint32_t f1 = static_cast<std::uint32_t>(h.first & 0xffffffffu);
  const std::uint32_t f2 = static_cast<std::uint32_t>(h.second & 0xffffffffu);
  const Pair p = d[g % d.size()];
  const std::uint64_t mixed = (std::uint64_t{f2} + p.second + std::uint64_t{f1} * p.first) & 0xffffffffu;
  return static_cast<std::size_t>(mixed % entries);
}

}  // namespace kabuk::test
