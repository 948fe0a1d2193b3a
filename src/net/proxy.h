// Which proxy a request goes through, decided from the environment by fixed rules, so
// that the transport never reads proxy variables on its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kabuk::net {

struct ProxyChoice {
  std::string proxy;     // "" for a direct connection
  std::string no_proxy;  // the exception list, "" for none
  bool operator==(const ProxyChoice&) const = default;
};

// Looks up one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// For https URLs the first set of HTTPS_PROXY, https_proxy; for http URLs the first set
// of HTTP_PROXY, http_proxy, unless REQUEST_METHOD is set (a CGI environment, where
// HTTP_PROXY may come from a request header); otherwise, for any URL, the first set of
// ALL_PROXY, all_proxy. Exceptions from the first set of NO_PROXY, no_proxy. A variable
// set to the empty text counts as not set. `scheme` is lower-case, without ":".
ProxyChoice choose_proxy(std::string_view scheme, const EnvLookup& env);

}  // namespace kabuk::net
