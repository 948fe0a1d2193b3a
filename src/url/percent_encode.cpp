/*
 * Percent-encodes and percent-decodes bytes for URL components. A table built at compile time
 * gives every byte value one bit per encode set. Each set starts as a copy of another set's
 * members and then adds characters of its own. utf8_percent_encode tests one table bit per byte
 * and appends unencoded runs whole, and the string-returning overload wraps the appending one.
 * percent_decode does not use the table; it turns well-formed "%XX" triples back into bytes.
 */
#include "url/percent_encode.h"

#include <array>
#include <cstdint>

namespace kabuk::url {
namespace {

// The set's value must be below 8 for its bit to fit in the eight-bit table entries.
constexpr std::uint8_t bit(EncodeSet set) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(set));
}

// For every byte, one bit per encode set it belongs to.
constexpr std::array<std::uint8_t, 256> make_encode_table() {
  std::array<std::uint8_t, 256> table{};
  auto add = [&table](std::string_view chars, EncodeSet set) {
    for (char c : chars) table[static_cast<unsigned char>(c)] |= bit(set);
  };
  // https://url.spec.whatwg.org/#c0-control-percent-encode-set
  for (unsigned c = 0; c < 256; ++c) {
    // This covers all bytes below 0x20 and from 0x7F up, which includes every non-ASCII UTF-8
    // byte.
    if (c <= 0x1f || c > 0x7e) table[c] |= bit(EncodeSet::c0_control);
  }
  // inherit copies the membership present when it is called, so each source set must be complete
  // before a set inherits it; reordering these calls changes the sets.
  auto inherit = [&table](EncodeSet from, EncodeSet to) {
    for (auto& entry : table) {
      if (entry & bit(from)) entry |= bit(to);
    }
  };
  // https://url.spec.whatwg.org/#fragment-percent-encode-set
  inherit(EncodeSet::c0_control, EncodeSet::fragment);
  add(" \"<>`", EncodeSet::fragment);
  // https://url.spec.whatwg.org/#query-percent-encode-set
  inherit(EncodeSet::c0_control, EncodeSet::query);
  add(" \"#<>", EncodeSet::query);
  // https://url.spec.whatwg.org/#special-query-percent-encode-set
  inherit(EncodeSet::query, EncodeSet::special_query);
  add("'", EncodeSet::special_query);
  // https://url.spec.whatwg.org/#path-percent-encode-set
  inherit(EncodeSet::query, EncodeSet::path);
  add("?^`{}", EncodeSet::path);
  // https://url.spec.whatwg.org/#userinfo-percent-encode-set
  inherit(EncodeSet::path, EncodeSet::userinfo);
  add("/:;=@[\\]|", EncodeSet::userinfo);
  // https://url.spec.whatwg.org/#component-percent-encode-set
  inherit(EncodeSet::userinfo, EncodeSet::component);
  add("$%&+,", EncodeSet::component);
  // https://url.spec.whatwg.org/#application-x-www-form-urlencoded-percent-encode-set
  inherit(EncodeSet::component, EncodeSet::form_urlencoded);
  add("!'()~", EncodeSet::form_urlencoded);
  return table;
}

constexpr std::array<std::uint8_t, 256> encode_table = make_encode_table();
constexpr char hex_upper[] = "0123456789ABCDEF";

// Returns -1 for a non-hex byte, which the decoder reads as "copy the '%' literally".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool in_encode_set(unsigned char c, EncodeSet set) { return (encode_table[c] & bit(set)) != 0; }

// https://url.spec.whatwg.org/#string-percent-encode-after-encoding
void utf8_percent_encode(std::string_view input, EncodeSet set, std::string& out,
                         bool space_as_plus) {
  const std::uint8_t mask = bit(set);
  // Copy the runs that need no encoding in one go: most URL text is plain.
  std::size_t run = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto byte = static_cast<unsigned char>(input[i]);
    const bool plus = space_as_plus && byte == ' ';
    // With the path set, "a b" skips 'a', appends "a" at the space, emits "%20" and sets run to 2.
    // The tail append then adds "b", giving "a%20b".
    if (!plus && !(encode_table[byte] & mask)) continue;
    out.append(input.data() + run, i - run);
    run = i + 1;
    if (plus) {
      out.push_back('+');
    } else {
      out.push_back('%');
      // The high nibble comes first, so 0xE9 becomes "%E9".
      out.push_back(hex_upper[byte >> 4]);
      out.push_back(hex_upper[byte & 0xf]);
    }
  }
  out.append(input.data() + run, input.size() - run);
}

std::string utf8_percent_encode(std::string_view input, EncodeSet set, bool space_as_plus) {
  std::string out;
  out.reserve(input.size());
  utf8_percent_encode(input, set, out, space_as_plus);
  return out;
}

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char c = input[i];
    // Two more bytes must exist. "%41" becomes "A", while "%4" or "%zz" are copied unchanged;
    // decoded bytes are not checked as UTF-8.
    if (c == '%' && i + 2 < input.size()) {
      const int high = hex_value(input[i + 1]);
      const int low = hex_value(input[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace kabuk::url
