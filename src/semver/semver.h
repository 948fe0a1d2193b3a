// Semantic Versioning 2.0.0: parse, print and the ordering the updater uses.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace kabuk::semver {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;    // pre-release identifiers
  std::vector<std::string> build;  // build metadata identifiers

  std::string to_string() const;   // canonical text, no leading "v"
  bool operator==(const Version&) const = default;
};

// Strict SemVer 2.0.0 syntax; the error is the parser's message.
expected<Version, std::string> parse(std::string_view text);

// The updater's ordering: major, minor, patch; then pre-release (none is greater);
// then build metadata (empty is smallest).
std::strong_ordering compare(const Version& a, const Version& b);

}  // namespace kabuk::semver
