// WHATWG URL Standard: the URL record, the basic URL parser and serialisation.
// https://url.spec.whatwg.org/
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kabuk::url {

// https://url.spec.whatwg.org/#concept-basic-url-parser (the states, for state overrides)
enum class State {
  scheme_start, scheme, no_scheme, special_relative_or_authority, path_or_authority,
  relative, relative_slash, special_authority_slashes, special_authority_ignore_slashes,
  authority, host, hostname, port, file, file_slash, file_host, path_start, path,
  opaque_path, query, fragment,
};

// https://url.spec.whatwg.org/#concept-url
struct Url {
  std::string scheme;
  std::string username;
  std::string password;
  std::optional<std::string> host;  // the serialised host, absent for null
  std::optional<std::uint16_t> port;
  // A URL has either a list of path segments or an opaque path.
  std::vector<std::string> path;
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool has_opaque_path() const { return opaque_path.has_value(); }
  bool includes_credentials() const { return !username.empty() || !password.empty(); }

  // https://url.spec.whatwg.org/#concept-url-serializer
  std::string href(bool exclude_fragment = false) const;
  // https://url.spec.whatwg.org/#concept-url-origin, serialised ("null" for opaque)
  std::string origin() const;

  // The URL API getters (https://url.spec.whatwg.org/#api).
  std::string protocol() const;   // scheme + ":"
  std::string host_text() const;  // host[:port]
  std::string hostname() const;
  std::string port_text() const;
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query
  std::string hash() const;    // "" or "#" + fragment

  bool operator==(const Url&) const = default;
};

// The default port of a special scheme, if it has one.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// https://url.spec.whatwg.org/#concept-url-parser: nullopt on failure. Validation errors
// are not failures.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// https://url.spec.whatwg.org/#concept-basic-url-parser with a URL and a state override
// (used by the URL API setters and by URL Pattern's canonicalisation). Returns false on
// failure; with a state override it may also return true having changed nothing, as the
// standard's "return" steps do.
bool basic_parse(std::string_view input, const Url* base, Url& url,
                 std::optional<State> state_override);

// https://url.spec.whatwg.org/#concept-host-parser: the serialised host or nullopt.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace kabuk::url
