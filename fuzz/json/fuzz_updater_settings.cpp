#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/plugins/updater/settings.h"
#include "framework/plugins/updater/settings_text.h"

namespace {

// The https check holds for whatever was accepted.
void check(const kabuk::expected<kabuk::fw::updater::UpdaterSettings, std::string>& r) {
  if (!r) {
    if (r.error().empty()) std::abort();
    return;
  }
  if (!r->dangerous_insecure_transport_protocol)
    for (const auto& e : r->endpoints)
      if (e.scheme != "https") std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check(kabuk::fw::updater::read_updater_settings_text(text));
  auto j = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (!j.is_discarded()) check(kabuk::fw::updater::read_updater_settings(j));
  return 0;
}
