// Where the framework core meets its page bridge: making it, the page scripts every web
// view gets, and handing one page call to it. The bridge itself sits above the core.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/app.h"

namespace kabuk::fw {

struct AppState;

// Makes the bridge with `factory` (none: no bridge) and registers the framework plug-ins
// it brings, replacing the state's plug-in list.
void make_bridge(AppState& state, const BridgeFactory& factory);
// Prepares the page scripts: the bridge's, the plug-ins' start-up scripts, then the
// context's global API scripts.
void install_bridge(AppState& state, const std::vector<std::shared_ptr<Plugin>>& app_plugins);
void handle_bridge_message(AppState& state, ShellHandle& handle, const std::string& window_label,
                           const EngineBridgeRequest& request,
                           const std::function<void(BridgeAnswer answer)>& reply);

}  // namespace kabuk::fw
