// Hosts of the WHATWG URL Standard: domains, IPv4 and IPv6 addresses, opaque hosts.
// https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
// The host parser itself, parse_host, is declared in url/url.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kabuk::url {

using Ipv6Address = std::array<std::uint16_t, 8>;

struct Ipv4Number {
  std::uint64_t value = 0;  // saturates well above 2^32 for over-long inputs
  bool validation_error = false;
};

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c);
// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(unsigned char c);

// https://url.spec.whatwg.org/#concept-domain-to-ascii
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);
// https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address);

// https://url.spec.whatwg.org/#concept-ipv6-parser (input without the brackets)
std::optional<Ipv6Address> parse_ipv6(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv6-serializer (without the brackets)
std::string serialize_ipv6(const Ipv6Address& address);

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<std::string> parse_opaque_host(std::string_view input);

}  // namespace kabuk::url
