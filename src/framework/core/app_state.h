// The running application's shared state, behind every ShellHandle.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/app.h"

namespace kabuk::fw {

struct WindowRecord {
  WindowId id = 0;
  std::string label;
  NewWindowHandler on_new_window;
  DocumentTitleHandler on_title;
  bool closing = false;
};

// The opener of a page's new-window request, as it was when the request arrived: its
// label and its new-window handler, kept for the request even if the window goes.
struct PopupOpener {
  std::string label;
  NewWindowHandler handler;
};

struct AppState final : BackendEvents {
  ShellContext context;
  std::unique_ptr<Backend> backend;
  std::vector<std::shared_ptr<Plugin>> plugins;
  std::vector<std::string> args;
  std::string invoke_key;
  std::unique_ptr<PageBridge> bridge;  // none: pages reach no native code
  std::vector<std::string> start_scripts;
  SetupHook setup;
  AsyncRuntime* runtime = nullptr;

  mutable std::mutex windows_lock;
  std::map<std::string, WindowRecord> windows;  // by label
  std::map<WindowId, std::string> labels;       // by id
  std::optional<int> exit_code;

  ~AppState() override;

  std::optional<WindowId> id_of(const std::string& label) const;
  std::optional<std::string> label_of(WindowId id) const;
  std::shared_ptr<Plugin> find_plugin(const std::string& name) const;
  void request_exit(int code);

  // BackendEvents
  void on_window_destroyed(WindowId id) override;
  std::shared_ptr<PopupOpener> on_popup_arrived(WindowId opener) override;
  std::pair<EnginePopupAnswer, WindowId> on_popup_request(EnginePopupRequest request) override;
  void on_title_changed(WindowId id, std::string title) override;
  void on_bridge_message(WindowId id, EngineBridgeRequest request,
                         std::function<void(BridgeAnswer answer)> reply) override;
  std::optional<std::vector<std::uint8_t>> on_asset_request(std::string_view path) override;

  std::weak_ptr<AppState> self;
};

// The address a window's web view loads for its configured URL.
std::string load_address(const WindowUrl& url);


}  // namespace kabuk::fw
