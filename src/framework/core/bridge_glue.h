// Where the framework core meets the bridge: the invoke key, the core command plug-ins,
// the page scripts every web view gets, and the handling of one page message.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/app.h"

namespace kabuk::fw {

struct AppState;

std::string generate_bridge_invoke_key();
std::vector<std::shared_ptr<Plugin>> make_core_plugin_set();
// Prepares the page scripts (bridge, plug-ins' start-up scripts, then the context's
// global API scripts) and the bridge that judges and dispatches page calls.
void install_bridge(AppState& state, const std::vector<std::shared_ptr<Plugin>>& app_plugins);
void handle_bridge_message(AppState& state, ShellHandle& handle, const std::string& window_label,
                           const std::string& page_url, const std::string& body,
                           std::function<void(bool ok, std::string json)> reply);

}  // namespace kabuk::fw
