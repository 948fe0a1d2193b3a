#include "framework/core/bridge_glue.h"

#include "framework/bridge/bridge.h"
#include "framework/bridge/core_plugins.h"
#include "framework/bridge/invoke_key.h"
#include "framework/core/app_state.h"
#include "framework/scripts/scripts.h"

namespace kabuk::fw {

std::string generate_bridge_invoke_key() { return bridge::generate_invoke_key(); }

std::vector<std::shared_ptr<Plugin>> make_core_plugin_set() { return bridge::make_core_plugins(); }

void install_bridge(AppState& state, const std::vector<std::shared_ptr<Plugin>>& app_plugins) {
  // Every web view gets, in this order: the bridge, the plug-ins' start-up scripts, then
  // the context's page API scripts.
  state.start_scripts.clear();
  state.start_scripts.push_back(scripts::bridge_script(state.invoke_key, state.context.pattern.name));
  for (const auto& p : app_plugins)
    if (auto s = p->start_script()) state.start_scripts.push_back(std::move(*s));
  if (state.context.config.app.expose_global_api && state.context.global_api_scripts) {
    for (auto s : *state.context.global_api_scripts) state.start_scripts.emplace_back(s);
  }
  AppState* raw = &state;
  state.bridge = std::make_unique<bridge::Bridge>(
      state.invoke_key, state.context.access_control,
      [raw](const std::string& name) { return raw->find_plugin(name); });
}

void handle_bridge_message(AppState& state, ShellHandle& handle, const std::string& window_label,
                           const std::string& page_url, const std::string& body,
                           std::function<void(bool ok, std::string json)> reply) {
  if (!state.bridge) return;
  // A web view and its window share the label.
  auto answer = state.bridge->handle(body, window_label, window_label, page_url, handle);
  if (answer) reply(answer->ok, std::move(answer->json));
}

}  // namespace kabuk::fw
