/*
 * Picks the proxy URL and its exception list from an injected environment lookup. process_env is
 * the lookup backed by the real process environment. first_set treats a variable set to empty text
 * the same as an unset one.
 */
#include "net/proxy.h"

#include <cstdlib>

namespace kabuk::net {
namespace {

std::optional<std::string> first_set(const EnvLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    if (auto v = env(name); v && !v->empty()) return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

ProxyChoice choose_proxy(std::string_view scheme, const EnvLookup& env) {
  ProxyChoice choice;
  std::optional<std::string> proxy;
  if (scheme == "https") {
    proxy = first_set(env, "HTTPS_PROXY", "https_proxy");
  } else if (scheme == "http" && !env("REQUEST_METHOD").has_value()) {
    proxy = first_set(env, "HTTP_PROXY", "http_proxy");
  }
  // This fallback is reached when the scheme-specific variables are unset, and also for http under
  // REQUEST_METHOD, so a CGI run can still use ALL_PROXY.
  if (!proxy) proxy = first_set(env, "ALL_PROXY", "all_proxy");
  if (proxy) choice.proxy = *proxy;
  if (auto np = first_set(env, "NO_PROXY", "no_proxy")) choice.no_proxy = *np;
  return choice;
}

}  // namespace kabuk::net
