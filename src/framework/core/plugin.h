// Plug-ins: named units that the framework initialises at build, whose commands pages may
// call through the bridge under access control.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "framework/core/acl.h"

namespace kabuk::fw {

class ShellHandle;

struct Invocation {
  std::string plugin;   // the name after "plugin:"
  std::string command;  // the name after "|"
  nlohmann::json payload;
  std::string window_label;
  std::string webview_label;
  // The calling frame's serialised origin, as the engine named it and the call was judged
  // by: "null" for an opaque origin.
  std::string origin;
  std::vector<CommandGrant> grants;  // the grants that let the call through
};

// A command's answer: a JSON value, or a JSON error value for the page's promise.
using InvokeResult = expected<nlohmann::json, nlohmann::json>;

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string name() const = 0;
  // At build, in the order added, with the configuration's section under this plug-in's
  // name (null when there is none). The error is the plug-in's own message.
  virtual expected<void, std::string> initialize(ShellHandle& app, const nlohmann::json& config) {
    (void)app; (void)config;
    return {};
  }
  // A script the framework injects into every page at document start.
  virtual std::optional<std::string> start_script() const { return std::nullopt; }
  // Handles one command; nullopt when this plug-in has no such command.
  virtual std::optional<InvokeResult> invoke(ShellHandle& app, const Invocation& call) {
    (void)app; (void)call;
    return std::nullopt;
  }
  // The window labelled `label` is gone: called on the UI thread once its record is
  // removed, so no page of it calls again, and a later window may take the label. What a
  // plug-in keeps for that window alone can go.
  virtual void on_window_closed(const std::string& label) { (void)label; }
};

}  // namespace kabuk::fw
