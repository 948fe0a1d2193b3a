/*
 * Parses and serializes URL hosts. parse_host sends bracketed input to the IPv6 parser, opaque
 * input to a forbidden-code-point check plus percent-encoding, and everything else through
 * percent-decoding, a UTF-8 check and domain_to_ascii. A domain whose last label looks numeric
 * must then parse as IPv4 and is re-serialized in dotted decimal. domain_to_ascii lowercases plain
 * ASCII itself and hands everything else to a cached ICU UTS #46 processor, then checks the result
 * against the shared forbidden-code-point table.
 */
#include "url/host.h"

#include <unicode/uidna.h>

#include <array>
#include <cassert>
#include <cstdint>
#include <limits>

#include "url/percent_encode.h"
#include "url/unicode.h"
#include "url/url.h"

namespace kabuk::url {
namespace {

// Adds 0x20 only to A–Z, so every other byte, including UTF-8 continuation bytes, passes through
// unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c; }

// Matches x and n in either case but requires both hyphens exactly; labels shorter than four bytes
// never match.
bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && ascii_lower(label[0]) == 'x' && ascii_lower(label[1]) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

// Whether strictly splitting `domain` on "." gives a label that starts with "xn--".
bool has_xn_label(std::string_view domain) {
  // Empty labels from leading, doubled or trailing dots are visited too and simply fail the prefix
  // test; a domain without dots is checked as a single label.
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = domain.find('.', start);
    const std::string_view label =
        domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (starts_with_xn(label)) return true;
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_hex_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Precondition: c is a hex digit. a–f and A–F both map to 10–15 through ascii_lower.
int hex_value(char c) {
  if (is_ascii_digit(c)) return c - '0';
  return ascii_lower(c) - 'a' + 10;
}

// The UTS #46 processor that domain to ASCII uses; null when ICU cannot make one.
// Nontransitional processing, with the Bidi and ContextJ rules; STD3 ASCII rules only in
// strict mode. ICU's instances are immutable and safe to share between threads.
const UIDNA* uts46(bool be_strict) {
  static constexpr std::uint32_t options =
      UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ;
  // On failure, any instance ICU did return is closed and null is given back, so each cached
  // pointer is either usable or null.
  static const auto open = [](std::uint32_t flags) -> UIDNA* {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(flags, &status);
    if (U_FAILURE(status)) {
      if (idna != nullptr) uidna_close(idna);
      return nullptr;
    }
    return idna;
  };
  // Made once and kept for the life of the process.
  static const UIDNA* const lenient = open(options);
  // The strict instance differs only by the STD3 rules. Function-local statics are initialized
  // once, even when first calls happen concurrently.
  static const UIDNA* const strict = open(options | UIDNA_USE_STD3_RULES);
  return be_strict ? strict : lenient;
}

// The errors that ICU reports for rules the URL Standard turns off: CheckHyphens is always
// false, and VerifyDnsLength is beStrict.
constexpr std::uint32_t hyphen_errors =
    UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN;
// In strict mode these errors count, so an empty or over-long label or name fails; lenient mode
// masks them out below.
constexpr std::uint32_t dns_length_errors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// https://www.unicode.org/reports/tr46/#ToASCII with CheckHyphens false, CheckBidi and
// CheckJoiners true, UseSTD3ASCIIRules and VerifyDnsLength set to `be_strict`,
// Transitional_Processing false. `domain` is well-formed UTF-8; nullopt on any error.
std::optional<std::string> unicode_to_ascii(std::string_view domain, bool be_strict) {
  const UIDNA* idna = uts46(be_strict);
  if (idna == nullptr) return std::nullopt;
  // The bound keeps both the input size and the initial output size within int32_t, the type of
  // ICU's length parameters.
  if (domain.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
    return std::nullopt;
  }
  const std::uint32_t ignored = be_strict ? hyphen_errors : hyphen_errors | dns_length_errors;
  // Punycode rarely makes a label more than a few bytes longer than its UTF-8 form.
  std::string output(domain.size() + 16, '\0');
  // The first call may report U_BUFFER_OVERFLOW_ERROR along with the needed length. The buffer is
  // then resized to exactly that length and the call repeated once; a second overflow falls
  // through to U_FAILURE and gives nullopt.
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const std::int32_t length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<std::int32_t>(domain.size()), output.data(),
        static_cast<std::int32_t>(output.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      output.assign(static_cast<std::size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status) || length < 0) return std::nullopt;
    // UTS #46 processing errors arrive in info.errors rather than in status, so any error bit
    // outside the ignored set fails the domain even when status reports success.
    if ((info.errors & ~ignored) != 0) return std::nullopt;
    output.resize(static_cast<std::size_t>(length));
    return output;
  }
  return std::nullopt;
}

}  // namespace

namespace {

// Bit flags share one table. Every forbidden host code point also carries the domain bit, since
// the forbidden domain set contains the host set.
constexpr unsigned char forbidden_host = 1;
constexpr unsigned char forbidden_domain = 2;

constexpr std::array<unsigned char, 256> make_forbidden_table() {
  std::array<unsigned char, 256> table{};
  // The explicit length 17 keeps the leading NUL, where a string_view built from the bare literal
  // would stop.
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) {
    table[c] |= forbidden_host | forbidden_domain;
  }
  // C0 controls, '%' and DEL are forbidden only in domains, so opaque hosts may still contain
  // them.
  for (unsigned c = 0; c <= 0x1f; ++c) table[c] |= forbidden_domain;
  table['%'] |= forbidden_domain;
  table[0x7f] |= forbidden_domain;
  return table;
}

// Built at compile time. Indexing by unsigned char keeps every lookup within the 256 entries.
constexpr std::array<unsigned char, 256> forbidden_table = make_forbidden_table();

}  // namespace

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c) {
  return (forbidden_table[c] & forbidden_host) != 0;
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(unsigned char c) {
  return (forbidden_table[c] & forbidden_domain) != 0;
}

// https://url.spec.whatwg.org/#concept-domain-to-ascii
std::optional<std::string> domain_to_ascii(std::string_view domain, bool be_strict) {
  std::optional<std::string> result;
  // The fast path applies only in lenient mode and skips xn-- labels, because their Punycode still
  // has to be decoded and validated by ICU. Example: "Example.COM" becomes "example.com" here
  // without calling ICU.
  if (!be_strict && encoding::is_ascii(domain) && !has_xn_label(domain)) {
    // UTS #46 ToASCII of such a domain is its ASCII lowercase.
    result.emplace(domain.size(), '\0');
    for (std::size_t i = 0; i < domain.size(); ++i) (*result)[i] = ascii_lower(domain[i]);
  } else {
    result = unicode_to_ascii(domain, be_strict);
  }
  // An empty result fails in both modes, including an empty input on the fast path.
  if (!result || result->empty()) return std::nullopt;
  if (!be_strict) {
    // Without STD3 rules UTS #46 keeps every ASCII code point but the upper-case letters,
    // and maps some others onto them, so a forbidden one can reach the result.
    for (char c : *result) {
      if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
    }
  }
  return result;
}

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input) {
  // The last item of strictly splitting on ".", dropping one trailing empty item.
  if (input.ends_with('.')) {
    // For "1.2.3." the trailing dot is dropped and the checker looks at "3"; for "." nothing is
    // left.
    input.remove_suffix(1);
    if (input.empty()) return false;  // the only item was empty
  }
  const std::size_t dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  // An all-digit last label answers true at once; otherwise the IPv4 number parser decides. So
  // "0x1f" counts, while "abc" and the empty label left from "a.." do not.
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_ascii_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

// https://url.spec.whatwg.org/#ipv4-number-parser
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  Ipv4Number result;
  unsigned radix = 10;
  // A "0x" or "0X" prefix selects hexadecimal, and a leading zero followed by more characters
  // selects octal; both set validation_error. A lone "0" stays decimal because both branches need
  // at least two characters.
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    result.validation_error = true;
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    result.validation_error = true;
    input.remove_prefix(1);
    radix = 8;
  }
  // A bare "0x" is accepted with the value left as Ipv4Number initializes it.
  if (input.empty()) return result;
  // Anything above 2^32 fails the IPv4 parser, so saturating there keeps the value exact
  // where it matters and safe from overflow everywhere else.
  constexpr std::uint64_t saturated = std::uint64_t{1} << 40;
  std::uint64_t value = 0;
  for (char c : input) {
    unsigned digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(c)) return std::nullopt;
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      if (!is_ascii_digit(c) || static_cast<unsigned>(c - '0') >= radix) return std::nullopt;
      digit = static_cast<unsigned>(c - '0');
    }
    value = value * radix + digit;
    // Because value never exceeds 2^40 before the multiply, the product stays below 2^44 even with
    // radix 16. Example: "0x10" gives 16, and "08" fails because 8 is not an octal digit.
    if (value > saturated) value = saturated;
  }
  result.value = value;
  return result;
}

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  // Five slots suffice: a fifth part is stored only so that a trailing empty one can be dropped,
  // and reaching a sixth fails.
  std::string_view parts[5];
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = input.find('.', start);
    // More than four parts fail, unless the fifth is a trailing empty one.
    if (count == 5) return std::nullopt;
    parts[count++] =
        input.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // Drops the single trailing empty part, as in "1.2.3.4.". An empty input keeps its one part and
  // then fails in parse_ipv4_number.
  if (parts[count - 1].empty() && count > 1) --count;
  if (count > 4) return std::nullopt;
  std::uint64_t numbers[4];
  for (std::size_t i = 0; i < count; ++i) {
    const auto number = parse_ipv4_number(parts[i]);
    if (!number) return std::nullopt;
    numbers[i] = number->value;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last number fills all remaining bytes: it must be below 2^32 when alone, 2^24 after one
  // part, 2^16 after two and 256 after three. Example: "0x7f.1" gives 127 and 1; since 1 < 2^24,
  // the address is (127 << 24) + 1, serialized as 127.0.0.1.
  if (numbers[count - 1] >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = numbers[count - 1];
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  output.reserve(15);
  // Writes the bytes most significant first, in decimal without leading zeros.
  for (int i = 3; i >= 0; --i) {
    output += std::to_string((address >> (8 * i)) & 0xff);
    if (i != 0) output.push_back('.');
  }
  return output;
}

// https://url.spec.whatwg.org/#concept-ipv6-parser
std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  // address starts zeroed so pieces skipped by compression end up as 0; compress stays -1 until a
  // "::" is seen.
  Ipv6Address address{};
  int piece_index = 0;
  int compress = -1;
  std::size_t pointer = 0;
  // c() yields -1 past the end so it never equals a real byte.
  const auto c = [&]() -> int {
    return pointer < input.size() ? static_cast<unsigned char>(input[pointer]) : -1;
  };
  // A leading ':' must begin "::". compress then points at piece 1, and parsing continues after
  // both colons.
  if (c() == ':') {
    if (pointer + 1 >= input.size() || input[pointer + 1] != ':') return std::nullopt;
    pointer += 2;
    ++piece_index;
    compress = piece_index;
  }
  while (c() != -1) {
    // Input left over after eight pieces fails.
    if (piece_index == 8) return std::nullopt;
    if (c() == ':') {
      if (compress != -1) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // At most four hex digits are read per piece; a fifth would leave a hex digit that is neither
    // '.' nor ':', which fails below.
    while (length < 4 && c() != -1 && is_ascii_hex_digit(static_cast<char>(c()))) {
      value = value * 0x10 + static_cast<unsigned>(hex_value(static_cast<char>(c())));
      ++pointer;
      ++length;
    }
    if (c() == '.') {
      if (length == 0) return std::nullopt;
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c() != -1) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (c() == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        // Each decimal part must start with a digit, may not have a leading zero such as "01", and
        // must stay at or below 255.
        if (c() == -1 || !is_ascii_digit(static_cast<char>(c()))) return std::nullopt;
        while (c() != -1 && is_ascii_digit(static_cast<char>(c()))) {
          const int number = c() - '0';
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + ipv4_piece);
        ++numbers_seen;
        // Two decimal parts make one 16-bit piece, so four parts fill two pieces.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A ':' must be followed by more input, so a trailing single colon fails; any other byte after
    // the digits also fails.
    if (c() == ':') {
      ++pointer;
      if (c() == -1) return std::nullopt;
    } else if (c() != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  // The pieces read after "::" are moved to the end by swapping from the back. Example: for "1::2"
  // compress is 2 and one piece follows, so the 2 at index 2 swaps into index 7, giving
  // 1:0:0:0:0:0:0:2. Without "::", exactly eight pieces are required.
  if (compress != -1) {
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

// https://url.spec.whatwg.org/#concept-ipv6-serializer
std::string serialize_ipv6(const Ipv6Address& address) {
  // The first longest run of two or more zero pieces is compressed.
  int compress = -1;
  // best starts at 1, so a single zero piece is never compressed, and the strict > keeps the first
  // of equally long runs.
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string output;
  output.reserve(39);
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // The zero pieces of the compressed run are skipped, and the first nonzero piece ends the
    // skipping.
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (compress == i) {
      // At index 0 the run writes "::"; elsewhere the previous piece's trailing ':' supplies the
      // first colon. Example: 1:0:0:2:0:0:0:3 becomes "1:0:0:2::3".
      output += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[i];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xf;
      // Leading zero nibbles are dropped, but the last nibble is always written, so a zero piece
      // prints "0".
      if (digit != 0 || started || shift == 0) {
        output.push_back(hex[digit]);
        started = true;
      }
    }
    if (i != 7) output.push_back(':');
  }
  return output;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    // Only forbidden host code points are refused here; every other byte, non-ASCII included, goes
    // to utf8_percent_encode with the C0 control set.
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return utf8_percent_encode(input, EncodeSet::c0_control);
}

// https://url.spec.whatwg.org/#concept-host-parser
std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (input.starts_with('[')) {
    // A bracketed host must close with ']'. The brackets are stripped before IPv6 parsing and put
    // back around the compressed serialization.
    if (!input.ends_with(']') || input.size() < 2) return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  if (is_opaque) return parse_opaque_host(input);
  // Precondition: callers never pass an empty non-opaque host.
  assert(!input.empty());
  // NOTE: UTF-8 decode without BOM turns ill-formed bytes into U+FFFD, which domain to
  // ASCII always refuses, so ill-formed input fails here directly.
  std::string domain;
  // Percent-decoding makes a copy only when a '%' occurs; otherwise the input is used in place.
  const bool has_percent = input.find('%') != std::string_view::npos;
  if (has_percent) domain = percent_decode(input);
  const std::string_view decoded = has_percent ? std::string_view(domain) : input;
  if (!encoding::is_valid_utf8(decoded)) return std::nullopt;
  // Host parsing always uses the lenient mode of domain to ASCII.
  auto ascii_domain = domain_to_ascii(decoded, false);
  if (!ascii_domain) return std::nullopt;
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii_domain;
}

}  // namespace kabuk::url
