// The manifest decoder on arbitrary bytes: parse as JSON, decode, and check what a
// decoded manifest promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/plugins/updater/manifest.h"
#include "json/json.h"
#include "semver/semver.h"
#include "url/url.h"

namespace {
void check(bool ok) {
  if (!ok) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = kabuk::json::parse(text);
  if (!value) return 0;
  auto m = kabuk::fw::updater::decode_manifest(*value);
  if (!m) {
    check(!m.error().empty());
    return 0;
  }
  auto again = kabuk::semver::parse(m->version.to_string());
  check(again.has_value() && *again == m->version);
  if (!m->platforms) check(m->url.has_value() && m->signature.has_value());
  if (m->url) check(kabuk::url::parse(*m->url).has_value());
  if (m->platforms) {
    for (const auto& [key, entry] : *m->platforms) {
      check(m->find_platform(key) != nullptr);
      check(kabuk::url::parse(entry.url).has_value());
    }
  }
  if (m->pub_date) check(kabuk::fw::updater::check_rfc3339(*m->pub_date).has_value());
  check(m->raw == kabuk::json::to_nlohmann(*value));
  return 0;
}
