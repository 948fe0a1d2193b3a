#include "framework/bridge/core_plugins.h"

#include "framework/core/app.h"

namespace kabuk::fw::bridge {

namespace {

constexpr const char* kAppName = "app";
constexpr const char* kWindowName = "window";
constexpr const char* kVersionCommand = "version";
constexpr const char* kCloseCommand = "close";
constexpr const char* kMinimizeCommand = "minimize";
constexpr const char* kStartDraggingCommand = "start_dragging";
constexpr const char* kToggleMaximizeCommand = "toggle_maximize";

}  // namespace

std::string AppPlugin::name() const { return kAppName; }

std::optional<InvokeResult> AppPlugin::invoke(ShellHandle& app, const Invocation& call) {
  if (call.command == kVersionCommand) return InvokeResult(nlohmann::json(app.product_info().version.to_string()));
  return std::nullopt;
}

std::string WindowPlugin::name() const { return kWindowName; }

std::optional<InvokeResult> WindowPlugin::invoke(ShellHandle& app, const Invocation& call) {
  void (WindowHandle::*action)() const = nullptr;
  if (call.command == kCloseCommand) action = &WindowHandle::close;
  else if (call.command == kMinimizeCommand) action = &WindowHandle::minimize;
  else if (call.command == kStartDraggingCommand) action = &WindowHandle::start_dragging;
  else if (call.command == kToggleMaximizeCommand) action = &WindowHandle::toggle_maximize;
  else return std::nullopt;

  auto window = app.get_window(call.window_label);
  if (!window) return InvokeResult(unexpected(nlohmann::json(std::string(kWindowGone))));
  ((*window).*action)();
  return InvokeResult(nlohmann::json(nullptr));
}

std::vector<std::shared_ptr<Plugin>> make_core_plugins() {
  return {
      std::make_shared<CommandlessPlugin>("path"),
      std::make_shared<CommandlessPlugin>("event"),
      std::make_shared<WindowPlugin>(),
      std::make_shared<CommandlessPlugin>("webview"),
      std::make_shared<AppPlugin>(),
      std::make_shared<CommandlessPlugin>("resources"),
      std::make_shared<CommandlessPlugin>("image"),
      std::make_shared<CommandlessPlugin>("menu"),
  };
}

}  // namespace kabuk::fw::bridge
