// The steps of an update check, each on its own so that it can be tested alone.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "framework/plugins/updater/manifest.h"
#include "framework/plugins/updater/packaging.h"

namespace kabuk::fw::updater {

inline constexpr std::string_view kNoValidRelease = "Could not fetch a valid release JSON from the remote";
inline constexpr std::string_view kInvalidEndpointUrl = "invalid URL";
inline constexpr std::string_view kJsonAccept = "application/json";

// Every byte 0x00-0x1F, "+", 0x7F and 0x80 and above becomes "%XX" (upper-case hex).
std::string encode_version_for_url(std::string_view version_text);

// Replaces the placeholders, one pattern after the other and each everywhere, in the
// endpoint's text.
std::string substitute_placeholders(std::string_view endpoint, std::string_view encoded_version,
                                    std::string_view os, std::string_view arch,
                                    std::string_view bundle_type);

// The platform keys to try, in order: the fixed key alone when given; otherwise
// "os-arch-kind" (only for a known kind), then "os-arch".
std::vector<std::string> platform_keys(const std::optional<std::string>& fixed_key,
                                       std::string_view os, std::string_view arch,
                                       PackagingKind kind);

// The selected download: the top-level entry for any key, or the first key's entry of
// "platforms". The error names the key(s) tried.
expected<PlatformEntry, std::string> select_download(const UpdateManifest& manifest,
                                                     const std::vector<std::string>& keys,
                                                     bool fixed_key);

// The texts of a failed platform selection.
std::string platform_not_found(std::string_view key);
std::string fallback_platforms_not_found(const std::vector<std::string>& keys);

}  // namespace kabuk::fw::updater
