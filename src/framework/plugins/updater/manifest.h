// The update manifest an endpoint answers with, and its decoder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "json/json.h"
#include "semver/semver.h"

namespace kabuk::fw::updater {

inline constexpr std::string_view kUrlNotSet = "the `url` field was not set on the updater response";
inline constexpr std::string_view kSignatureNotSet =
    "the `signature` field was not set on the updater response";
inline constexpr std::string_view kInvalidPubDate = "invalid value for `pub_date`: ";

struct PlatformEntry {
  std::string url;  // a valid absolute URL, serialised
  std::string signature;
  bool operator==(const PlatformEntry&) const = default;
};

struct UpdateManifest {
  semver::Version version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Platform key to entry, in document order (each key once).
  std::optional<std::vector<std::pair<std::string, PlatformEntry>>> platforms;
  std::optional<std::string> url;  // top level, serialised
  std::optional<std::string> signature;
  nlohmann::json raw;  // the whole manifest as received

  const PlatformEntry* find_platform(std::string_view key) const;
};

// Decodes a parsed manifest. The error is the reader's message: "missing field `x`",
// "duplicate field `x`", type errors, the version parser's message, kInvalidPubDate + the
// date parser's message, kUrlNotSet, kSignatureNotSet.
expected<UpdateManifest, std::string> decode_manifest(const json::Value& value);

// Checks an RFC 3339 date-time ("2026-01-02T03:04:05.6+01:00"); the error is the date
// parser's message.
expected<void, std::string> check_rfc3339(std::string_view text);

}  // namespace kabuk::fw::updater
