/*
 * Builds the page bridge from a factory, assembles the scripts every web view is given at document
 * start, and passes one page call on to the bridge. make_bridge has to run before install_bridge,
 * because the bridge's page script heads the list. Without a bridge, no bridge script is injected
 * and handle_bridge_message drops every call.
 */
#include "framework/core/bridge_glue.h"

#include "framework/core/app_state.h"

namespace kabuk::fw {

void make_bridge(AppState& state, const BridgeFactory& factory) {
  // Both are cleared first, so a missing factory leaves no bridge and no plug-ins from an earlier
  // call.
  state.plugins.clear();
  state.bridge.reset();
  if (!factory) return;
  AppState* raw = &state;
  BridgeSetup setup;
  setup.invoke_key = state.invoke_key;
  setup.access = &state.context.access_control;
  setup.isolation_pattern = state.context.pattern.name;
  // The lookup holds a raw pointer to the state, so it stays usable only while that state lives.
  setup.find_plugin = [raw](const std::string& name) { return raw->find_plugin(name); };
  BridgeParts parts = factory(setup);
  state.bridge = std::move(parts.bridge);
  state.plugins = std::move(parts.plugins);
}

void install_bridge(AppState& state, const std::vector<std::shared_ptr<Plugin>>& app_plugins) {
  // Every web view gets, in this order: the bridge, the plug-ins' start-up scripts, then
  // the context's page API scripts.
  state.start_scripts.clear();
  if (state.bridge) state.start_scripts.push_back(state.bridge->page_script());
  for (const auto& p : app_plugins)
    if (auto s = p->start_script()) state.start_scripts.push_back(std::move(*s));
  if (state.context.config.app.expose_global_api && state.context.global_api_scripts) {
    for (auto s : *state.context.global_api_scripts) state.start_scripts.emplace_back(s);
  }
}

void handle_bridge_message(AppState& state, ShellHandle& handle, const std::string& window_label,
                           const EngineBridgeRequest& request,
                           const std::function<void(BridgeAnswer answer)>& reply) {
  if (!state.bridge) return;
  // A web view and its window share the label.
  auto answer = state.bridge->handle(handle, BridgeRequest{window_label, window_label, request});
  // A nullopt answer leaves reply uncalled, so that page call stays unanswered.
  if (answer) reply(std::move(*answer));
}

}  // namespace kabuk::fw
