// The page-side scripts of the framework and its plug-ins, compiled into the program.
#pragma once

#include <string>
#include <string_view>

namespace kabuk::fw::scripts {

// The placeholders of the bridge script.
inline constexpr std::string_view kInvokeKeyPlaceholder = "__KABUK_INVOKE_KEY__";
inline constexpr std::string_view kPatternPlaceholder = "__KABUK_PATTERN__";

// The bridge script with the invoke key and the isolation pattern's name filled in. It
// defines the internal invoke function the other scripts use.
std::string bridge_script(std::string_view invoke_key, std::string_view pattern);

// The core page API: defines window.__KABUK__.
std::string_view core_api_script();
// The dialog plug-in's page API: adds window.__KABUK__.dialog when the object exists.
std::string_view dialog_api_script();
// The updater plug-in's page API: adds window.__KABUK__.updater when the object exists.
std::string_view updater_api_script();
// The dialog plug-in's start-up script: replaces window.alert and window.confirm.
std::string_view dialog_start_script();

}  // namespace kabuk::fw::scripts
