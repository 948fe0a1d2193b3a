/*
 * Checks choose_proxy against a table of environments. Each case gives a scheme, some variables
 * and the expected ProxyChoice, whose first part is the proxy URL and whose second is the no-proxy
 * list. lookup_in hands a case's map to choose_proxy as its variable lookup, so the real process
 * environment is never read.
 */
#include "net/proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kabuk::net {
namespace {

using Env = std::map<std::string, std::string>;

// The returned lambda holds `env` by reference, so the map must outlive every call. Here each
// lookup is built and used within one expression in the loop below.
EnvLookup lookup_in(const Env& env) {
  return [&env](const char* name) -> std::optional<std::string> {
    // A name absent from the map gives nullopt, while a name mapped to "" gives an empty string.
    // The "empty upper falls to lower" case shows that choose_proxy treats the two alike.
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ProxyChoice, FollowsTheEnvironmentRules) {
  struct Case {
    const char* what;
    std::string scheme;
    Env env;
    ProxyChoice want;
  };
  // The cases fix the order of lookup: the upper-case name before the lower-case one, and the
  // scheme's own variable before ALL_PROXY. For http, HTTP_PROXY is skipped whenever
  // REQUEST_METHOD is present, even empty, so http then falls back to ALL_PROXY. NO_PROXY is
  // passed through whether or not a proxy is chosen.
  const std::vector<Case> cases = {
      {"nothing set", "https", {}, {"", ""}},
      {"nothing set, http", "http", {}, {"", ""}},
      {"HTTPS_PROXY for https", "https", {{"HTTPS_PROXY", "http://p1:3128"}}, {"http://p1:3128", ""}},
      {"https_proxy for https", "https", {{"https_proxy", "http://p2:3128"}}, {"http://p2:3128", ""}},
      {"upper case wins", "https",
       {{"HTTPS_PROXY", "http://up:1"}, {"https_proxy", "http://low:1"}}, {"http://up:1", ""}},
      {"empty upper falls to lower", "https",
       {{"HTTPS_PROXY", ""}, {"https_proxy", "http://low:1"}}, {"http://low:1", ""}},
      {"HTTPS_PROXY not for http", "http", {{"HTTPS_PROXY", "http://p1:3128"}}, {"", ""}},
      {"HTTP_PROXY not for https", "https", {{"HTTP_PROXY", "http://h:1"}}, {"", ""}},
      {"http_proxy not for https", "https", {{"http_proxy", "http://h:1"}}, {"", ""}},
      {"HTTP_PROXY for http", "http", {{"HTTP_PROXY", "http://h:1"}}, {"http://h:1", ""}},
      {"http_proxy for http", "http", {{"http_proxy", "http://h2:1"}}, {"http://h2:1", ""}},
      {"HTTP_PROXY ignored under CGI", "http",
       {{"HTTP_PROXY", "http://h:1"}, {"REQUEST_METHOD", "GET"}}, {"", ""}},
      {"http_proxy ignored under CGI", "http",
       {{"http_proxy", "http://h:1"}, {"REQUEST_METHOD", ""}}, {"", ""}},
      {"CGI falls back to ALL_PROXY", "http",
       {{"HTTP_PROXY", "http://h:1"}, {"REQUEST_METHOD", "GET"}, {"ALL_PROXY", "socks5://a:1"}},
       {"socks5://a:1", ""}},
      {"REQUEST_METHOD does not matter for https", "https",
       {{"HTTPS_PROXY", "http://s:1"}, {"REQUEST_METHOD", "GET"}}, {"http://s:1", ""}},
      {"ALL_PROXY for https", "https", {{"ALL_PROXY", "http://a:1"}}, {"http://a:1", ""}},
      {"all_proxy for http", "http", {{"all_proxy", "http://a2:1"}}, {"http://a2:1", ""}},
      {"ALL_PROXY before all_proxy", "http",
       {{"ALL_PROXY", "http://A:1"}, {"all_proxy", "http://a:1"}}, {"http://A:1", ""}},
      {"scheme proxy before ALL_PROXY", "https",
       {{"ALL_PROXY", "http://a:1"}, {"https_proxy", "http://s:1"}}, {"http://s:1", ""}},
      {"scheme proxy before ALL_PROXY, http", "http",
       {{"ALL_PROXY", "http://a:1"}, {"HTTP_PROXY", "http://h:1"}}, {"http://h:1", ""}},
      {"NO_PROXY", "https",
       {{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "127.0.0.1,.local"}}, {"http://s:1", "127.0.0.1,.local"}},
      {"no_proxy", "https", {{"no_proxy", "example.org"}}, {"", "example.org"}},
      {"NO_PROXY before no_proxy", "http",
       {{"NO_PROXY", "upper"}, {"no_proxy", "lower"}}, {"", "upper"}},
      {"empty NO_PROXY falls to no_proxy", "http",
       {{"NO_PROXY", ""}, {"no_proxy", "lower"}}, {"", "lower"}},
  };
  for (const auto& c : cases) {
    // The case's description goes into the failure message, so a failing row can be told apart.
    EXPECT_EQ(choose_proxy(c.scheme, lookup_in(c.env)), c.want) << c.what;
  }
}

}  // namespace
}  // namespace kabuk::net
