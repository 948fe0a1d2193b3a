/*
 * Compares a call's invoke key with the expected one without stopping at the first difference.
 */
#include "framework/bridge/invoke_key.h"

#include <cstddef>

namespace kabuk::fw::bridge {

bool invoke_key_matches(std::string_view expected, std::string_view given) {
  if (expected.size() != given.size()) return false;
  // Each byte pair's XOR is OR-ed in, so diff stays zero only when all bytes match.
  volatile unsigned char diff = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    diff = static_cast<unsigned char>(diff | (static_cast<unsigned char>(expected[i]) ^ static_cast<unsigned char>(given[i])));
  return diff == 0;
}

}  // namespace kabuk::fw::bridge
