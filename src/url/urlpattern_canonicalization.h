// URL Pattern: the canonicalisation callbacks, which put component text into the form
// the URL parser gives it.
// https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace kabuk::url {

// Each returns the canonical text or the TypeError's message.

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
expected<std::string, std::string> canonicalize_a_protocol(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
expected<std::string, std::string> canonicalize_a_username(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
expected<std::string, std::string> canonicalize_a_password(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
expected<std::string, std::string> canonicalize_a_hostname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
expected<std::string, std::string> canonicalize_an_ipv6_hostname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
expected<std::string, std::string> canonicalize_a_port(
    std::string_view port_value, std::optional<std::string_view> protocol_value = std::nullopt);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
expected<std::string, std::string> canonicalize_a_pathname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
expected<std::string, std::string> canonicalize_an_opaque_pathname(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
expected<std::string, std::string> canonicalize_a_search(std::string_view value);
// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
expected<std::string, std::string> canonicalize_a_hash(std::string_view value);

}  // namespace kabuk::url
