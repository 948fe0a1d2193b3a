/*
 * Pure steps of an update check: percent-encoding the current version, filling URL placeholders,
 * listing the platform keys to try and picking the download entry from a decoded manifest. None of
 * them does I/O, and the error texts are built here so a failed selection names what was tried.
 */
#include "framework/plugins/updater/check.h"

#include <array>
#include <utility>

namespace kabuk::fw::updater {

std::string encode_version_for_url(std::string_view version_text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : version_text) {
    const auto b = static_cast<unsigned char>(ch);
    // Control bytes, '+', DEL and every non-ASCII byte are escaped from the two nibbles; '+'
    // (0x2B) becomes "%2B".
    if (b <= 0x1F || b == '+' || b >= 0x7F) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += ch;
    }
  }
  return out;
}

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Skipping past the inserted text keeps a replacement that contains `from` from being matched
    // again.
    pos += to.size();
  }
}

}  // namespace

std::string substitute_placeholders(std::string_view endpoint, std::string_view encoded_version,
                                    std::string_view os, std::string_view arch,
                                    std::string_view bundle_type) {
  // The percent-encoded forms are replaced first, because the endpoint's braces may already have
  // been encoded.
  const std::array<std::pair<std::string_view, std::string_view>, 8> patterns = {{
      {"%7B%7Bcurrent_version%7D%7D", encoded_version},
      {"%7B%7Btarget%7D%7D", os},
      {"%7B%7Barch%7D%7D", arch},
      {"%7B%7Bbundle_type%7D%7D", bundle_type},
      {"{{current_version}}", encoded_version},
      {"{{target}}", os},
      {"{{arch}}", arch},
      {"{{bundle_type}}", bundle_type},
  }};
  std::string text(endpoint);
  for (const auto& [from, to] : patterns) replace_all(text, from, to);
  return text;
}

std::vector<std::string> platform_keys(const std::optional<std::string>& fixed_key,
                                       std::string_view os, std::string_view arch,
                                       PackagingKind kind) {
  // A fixed key gives no fallbacks.
  if (fixed_key) return {*fixed_key};
  const std::string base = std::string(os) + "-" + std::string(arch);
  std::vector<std::string> keys;
  // For os "linux" and arch "x86_64" this yields "linux-x86_64-<kind text>", then "linux-x86_64".
  if (kind != PackagingKind::unknown) keys.push_back(base + "-" + std::string(packaging_kind_text(kind)));
  keys.push_back(base);
  return keys;
}

std::string platform_not_found(std::string_view key) {
  return "the platform \"" + std::string(key) + "\" was not found in the response `platforms` object";
}

std::string fallback_platforms_not_found(const std::vector<std::string>& keys) {
  std::string list;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) list += ", ";
    list += "\"" + keys[i] + "\"";
  }
  return "None of the fallback platforms [" + list + "] were found in the response `platforms` object";
}

expected<PlatformEntry, std::string> select_download(const UpdateManifest& manifest,
                                                     const std::vector<std::string>& keys,
                                                     bool fixed_key) {
  for (const auto& key : keys) {
    // With a "platforms" map, the first key that it holds wins, in the order of `keys`.
    if (manifest.platforms) {
      if (const PlatformEntry* entry = manifest.find_platform(key)) return *entry;
    } else if (manifest.url && manifest.signature) {
      // Without a map, the top-level url and signature are used on the first key, so any non-empty
      // key list selects them.
      return PlatformEntry{*manifest.url, *manifest.signature};
    }
  }
  // Also reached when `keys` is empty, which gives an empty bracket list.
  if (fixed_key && keys.size() == 1) return unexpected(platform_not_found(keys.front()));
  return unexpected(fallback_platforms_not_found(keys));
}

}  // namespace kabuk::fw::updater
