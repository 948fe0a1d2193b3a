// Reading the updater settings from JSON text or from an order-keeping JSON document, so
// that a field given twice under the same key is seen too (nlohmann::json merges such
// members before read_updater_settings could see them).
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"
#include "framework/plugins/updater/settings.h"
#include "json/json.h"

namespace kabuk::fw::updater {

inline constexpr std::string_view insecure_endpoint_error =
    "The configured updater endpoint must use a secure protocol like `https`.";

expected<UpdaterSettings, std::string> read_updater_settings(const json::Value& value);
// A text that is not JSON gives the parser's message.
expected<UpdaterSettings, std::string> read_updater_settings_text(std::string_view text);

}  // namespace kabuk::fw::updater
