/*
 * Builds URL patterns from a constructor string or an init, and matches URLs against them.
 * process_a_urlpatterninit merges defaults, base URL fields and the init's own fields. It keeps
 * them as raw pattern text for the pattern type and canonicalises them for the url type.
 * create_from_init then fills every missing component with "*", drops a port equal to the scheme's
 * default, and compiles eight components, each with its own encoding callback and options. exec
 * turns its input, either an init or a parsed URL, into eight strings. match_components then
 * matches them against the components in a fixed order and stops at the first that fails.
 */
#include "url/urlpattern.h"

#include <cassert>

#include "url/urlpattern_canonicalization.h"
#include "url/urlpattern_constructor_string_parser.h"
#include "url/urlpattern_parser.h"
#include "url/url.h"

namespace kabuk::url {

namespace {

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_a_base_url_string(std::string_view input, UrlPatternInitType type) {
  // Only pattern construction escapes base URL fields, so characters such as '*' or ':' taken from
  // a base URL stay literal rather than becoming pattern syntax. For url inputs the text passes
  // through unchanged.
  if (type != UrlPatternInitType::pattern) return std::string(input);
  return escape_a_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_an_absolute_pathname(std::string_view input, UrlPatternInitType type) {
  // A url-type input counts as absolute only with a leading '/'. Pattern text also accepts an
  // escaped slash "\/" and a group "{/". For example, "{/x}" is absolute as a pattern but relative
  // as a url value.
  if (input.empty()) return false;
  if (input[0] == '/') return true;
  if (type == UrlPatternInitType::url) return false;
  if (input.size() < 2) return false;
  if (input[0] == '\\' && input[1] == '/') return true;
  if (input[0] == '{' && input[1] == '/') return true;
  return false;
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
expected<std::string, std::string> process_protocol_for_init(std::string_view value,
                                                             UrlPatternInitType type) {
  std::string_view stripped_value = value;
  // One trailing colon is removed, so "https:" becomes "https". The url type then canonicalises
  // the result, which can fail.
  if (stripped_value.ends_with(':')) stripped_value.remove_suffix(1);
  if (type == UrlPatternInitType::pattern) return std::string(stripped_value);
  return canonicalize_a_protocol(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-username-for-init
expected<std::string, std::string> process_username_for_init(std::string_view value,
                                                             UrlPatternInitType type) {
  if (type == UrlPatternInitType::pattern) return std::string(value);
  return canonicalize_a_username(value);
}

// https://urlpattern.spec.whatwg.org/#process-password-for-init
expected<std::string, std::string> process_password_for_init(std::string_view value,
                                                             UrlPatternInitType type) {
  if (type == UrlPatternInitType::pattern) return std::string(value);
  return canonicalize_a_password(value);
}

// https://urlpattern.spec.whatwg.org/#process-hostname-for-init
expected<std::string, std::string> process_hostname_for_init(std::string_view value,
                                                             UrlPatternInitType type) {
  if (type == UrlPatternInitType::pattern) return std::string(value);
  return canonicalize_a_hostname(value);
}

// https://urlpattern.spec.whatwg.org/#process-port-for-init
expected<std::string, std::string> process_port_for_init(std::string_view port_value,
                                                         const std::optional<std::string>& protocol_value,
                                                         UrlPatternInitType type) {
  if (type == UrlPatternInitType::pattern) return std::string(port_value);
  // When a protocol is known by this point, whether given, inherited from the base or defaulted,
  // it is passed to the canonicaliser along with the port.
  if (protocol_value) return canonicalize_a_port(port_value, *protocol_value);
  return canonicalize_a_port(port_value);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
expected<std::string, std::string> process_pathname_for_init(std::string_view pathname_value,
                                                             const std::optional<std::string>& protocol_value,
                                                             UrlPatternInitType type) {
  if (type == UrlPatternInitType::pattern) return std::string(pathname_value);
  const std::string protocol = protocol_value.value_or("");
  // An empty or absent protocol is treated like a special one and gets the hierarchical pathname
  // canonicaliser. Only a known non-special protocol selects the opaque one.
  if (is_special_scheme(protocol) || protocol.empty()) return canonicalize_a_pathname(pathname_value);
  return canonicalize_an_opaque_pathname(pathname_value);
}

// https://urlpattern.spec.whatwg.org/#process-search-for-init
expected<std::string, std::string> process_search_for_init(std::string_view value,
                                                           UrlPatternInitType type) {
  std::string_view stripped_value = value;
  // One leading '?' is dropped, so "?q" and "q" give the same search; the hash step below does the
  // same with '#'.
  if (stripped_value.starts_with('?')) stripped_value.remove_prefix(1);
  if (type == UrlPatternInitType::pattern) return std::string(stripped_value);
  return canonicalize_a_search(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#process-hash-for-init
expected<std::string, std::string> process_hash_for_init(std::string_view value, UrlPatternInitType type) {
  std::string_view stripped_value = value;
  if (stripped_value.starts_with('#')) stripped_value.remove_prefix(1);
  if (type == UrlPatternInitType::pattern) return std::string(stripped_value);
  return canonicalize_a_hash(stripped_value);
}

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
  // The hostname must start with '[' or with its grouped form "{[" or escaped form "\[". A
  // one-character hostname never counts, even "[".
  if (input.size() < 2) return false;
  if (input[0] == '[') return true;
  if (input[0] == '{' && input[1] == '[') return true;
  if (input[0] == '\\' && input[1] == '[') return true;
  return false;
}

// The port's encoding callback: canonicalize a port without a protocol.
expected<std::string, std::string> port_callback(std::string_view value) {
  // Gives compile a callback that takes only the value, since the port component has no protocol
  // to pass along.
  return canonicalize_a_port(value);
}

// https://urlpattern.spec.whatwg.org/#create-a-component-match-result
UrlPatternComponentResult create_a_component_match_result(std::string input, UrlPatternGroups groups) {
  return {std::move(input), std::move(groups)};
}

}  // namespace

expected<UrlPatternInit, std::string> process_a_urlpatterninit(const UrlPatternInit& init,
                                                               UrlPatternInitType type,
                                                               const UrlPatternInitDefaults& defaults) {
  // Values are layered in three steps: defaults first, then base URL fields, then the init's own
  // fields. A base field is copied only when the init gives none of the components up to and
  // including it. For example, with only hostname given, the protocol comes from the base, but the
  // username, password, port, pathname, search and hash keep their defaults.
  UrlPatternInit result;
  result.protocol = defaults.protocol;
  result.username = defaults.username;
  result.password = defaults.password;
  result.hostname = defaults.hostname;
  result.port = defaults.port;
  result.pathname = defaults.pathname;
  result.search = defaults.search;
  result.hash = defaults.hash;
  std::optional<Url> base_url;
  if (init.base_url) {
    base_url = parse(*init.base_url);
    // A base URL that does not parse fails the whole call.
    if (!base_url) return unexpected(std::string(kUrlPatternErrorInvalidBaseUrl));
    if (!init.protocol) result.protocol = process_a_base_url_string(base_url->scheme, type);
    // Credentials are inherited from the base only for url-type inputs. A pattern never takes them
    // from its base URL and leaves them at their defaults.
    if (type != UrlPatternInitType::pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username) {
      result.username = process_a_base_url_string(base_url->username, type);
    }
    if (type != UrlPatternInitType::pattern && !init.protocol && !init.hostname && !init.port &&
        !init.username && !init.password) {
      result.password = process_a_base_url_string(base_url->password, type);
    }
    if (!init.protocol && !init.hostname) {
      result.hostname = process_a_base_url_string(base_url->host.value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port) {
      // The port needs no escaping because port_text is either empty or decimal digits.
      result.port = base_url->port_text();
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname) {
      result.pathname = process_a_base_url_string(base_url->pathname(), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search) {
      result.search = process_a_base_url_string(base_url->query.value_or(""), type);
    }
    if (!init.protocol && !init.hostname && !init.port && !init.pathname && !init.search && !init.hash) {
      result.hash = process_a_base_url_string(base_url->fragment.value_or(""), type);
    }
  }
  // Protocol is processed first, so the port and pathname steps below see the final
  // result.protocol, whether it was given or inherited.
  if (init.protocol) {
    auto v = process_protocol_for_init(*init.protocol, type);
    if (!v) return unexpected(std::move(v).error());
    result.protocol = std::move(*v);
  }
  if (init.username) {
    auto v = process_username_for_init(*init.username, type);
    if (!v) return unexpected(std::move(v).error());
    result.username = std::move(*v);
  }
  if (init.password) {
    auto v = process_password_for_init(*init.password, type);
    if (!v) return unexpected(std::move(v).error());
    result.password = std::move(*v);
  }
  if (init.hostname) {
    auto v = process_hostname_for_init(*init.hostname, type);
    if (!v) return unexpected(std::move(v).error());
    result.hostname = std::move(*v);
  }
  if (init.port) {
    auto v = process_port_for_init(*init.port, result.protocol, type);
    if (!v) return unexpected(std::move(v).error());
    result.port = std::move(*v);
  }
  if (init.pathname) {
    result.pathname = *init.pathname;
    // A relative pathname is joined to the base path up to its last '/'. For example, base
    // "/a/b/c" and pathname "d" give "/a/b/d". This is skipped when the base has an opaque path or
    // the pathname is absolute, and nothing changes if the base path has no '/'.
    if (base_url && !base_url->has_opaque_path() && !is_an_absolute_pathname(*result.pathname, type)) {
      std::string base_url_path = process_a_base_url_string(base_url->pathname(), type);
      std::size_t slash_index = base_url_path.rfind('/');
      if (slash_index != std::string::npos) {
        std::string new_pathname = base_url_path.substr(0, slash_index + 1);
        new_pathname += *result.pathname;
        result.pathname = std::move(new_pathname);
      }
    }
    // Processing runs after the join, so the part taken from the base is canonicalised (or kept as
    // pattern text) together with the given part.
    auto v = process_pathname_for_init(*result.pathname, result.protocol, type);
    if (!v) return unexpected(std::move(v).error());
    result.pathname = std::move(*v);
  }
  if (init.search) {
    auto v = process_search_for_init(*init.search, type);
    if (!v) return unexpected(std::move(v).error());
    result.search = std::move(*v);
  }
  if (init.hash) {
    auto v = process_hash_for_init(*init.hash, type);
    if (!v) return unexpected(std::move(v).error());
    result.hash = std::move(*v);
  }
  // Any canonicaliser error above has already returned that error, so reaching here means every
  // given field processed cleanly.
  return result;
}

expected<UrlPattern, std::string> UrlPattern::create(std::string_view input,
                                                     std::optional<std::string_view> base_url,
                                                     const UrlPatternOptions& options) {
  auto init = parse_a_constructor_string(input);
  if (!init) return unexpected(std::move(init).error());
  if (!base_url && !init->protocol) return unexpected(std::string(kUrlPatternErrorRelativeWithoutBase));
  if (base_url) init->base_url = std::string(*base_url);
  return create_from_init(*init, options);
}

expected<UrlPattern, std::string> UrlPattern::create(const UrlPatternInit& input,
                                                     std::optional<std::string_view> base_url,
                                                     const UrlPatternOptions& options) {
  // An init carries its own base_url field, so a separate base URL alongside it is an error.
  if (base_url) return unexpected(std::string(kUrlPatternErrorBaseUrlWithInit));
  return create_from_init(input, options);
}

expected<UrlPattern, std::string> UrlPattern::create_from_init(const UrlPatternInit& init,
                                                               const UrlPatternOptions& options) {
  // The pattern type keeps the raw text and escapes only inherited base fields. Canonicalisation
  // happens per component, through the callbacks given to compile.
  auto processed = process_a_urlpatterninit(init, UrlPatternInitType::pattern);
  if (!processed) return unexpected(std::move(processed).error());
  UrlPatternInit& processed_init = *processed;
  for (auto* component : {&processed_init.protocol, &processed_init.username, &processed_init.password,
                          &processed_init.hostname, &processed_init.port, &processed_init.pathname,
                          &processed_init.search, &processed_init.hash}) {
    // Any component still absent becomes the "*" wildcard.
    if (!*component) *component = "*";
  }
  if (is_special_scheme(*processed_init.protocol)) {
    auto port = default_port(*processed_init.protocol);
    // For example, protocol "https" with port "443" gives port "", matching URLs whose port_text
    // is "" because the default port is left out. This needs exact text on both sides, so
    // "http{s}?" or a port of "4*" are left alone.
    if (port && *processed_init.port == std::to_string(*port)) processed_init.port = "";
  }

  // Protocol, username, password and port never use options.ignore_case. Only pathname, search and
  // hash get it below, and hostname uses hostname_options.
  auto protocol = UrlPatternComponent::compile(*processed_init.protocol, canonicalize_a_protocol,
                                               default_options());
  if (!protocol) return unexpected(std::move(protocol).error());
  auto username = UrlPatternComponent::compile(*processed_init.username, canonicalize_a_username,
                                               default_options());
  if (!username) return unexpected(std::move(username).error());
  auto password = UrlPatternComponent::compile(*processed_init.password, canonicalize_a_password,
                                               default_options());
  if (!password) return unexpected(std::move(password).error());
  auto hostname = hostname_pattern_is_an_ipv6_address(*processed_init.hostname)
                      ? UrlPatternComponent::compile(*processed_init.hostname,
                                                     canonicalize_an_ipv6_hostname, hostname_options())
                      : UrlPatternComponent::compile(*processed_init.hostname, canonicalize_a_hostname,
                                                     hostname_options());
  if (!hostname) return unexpected(std::move(hostname).error());
  auto port = UrlPatternComponent::compile(*processed_init.port, port_callback,
                                           default_options());
  if (!port) return unexpected(std::move(port).error());
  PatternOptions compile_options = default_options();
  compile_options.ignore_case = options.ignore_case;
  // Whether the compiled protocol pattern can match a special scheme decides the pathname's
  // canonicaliser and options. An error from that check is returned as is.
  auto special = protocol->matches_a_special_scheme();
  if (!special) return unexpected(std::move(special).error());
  // Starts as an empty error only so it can be declared before the branch; both branches overwrite
  // it.
  expected<UrlPatternComponent, std::string> pathname =
      unexpected(std::string());
  if (*special) {
    PatternOptions pathname_compile_options = pathname_options();
    pathname_compile_options.ignore_case = options.ignore_case;
    pathname = UrlPatternComponent::compile(*processed_init.pathname, canonicalize_a_pathname,
                                            pathname_compile_options);
  } else {
    pathname = UrlPatternComponent::compile(*processed_init.pathname, canonicalize_an_opaque_pathname,
                                            compile_options);
  }
  if (!pathname) return unexpected(std::move(pathname).error());
  auto search = UrlPatternComponent::compile(*processed_init.search, canonicalize_a_search, compile_options);
  if (!search) return unexpected(std::move(search).error());
  auto hash = UrlPatternComponent::compile(*processed_init.hash, canonicalize_a_hash, compile_options);
  if (!hash) return unexpected(std::move(hash).error());
  return UrlPattern(std::move(*protocol), std::move(*username), std::move(*password), std::move(*hostname),
                    std::move(*port), std::move(*pathname), std::move(*search), std::move(*hash));
}

bool UrlPattern::has_regexp_groups() const {
  // True when any of the eight components contains a regexp group.
  return protocol_component_.has_regexp_groups() || username_component_.has_regexp_groups() ||
         password_component_.has_regexp_groups() || hostname_component_.has_regexp_groups() ||
         port_component_.has_regexp_groups() || pathname_component_.has_regexp_groups() ||
         search_component_.has_regexp_groups() || hash_component_.has_regexp_groups();
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, for an init.
expected<std::optional<UrlPatternResult>, std::string> UrlPattern::exec(
    const UrlPatternInit& input, std::optional<std::string_view> base_url_string) const {
  // Unlike the other failures in exec, a base URL passed with an init is an error rather than "no
  // match".
  if (base_url_string) return unexpected(std::string(kUrlPatternErrorBaseUrlWithInit));
  UrlPatternResult result;
  result.inputs.emplace_back(input);
  // Empty-string defaults give every component a value, which match_components asserts.
  UrlPatternInitDefaults empty{"", "", "", "", "", "", "", ""};
  auto apply_result = process_a_urlpatterninit(input, UrlPatternInitType::url, empty);
  // An init that fails to canonicalise counts as "no match", not an error.
  if (!apply_result) return std::optional<UrlPatternResult>();
  return match_components(std::move(result), std::move(*apply_result));
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match, for a URL string.
expected<std::optional<UrlPatternResult>, std::string> UrlPattern::exec(
    std::string_view input, std::optional<std::string_view> base_url_string) const {
  UrlPatternResult result;
  // The inputs list records the string and the base exactly as given, before parsing.
  result.inputs.emplace_back(std::string(input));
  if (base_url_string) result.inputs.emplace_back(std::string(*base_url_string));
  std::optional<Url> base_url;
  if (base_url_string) {
    base_url = parse(*base_url_string);
    // A base URL or input that does not parse gives "no match".
    if (!base_url) return std::optional<UrlPatternResult>();
  }
  auto url = parse(input, base_url ? &*base_url : nullptr);
  if (!url) return std::optional<UrlPatternResult>();
  UrlPatternInit values;
  values.protocol = url->scheme;
  values.username = url->username;
  values.password = url->password;
  // An absent host, query or fragment becomes "", so every value is present for match_components.
  values.hostname = url->host.value_or("");
  values.port = url->port_text();
  values.pathname = url->pathname();
  values.search = url->query.value_or("");
  values.hash = url->fragment.value_or("");
  return match_components(std::move(result), std::move(values));
}

expected<std::optional<UrlPatternResult>, std::string> UrlPattern::match_components(
    UrlPatternResult result, UrlPatternInit values) const {
  // Each Step binds a compiled component to its value and its result slot by reference, so the
  // loop fills result in place.
  struct Step {
    const UrlPatternComponent& component;
    std::optional<std::string>& value;
    UrlPatternComponentResult& out;
  };
  const Step steps[] = {
      {protocol_component_, values.protocol, result.protocol},
      {username_component_, values.username, result.username},
      {password_component_, values.password, result.password},
      {hostname_component_, values.hostname, result.hostname},
      {port_component_, values.port, result.port},
      {pathname_component_, values.pathname, result.pathname},
      {search_component_, values.search, result.search},
      {hash_component_, values.hash, result.hash},
  };
  // Components are matched from protocol through hash. The first non-match returns nullopt, while
  // a matcher error, such as an exhausted regex step budget, is returned as an error.
  for (const Step& step : steps) {
    assert(step.value.has_value());
    auto groups = step.component.match(*step.value);
    if (!groups) return unexpected(std::move(groups).error());
    if (!*groups) return std::optional<UrlPatternResult>();
    // The value is moved into the result, so each value is read only once, here.
    step.out = create_a_component_match_result(std::move(*step.value), std::move(**groups));
  }
  return std::optional<UrlPatternResult>(std::move(result));
}

expected<bool, std::string> UrlPattern::test(std::string_view input,
                                             std::optional<std::string_view> base_url) const {
  // A match becomes true and no match becomes false; errors pass through unchanged.
  auto result = exec(input, base_url);
  if (!result) return unexpected(std::move(result).error());
  return result->has_value();
}

expected<bool, std::string> UrlPattern::test(const UrlPatternInit& input,
                                             std::optional<std::string_view> base_url) const {
  auto result = exec(input, base_url);
  if (!result) return unexpected(std::move(result).error());
  return result->has_value();
}

expected<UrlPattern, std::string> compile_access_pattern(std::string_view text) {
  auto init = parse_a_constructor_string(text);
  if (!init) return unexpected(std::move(init).error());
  if (!init->protocol) return unexpected(std::string(kUrlPatternErrorRelativeWithoutBase));
  if (!init->search || init->search->empty()) init->search = "*";
  if (!init->hash || init->hash->empty()) init->hash = "*";
  if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
  return UrlPattern::create(*init);
}

}  // namespace kabuk::url
