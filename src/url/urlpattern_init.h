// URL Pattern: the dictionary of component strings a pattern is made from or a URL is
// given as.
// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
#pragma once

#include <optional>
#include <string>

namespace kabuk::url {

struct UrlPatternInit {
  std::optional<std::string> protocol;
  std::optional<std::string> username;
  std::optional<std::string> password;
  std::optional<std::string> hostname;
  std::optional<std::string> port;
  std::optional<std::string> pathname;
  std::optional<std::string> search;
  std::optional<std::string> hash;
  std::optional<std::string> base_url;

  bool operator==(const UrlPatternInit&) const = default;
};

}  // namespace kabuk::url
