/*
 * Serialises a Url record and derives the URL API getter strings from its fields, plus the lookup
 * tables for special schemes and their default ports. href reuses pathname() for the path part,
 * and origin parses the pathname of a blob URL again to find the inner origin. None of the getters
 * change the record.
 */
#include "url/url.h"

#include <string>

namespace kabuk::url {

// https://url.spec.whatwg.org/#special-scheme
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  // "file" is a special scheme but has no default port, so it falls through to nullopt here.
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// https://url.spec.whatwg.org/#is-special
bool is_special_scheme(std::string_view scheme) {
  // Switching on the length first means each call compares against at most two literals.
  switch (scheme.size()) {
    case 2: return scheme == "ws";
    case 3: return scheme == "wss" || scheme == "ftp";
    case 4: return scheme == "http" || scheme == "file";
    case 5: return scheme == "https";
    default: return false;
  }
}

bool Url::is_special() const { return is_special_scheme(scheme); }

// https://url.spec.whatwg.org/#concept-url-serializer
std::string Url::href(bool exclude_fragment) const {
  std::size_t size = scheme.size() + 1;
  // This is only an estimate for reserve: 2 for "//", the credentials, 2 for ':' and '@', the
  // host, and 6 for ':' plus the at most five digits of a uint16 port.
  if (host) size += 2 + username.size() + password.size() + 2 + host->size() + 6;
  if (opaque_path) {
    size += opaque_path->size();
  } else {
    for (const auto& segment : path) size += segment.size() + 1;
    // The extra 2 makes room for a possible "/." prefix.
    size += 2;
  }
  if (query) size += query->size() + 1;
  if (fragment && !exclude_fragment) size += fragment->size() + 1;

  std::string output;
  output.reserve(size);
  output += scheme;
  output.push_back(':');
  if (host) {
    output += "//";
    // Credentials are written only when there is a host. A password with an empty username still
    // gives ":p@" before the host.
    if (includes_credentials()) {
      output += username;
      if (!password.empty()) {
        output.push_back(':');
        output += password;
      }
      output.push_back('@');
    }
    output += *host;
    if (port) {
      output.push_back(':');
      output += std::to_string(*port);
    }
  }
  // A path that starts with an empty segment would read back as an authority.
  if (!host && !opaque_path && path.size() > 1 && path[0].empty()) output += "/.";
  output += pathname();
  if (query) {
    output.push_back('?');
    output += *query;
  }
  if (!exclude_fragment && fragment) {
    output.push_back('#');
    output += *fragment;
  }
  return output;
}

// https://url.spec.whatwg.org/#concept-url-origin
std::string Url::origin() const {
  if (scheme == "blob") {
    // The origin of the URL in the path, when that is an http(s) URL ("file" URLs have an
    // opaque origin either way).
    const auto path_url = parse(pathname());
    if (path_url && (path_url->scheme == "http" || path_url->scheme == "https")) {
      return path_url->origin();
    }
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    // https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
    std::string output = scheme + "://" + host.value_or("");
    if (port) output += ":" + std::to_string(*port);
    return output;
  }
  // Every other scheme, "file" among them, has an opaque origin.
  return "null";
}

// https://url.spec.whatwg.org/#dom-url-protocol
std::string Url::protocol() const { return scheme + ":"; }

// https://url.spec.whatwg.org/#dom-url-host
std::string Url::host_text() const {
  if (!host) return "";
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

// https://url.spec.whatwg.org/#dom-url-hostname
std::string Url::hostname() const { return host.value_or(""); }

// https://url.spec.whatwg.org/#dom-url-port
std::string Url::port_text() const { return port ? std::to_string(*port) : std::string(); }

// https://url.spec.whatwg.org/#url-path-serializer
std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::size_t size = 0;
  for (const auto& segment : path) size += segment.size() + 1;
  std::string output;
  output.reserve(size);
  for (const auto& segment : path) {
    output.push_back('/');
    output += segment;
  }
  return output;
}

// https://url.spec.whatwg.org/#dom-url-search
std::string Url::search() const {
  // An absent query and an empty one both give "", so this getter cannot tell "?" apart from no
  // query; hash behaves the same way.
  if (!query || query->empty()) return "";
  return "?" + *query;
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string Url::hash() const {
  if (!fragment || fragment->empty()) return "";
  return "#" + *fragment;
}

}  // namespace kabuk::url
