// The page bridge: takes one call from a page, checks its invoke key, judges the call by
// the frame that sent it against the access tables and hands it to the plug-in that owns
// the command.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/bridge/access_check.h"
#include "framework/bridge/message.h"
#include "framework/core/acl.h"
#include "framework/core/page_bridge.h"
#include "framework/core/plugin.h"

namespace kabuk::fw::bridge {

// Written to standard error when a call with a wrong or missing invoke key is dropped.
inline constexpr std::string_view kInvokeKeyMismatch =
    "bridge: dropped a page call whose invoke key does not match";

inline constexpr std::string_view kPluginNotFoundStart = "plugin ";
inline constexpr std::string_view kNotFoundEnd = " not found";
inline constexpr std::string_view kCommandStart = "Command ";
inline constexpr std::string_view kCommandFailedEnd = " failed";

// The answer to the page. `json` is JSON text: the command's value when `ok`, otherwise
// the error value (for the bridge's own refusals a JSON string holding the text), which
// the page's promise is rejected with.
struct BridgeReply {
  bool ok = false;
  std::string json;
  bool operator==(const BridgeReply&) const = default;
};

class Bridge final : public PageBridge {
 public:
  using PluginLookup = std::function<std::shared_ptr<Plugin>(const std::string&)>;

  // `access` must outlive the bridge; it is read under the bridge's lock.
  Bridge(std::string invoke_key, const AccessControl& access, PluginLookup lookup,
         std::string isolation_pattern = "brownfield");

  // PageBridge: the bridge script with this bridge's key, and one call as the engine
  // delivered it, judged by the frame that sent it. The answer may be read by the origin
  // that was judged, and by no other.
  std::string page_script() const override;
  std::optional<BridgeAnswer> handle(ShellHandle& app, const BridgeRequest& request) override;

  // The access check alone, under the lock.
  expected<Judgement, std::string> judge(const std::string& command, const std::string& window_label,
                                         const std::string& webview_label, const PageOrigin& page) const;

 private:
  // `caller`: the address the call is judged by; nullopt when its origin is unknown.
  // `origin`: the calling frame's origin as the engine named it, which the plug-in is told.
  std::optional<BridgeReply> handle_call(std::string_view body, bool over_limit, const std::string& window_label,
                                         const std::string& webview_label,
                                         const std::optional<std::string>& caller, std::string_view origin,
                                         ShellHandle& app);
  BridgeReply dispatch(BridgeCall call, Judgement judgement, const std::string& window_label,
                       const std::string& webview_label, std::string_view origin, ShellHandle& app);

  std::string invoke_key_;
  const AccessControl& access_;
  PluginLookup lookup_;
  std::string isolation_pattern_;
  mutable std::mutex lock_;
};

// A refusal or other error text as the reply's JSON.
BridgeReply error_reply(std::string_view text);

// The bridge with the framework's plug-ins that come with it: the core plug-ins, then the
// internal channel. What an application builder is given to reach pages.
BridgeParts make_bridge_parts(const BridgeSetup& setup);

}  // namespace kabuk::fw::bridge
