// Where the core hands page calls on: an interface of its own, which the bridge
// implements. The core knows nothing of how a call is read, judged or dispatched.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kabuk::fw {

class ShellHandle;
class Plugin;
struct AccessControl;

// A call's body longer than this is not read further.
inline constexpr std::size_t kMaxBridgeBodyBytes = 16u * 1024u * 1024u;

// The origin that sent a call, as the engine reports it (the request's Origin header):
// "null" for an opaque origin.
inline constexpr std::string_view kOpaqueOrigin = "null";

// One page call as the engine delivered it.
struct EngineBridgeRequest {
  // The web view's address: the top page's, whichever frame called.
  std::string view_url;
  // The calling frame's origin, set by the engine; page script cannot set it. nullopt when
  // the engine gave none.
  std::optional<std::string> origin;
  // The body, or its first kMaxBridgeBodyBytes bytes when `over_limit`.
  std::string body;
  bool over_limit = false;
};

// That call, with the labels of the window and web view it came from.
struct BridgeRequest {
  std::string_view window_label;
  std::string_view webview_label;
  const EngineBridgeRequest& call;
};

struct BridgeAnswer {
  bool ok = false;
  std::string json;  // JSON text: the command's value when `ok`, otherwise the error value
  // The one origin that may read the answer; empty when no page may.
  std::string reader_origin;
  bool operator==(const BridgeAnswer&) const = default;
};

class PageBridge {
 public:
  virtual ~PageBridge() = default;
  // The script every page gets first, before the plug-ins' start-up scripts.
  virtual std::string page_script() const = 0;
  // One call; nullopt when it is dropped unanswered. Never throws.
  virtual std::optional<BridgeAnswer> handle(ShellHandle& app, const BridgeRequest& request) = 0;
};

// What the application gives the bridge it is built with.
struct BridgeSetup {
  std::string invoke_key;
  const AccessControl* access = nullptr;  // lives as long as the application
  std::string isolation_pattern;
  std::function<std::shared_ptr<Plugin>(const std::string&)> find_plugin;
};

// The bridge and the framework's own plug-ins that come with it, registered ahead of the
// application's in this order.
struct BridgeParts {
  std::unique_ptr<PageBridge> bridge;
  std::vector<std::shared_ptr<Plugin>> plugins;
};

using BridgeFactory = std::function<BridgeParts(const BridgeSetup&)>;

// The origin of a page address as an engine serialises it, "scheme://host[:port]", for any
// scheme with a host (a custom scheme too, which the URL Standard would call opaque);
// nullopt for an address that does not parse or has no host.
std::optional<std::string> address_origin(std::string_view address);

}  // namespace kabuk::fw
