// The page bridge: takes one message from a page, checks its invoke key, judges the call
// against the access tables and hands it to the plug-in that owns the command.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "framework/bridge/access_check.h"
#include "framework/bridge/acl.h"
#include "framework/bridge/message.h"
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

class Bridge {
 public:
  using PluginLookup = std::function<std::shared_ptr<Plugin>(const std::string&)>;

  // `access` must outlive the bridge; it is read under the bridge's lock.
  Bridge(std::string invoke_key, const AccessControl& access, PluginLookup lookup);

  // One message from the page at `page_url` (as the web view reports it, never as the
  // message claims) in the given window and web view. nullopt: dropped unanswered.
  // Never throws.
  std::optional<BridgeReply> handle(std::string_view body, const std::string& window_label,
                                    const std::string& webview_label, const std::string& page_url,
                                    ShellHandle& app);

  // The access check alone, under the lock.
  expected<Judgement, std::string> judge(const std::string& command, const std::string& window_label,
                                         const std::string& webview_label, const PageOrigin& page) const;

 private:
  BridgeReply dispatch(BridgeCall call, Judgement judgement, const std::string& window_label,
                       const std::string& webview_label, ShellHandle& app);

  std::string invoke_key_;
  const AccessControl& access_;
  PluginLookup lookup_;
  mutable std::mutex lock_;
};

// A refusal or other error text as the reply's JSON.
BridgeReply error_reply(std::string_view text);

}  // namespace kabuk::fw::bridge
