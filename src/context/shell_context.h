// The built-in application context: built once at start-up, from literals alone.
#pragma once

#include <string>

#include "base/expected.h"
#include "framework/core/context.h"

namespace kabuk::context {

inline constexpr const char* kProductName = "Orrinby Kelvatch";
inline constexpr const char* kVersionText = "0.4.0";
inline constexpr const char* kIdentifier = "com.orrinbykelvatch.kabuk";
inline constexpr const char* kMainWindowLabel = "ana";
inline constexpr const char* kFrontendDir = "../web";
inline constexpr const char* kUpdaterPluginName = "updater";
// The source from which the built-in configuration is produced; fatal messages name it.
inline constexpr const char* kConfigFileName = "shell_context.cpp";

fw::WindowSpec build_main_window_entry(const url::Url& app_url);
nlohmann::json build_updater_section();

// Builds the whole record. The error is the failed step's message.
expected<fw::ShellContext, std::string> build_context(fw::BuiltInAssets assets);

}  // namespace kabuk::context
