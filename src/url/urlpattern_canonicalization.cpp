/*
 * Puts each URL component of a pattern into the text the URL parser would produce, mostly by
 * running basic_parse from a single parser state over a dummy URL record and reading the field it
 * fills. Username and password skip the parser and percent-encode with the userinfo set. The IPv6
 * hostname is checked and lowercased by hand. Hostname, pathname, search and hash start from the
 * parsed https dummy, so the parser treats them as parts of a special URL; the port and the opaque
 * pathname start from an empty record. Every parse failure becomes one fixed TypeError message per
 * component.
 */
#include "url/urlpattern_canonicalization.h"

#include "url/percent_encode.h"
#include "url/url.h"

namespace kabuk::url {

namespace {

constexpr std::string_view kErrorInvalidProtocol = "invalid protocol in pattern";
constexpr std::string_view kErrorInvalidHostname = "invalid hostname in pattern";
constexpr std::string_view kErrorInvalidIpv6Hostname = "invalid IPv6 hostname in pattern";
constexpr std::string_view kErrorInvalidPort = "invalid port in pattern";
constexpr std::string_view kErrorInvalidPathname = "invalid pathname in pattern";
constexpr std::string_view kErrorInvalidSearch = "invalid search in pattern";
constexpr std::string_view kErrorInvalidHash = "invalid hash in pattern";

expected<std::string, std::string> failure(std::string_view message) {
  return unexpected(std::string(message));
}

// https://urlpattern.spec.whatwg.org/#create-a-dummy-url
Url create_a_dummy_url() {
  // A new record is parsed on each call, so callers may clear or change its fields without
  // affecting one another.
  Url dummy;
  bool parsed = basic_parse("https://dummy.invalid/", nullptr, dummy, std::nullopt);
  (void)parsed;
  return dummy;
}

bool is_ascii_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

expected<std::string, std::string> canonicalize_a_protocol(std::string_view value) {
  if (value.empty()) return std::string();
  std::string input(value);
  // The suffix makes a whole URL, so the scheme state both checks the protocol and lowercases it:
  // "HTTPS" gives "https", while "ht tp" fails to parse.
  input += "://dummy.invalid/";
  auto parse_result = parse(input);
  if (!parse_result) return failure(kErrorInvalidProtocol);
  return parse_result->scheme;
}

expected<std::string, std::string> canonicalize_a_username(std::string_view value) {
  if (value.empty()) return std::string();
  // https://url.spec.whatwg.org/#set-the-username on the dummy URL comes down to this.
  return utf8_percent_encode(value, EncodeSet::userinfo);
}

expected<std::string, std::string> canonicalize_a_password(std::string_view value) {
  if (value.empty()) return std::string();
  // https://url.spec.whatwg.org/#set-the-password on the dummy URL comes down to this.
  return utf8_percent_encode(value, EncodeSet::userinfo);
}

expected<std::string, std::string> canonicalize_a_hostname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url = create_a_dummy_url();
  // Starting in the hostname state over the https dummy applies the special-scheme host rules; a
  // record with no host gives "".
  if (!basic_parse(value, nullptr, dummy_url, State::hostname)) return failure(kErrorInvalidHostname);
  return dummy_url.host.value_or("");
}

expected<std::string, std::string> canonicalize_an_ipv6_hostname(std::string_view value) {
  std::string result;
  result.reserve(value.size());
  for (char c : value) {
    // Only hex digits, brackets and colons pass, so a dot or a percent sign fails the whole
    // hostname.
    if (!is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
      return failure(kErrorInvalidIpv6Hostname);
    }
    // Adding 32 lowercases ASCII letters only; "[::ABCD]" becomes "[::abcd]".
    result += (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
  }
  return result;
}

expected<std::string, std::string> canonicalize_a_port(std::string_view port_value,
                                                       std::optional<std::string_view> protocol_value) {
  if (port_value.empty()) return std::string();
  // A new URL record rather than the https dummy: its empty scheme has no default port,
  // so "443" stays "443" unless a protocol is given.
  Url dummy_url;
  // With a scheme set, the port state can compare the value against that scheme's default port;
  // non-digits make basic_parse fail.
  if (protocol_value) dummy_url.scheme = std::string(*protocol_value);
  if (!basic_parse(port_value, nullptr, dummy_url, State::port)) return failure(kErrorInvalidPort);
  return dummy_url.port_text();
}

expected<std::string, std::string> canonicalize_a_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  const bool leading_slash = value.front() == '/';
  // A relative value gets "/-" in front so the path-start state reads it as an absolute path:
  // "foo/bar" parses as "/-foo/bar", and the prefix is removed afterwards.
  std::string modified_value = leading_slash ? "" : "/-";
  modified_value += value;
  Url dummy_url = create_a_dummy_url();
  // The dummy's own path is cleared so it does not end up ahead of the parsed segments.
  dummy_url.path.clear();
  if (!basic_parse(modified_value, nullptr, dummy_url, State::path_start)) {
    return failure(kErrorInvalidPathname);
  }
  std::string result = dummy_url.pathname();
  // Take the "/-" prefix off again. Dot segments can climb past it ("x/.." gives "/"),
  // and then nothing of the path is left.
  if (!leading_slash) result = result.size() > 2 ? result.substr(2) : std::string();
  return result;
}

expected<std::string, std::string> canonicalize_an_opaque_pathname(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url;
  // The opaque path must exist first, because the opaque-path state appends to it.
  dummy_url.opaque_path.emplace();
  if (!basic_parse(value, nullptr, dummy_url, State::opaque_path)) return failure(kErrorInvalidPathname);
  return dummy_url.pathname();
}

expected<std::string, std::string> canonicalize_a_search(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url = create_a_dummy_url();
  // An empty query is in place for the query state to append to; the value is read without a
  // leading "?".
  dummy_url.query.emplace();
  if (!basic_parse(value, nullptr, dummy_url, State::query)) return failure(kErrorInvalidSearch);
  return dummy_url.query.value_or("");
}

expected<std::string, std::string> canonicalize_a_hash(std::string_view value) {
  if (value.empty()) return std::string();
  Url dummy_url = create_a_dummy_url();
  // As with the query, the fragment has to exist for the fragment state to append to it.
  dummy_url.fragment.emplace();
  if (!basic_parse(value, nullptr, dummy_url, State::fragment)) return failure(kErrorInvalidHash);
  return dummy_url.fragment.value_or("");
}

}  // namespace kabuk::url
