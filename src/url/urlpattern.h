// URL Pattern: matching URLs against patterns of their components.
// https://urlpattern.spec.whatwg.org/
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/expected.h"
#include "url/urlpattern_component.h"
#include "url/urlpattern_init.h"

namespace kabuk::url {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternoptions
struct UrlPatternOptions {
  bool ignore_case = false;
};

// A pattern or a URL to match: one string (with an optional base URL beside it) or the
// components one by one.
using UrlPatternInput = std::variant<std::string, UrlPatternInit>;

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterncomponentresult
struct UrlPatternComponentResult {
  std::string input;
  UrlPatternGroups groups;
};

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatternresult
struct UrlPatternResult {
  std::vector<UrlPatternInput> inputs;
  UrlPatternComponentResult protocol;
  UrlPatternComponentResult username;
  UrlPatternComponentResult password;
  UrlPatternComponentResult hostname;
  UrlPatternComponentResult port;
  UrlPatternComponentResult pathname;
  UrlPatternComponentResult search;
  UrlPatternComponentResult hash;
};

inline constexpr std::string_view kUrlPatternErrorBaseUrlWithInit =
    "a base URL cannot be given with a URLPatternInit";
inline constexpr std::string_view kUrlPatternErrorRelativeWithoutBase =
    "a relative pattern needs a base URL";
inline constexpr std::string_view kUrlPatternErrorInvalidBaseUrl = "invalid base URL";

// https://urlpattern.spec.whatwg.org/#urlpattern
class UrlPattern {
 public:
  // https://urlpattern.spec.whatwg.org/#url-pattern-create. The error is the TypeError's
  // message.
  static expected<UrlPattern, std::string> create(std::string_view input,
                                                  std::optional<std::string_view> base_url = std::nullopt,
                                                  const UrlPatternOptions& options = {});
  static expected<UrlPattern, std::string> create(const UrlPatternInit& input,
                                                  std::optional<std::string_view> base_url = std::nullopt,
                                                  const UrlPatternOptions& options = {});

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-test
  expected<bool, std::string> test(std::string_view input,
                                   std::optional<std::string_view> base_url = std::nullopt) const;
  expected<bool, std::string> test(const UrlPatternInit& input,
                                   std::optional<std::string_view> base_url = std::nullopt) const;

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-exec: nullopt is "no match"; an
  // error is a TypeError (a base URL beside an init) or a regular expression running out
  // of steps.
  expected<std::optional<UrlPatternResult>, std::string> exec(
      std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
  expected<std::optional<UrlPatternResult>, std::string> exec(
      const UrlPatternInit& input, std::optional<std::string_view> base_url = std::nullopt) const;

  const std::string& protocol() const { return protocol_component_.pattern_string(); }
  const std::string& username() const { return username_component_.pattern_string(); }
  const std::string& password() const { return password_component_.pattern_string(); }
  const std::string& hostname() const { return hostname_component_.pattern_string(); }
  const std::string& port() const { return port_component_.pattern_string(); }
  const std::string& pathname() const { return pathname_component_.pattern_string(); }
  const std::string& search() const { return search_component_.pattern_string(); }
  const std::string& hash() const { return hash_component_.pattern_string(); }

  // https://urlpattern.spec.whatwg.org/#dom-urlpattern-hasregexpgroups
  bool has_regexp_groups() const;

  const UrlPatternComponent& protocol_component() const { return protocol_component_; }
  const UrlPatternComponent& username_component() const { return username_component_; }
  const UrlPatternComponent& password_component() const { return password_component_; }
  const UrlPatternComponent& hostname_component() const { return hostname_component_; }
  const UrlPatternComponent& port_component() const { return port_component_; }
  const UrlPatternComponent& pathname_component() const { return pathname_component_; }
  const UrlPatternComponent& search_component() const { return search_component_; }
  const UrlPatternComponent& hash_component() const { return hash_component_; }

 private:
  static expected<UrlPattern, std::string> create_from_init(const UrlPatternInit& init,
                                                            const UrlPatternOptions& options);
  // https://urlpattern.spec.whatwg.org/#url-pattern-match, once the input is in components.
  expected<std::optional<UrlPatternResult>, std::string> match_components(UrlPatternResult result,
                                                                          UrlPatternInit values) const;

  UrlPattern(UrlPatternComponent protocol, UrlPatternComponent username, UrlPatternComponent password,
             UrlPatternComponent hostname, UrlPatternComponent port, UrlPatternComponent pathname,
             UrlPatternComponent search, UrlPatternComponent hash)
      : protocol_component_(std::move(protocol)),
        username_component_(std::move(username)),
        password_component_(std::move(password)),
        hostname_component_(std::move(hostname)),
        port_component_(std::move(port)),
        pathname_component_(std::move(pathname)),
        search_component_(std::move(search)),
        hash_component_(std::move(hash)) {}

  UrlPatternComponent protocol_component_;
  UrlPatternComponent username_component_;
  UrlPatternComponent password_component_;
  UrlPatternComponent hostname_component_;
  UrlPatternComponent port_component_;
  UrlPatternComponent pathname_component_;
  UrlPatternComponent search_component_;
  UrlPatternComponent hash_component_;
};

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
enum class UrlPatternInitType { pattern, url };
struct UrlPatternInitDefaults {
  std::optional<std::string> protocol, username, password, hostname, port, pathname, search, hash;
};
expected<UrlPatternInit, std::string> process_a_urlpatterninit(const UrlPatternInit& init,
                                                               UrlPatternInitType type,
                                                               const UrlPatternInitDefaults& defaults = {});

// The access tables' form of a pattern: `text` read as one pattern string; a missing or
// empty search or hash, and a missing, empty or "/" pathname, become "*", so that a
// pattern naming only an origin matches every path, query and fragment on it. Compiled
// with the default options.
expected<UrlPattern, std::string> compile_access_pattern(std::string_view text);

}  // namespace kabuk::url
