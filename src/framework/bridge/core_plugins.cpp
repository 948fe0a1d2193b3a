/*
 * Provides the framework's core plug-ins. AppPlugin answers a version query and WindowPlugin runs
 * a window action on the calling page's own window. make_core_plugins lists eight plug-ins, the
 * others built as CommandlessPlugin under fixed names.
 */
#include "framework/bridge/core_plugins.h"

#include "framework/core/app.h"

namespace kabuk::fw::bridge {

namespace {

constexpr const char* kPathName = "path";
constexpr const char* kEventName = "event";
constexpr const char* kWindowName = "window";
constexpr const char* kWebviewName = "webview";
constexpr const char* kAppName = "app";
constexpr const char* kResourcesName = "resources";
constexpr const char* kImageName = "image";
constexpr const char* kMenuName = "menu";
constexpr const char* kVersionCommand = "version";
constexpr const char* kCloseCommand = "close";
constexpr const char* kMinimizeCommand = "minimize";
constexpr const char* kStartDraggingCommand = "start_dragging";
constexpr const char* kToggleMaximizeCommand = "toggle_maximize";

}  // namespace

std::string AppPlugin::name() const { return kAppName; }

std::optional<InvokeResult> AppPlugin::invoke(ShellHandle& app, const Invocation& call) {
  // The version is taken from the shell's product info and sent as a JSON string; any other
  // command is not this plug-in's.
  if (call.command == kVersionCommand) return InvokeResult(nlohmann::json(app.product_info().version.to_string()));
  return std::nullopt;
}

std::string WindowPlugin::name() const { return kWindowName; }

std::optional<InvokeResult> WindowPlugin::invoke(ShellHandle& app, const Invocation& call) {
  // The action is chosen before the window is looked up, so an unknown command returns nullopt
  // without touching any window.
  void (WindowHandle::*action)() const = nullptr;
  if (call.command == kCloseCommand) action = &WindowHandle::close;
  else if (call.command == kMinimizeCommand) action = &WindowHandle::minimize;
  else if (call.command == kStartDraggingCommand) action = &WindowHandle::start_dragging;
  else if (call.command == kToggleMaximizeCommand) action = &WindowHandle::toggle_maximize;
  else return std::nullopt;

  // Looked up by the caller's own window label, so a page can act only on the window it sits in.
  auto window = app.get_window(call.window_label);
  // The window has closed since the call was made, so the answer is an error value holding the
  // kWindowGone text.
  if (!window) return InvokeResult(unexpected(nlohmann::json(std::string(kWindowGone))));
  ((*window).*action)();
  // A finished action answers with JSON null.
  return InvokeResult(nlohmann::json(nullptr));
}

std::vector<std::shared_ptr<Plugin>> make_core_plugins() {
  return {
      std::make_shared<CommandlessPlugin>(kPathName),
      std::make_shared<CommandlessPlugin>(kEventName),
      std::make_shared<WindowPlugin>(),
      std::make_shared<CommandlessPlugin>(kWebviewName),
      std::make_shared<AppPlugin>(),
      std::make_shared<CommandlessPlugin>(kResourcesName),
      std::make_shared<CommandlessPlugin>(kImageName),
      std::make_shared<CommandlessPlugin>(kMenuName),
  };
}

}  // namespace kabuk::fw::bridge
