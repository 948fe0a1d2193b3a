// The framework's core command plug-ins. Of their commands only the application version
// and the four window actions that pages of this program may call do anything; every
// other command is unknown to them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/plugin.h"

namespace kabuk::fw::bridge {

inline constexpr std::string_view kWindowGone = "window not found";

// A core plug-in that handles none of its commands.
class CommandlessPlugin : public Plugin {
 public:
  explicit CommandlessPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }

 private:
  std::string name_;
};

// "app": "version" answers the product version text.
class AppPlugin : public Plugin {
 public:
  std::string name() const override;
  std::optional<InvokeResult> invoke(ShellHandle& app, const Invocation& call) override;
};

// "window": "close", "minimize", "start_dragging" and "toggle_maximize" act on the
// calling window and answer null.
class WindowPlugin : public Plugin {
 public:
  std::string name() const override;
  std::optional<InvokeResult> invoke(ShellHandle& app, const Invocation& call) override;
};

// "path", "event", "window", "webview", "app", "resources", "image", "menu", in this order.
std::vector<std::shared_ptr<Plugin>> make_core_plugins();

}  // namespace kabuk::fw::bridge
