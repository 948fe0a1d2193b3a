/*
 * Parses, prints and orders semantic versions. parse reads three dot-separated numbers with
 * parse_core_number, then an optional '-' pre-release part and '+' build part, each checked by
 * parse_identifiers; errors come back as message text. compare ranks the three numbers, then the
 * pre-release lists, then the build lists, using compare_lists with a comparer for each kind of
 * identifier. to_string joins the lists back with dots.
 */
#include "semver/semver.h"

#include <algorithm>

namespace kabuk::semver {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_ident_char(char c) {
  // Only ASCII letters, digits and hyphen count, so '+' and '.' can never sit inside an
  // identifier.
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view s) {
  // Empty text is not all digits, so an empty identifier is never treated as numeric.
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// Indexed by core part 0 to 2 to name the part in error messages.
constexpr const char* kPartNames[] = {"major", "minor", "patch"};

// Reads one numeric core part at `pos`; on success `pos` is after its last digit.
expected<std::uint64_t, std::string> parse_core_number(std::string_view text, std::size_t& pos,
                                                       int index) {
  const std::string part = kPartNames[index];
  if (pos >= text.size()) {
    return unexpected("unexpected end of input while parsing " + part + " version number");
  }
  if (!is_digit(text[pos])) {
    return unexpected("unexpected character '" + std::string(1, text[pos]) +
                      "' while parsing " + part + " version number");
  }
  std::size_t start = pos;
  std::uint64_t value = 0;
  while (pos < text.size() && is_digit(text[pos])) {
    std::uint64_t digit = static_cast<std::uint64_t>(text[pos] - '0');
    // Tests before multiplying so the result never wraps. Example: with value 1844674407370955161,
    // digit 6 gives a limit of 1844674407370955160 and fails, while digit 5 gives a limit of
    // 1844674407370955161 and yields exactly UINT64_MAX.
    if (value > (UINT64_MAX - digit) / 10) {
      return unexpected("value of " + part + " version number exceeds u64::MAX");
    }
    value = value * 10 + digit;
    ++pos;
  }
  // Leading zeros are judged after every digit has been read, so "0" passes while "01" and "00"
  // fail.
  if (pos - start > 1 && text[start] == '0') {
    return unexpected("invalid leading zero in " + part + " version number");
  }
  return value;
}

// Splits a dot-separated identifier list and checks every identifier.
expected<std::vector<std::string>, std::string> parse_identifiers(std::string_view text,
                                                                  bool pre_release) {
  const std::string what = pre_release ? "pre-release identifier" : "build metadata";
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    // Every dot splits, so a leading, doubled or trailing dot, or an empty text, produces an empty
    // identifier and fails.
    std::size_t dot = text.find('.', start);
    std::string_view ident =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (ident.empty()) {
      return unexpected("empty identifier segment in " + what);
    }
    for (char c : ident) {
      if (!is_ident_char(c)) {
        return unexpected("unexpected character '" + std::string(1, c) + "' in " + what);
      }
    }
    // Numeric pre-release identifiers may not start with zero: "01" fails and "0" passes. Build
    // metadata accepts "01", and alphanumerics such as "0a" pass in both.
    if (pre_release && ident.size() > 1 && ident[0] == '0' && all_digits(ident)) {
      return unexpected("invalid leading zero in pre-release identifier");
    }
    out.emplace_back(ident);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return out;
}

// Compares two all-digit texts by numeric value (any length, leading zeros ignored).
std::strong_ordering compare_numeric(std::string_view a, std::string_view b) {
  // Leading zeros are skipped but one digit is kept, so "000" becomes "0". After stripping, the
  // longer text is the larger number, and equal lengths compare digit by digit, which also works
  // past the u64 range.
  auto strip = [](std::string_view s) {
    std::size_t i = 0;
    while (i + 1 < s.size() && s[i] == '0') ++i;
    return s.substr(i);
  };
  std::string_view x = strip(a), y = strip(b);
  if (x.size() != y.size()) return x.size() <=> y.size();
  int c = x.compare(y);
  return c < 0 ? std::strong_ordering::less
               : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering compare_ascii(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less
               : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

std::strong_ordering compare_pre_ident(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) return compare_numeric(a, b);
  // A numeric identifier ranks below an alphanumeric one.
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_ascii(a, b);
}

std::strong_ordering compare_build_ident(const std::string& a, const std::string& b) {
  bool na = all_digits(a), nb = all_digits(b);
  if (na && nb) {
    auto c = compare_numeric(a, b);
    if (c != 0) return c;
    // Equal values spelled differently, such as "01" and "1", are ordered by length. This way only
    // identical lists compare equal, matching operator==.
    return a.size() <=> b.size();
  }
  if (na != nb) return na ? std::strong_ordering::less : std::strong_ordering::greater;
  return compare_ascii(a, b);
}

template <typename Cmp>
std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b, Cmp cmp) {
  // When one list is a prefix of the other, the longer list is greater: "alpha" < "alpha.1", and
  // an empty list is smallest.
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto c = cmp(a[i], b[i]);
    if (c != 0) return c;
  }
  return a.size() <=> b.size();
}

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '.';
    out += parts[i];
  }
  return out;
}

}  // namespace

std::string Version::to_string() const {
  // Example: 1.2.3 with pre {rc, 1} and build {b5} prints "1.2.3-rc.1+b5".
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) out += "-" + join(pre);
  if (!build.empty()) out += "+" + join(build);
  return out;
}

expected<Version, std::string> parse(std::string_view text) {
  if (text.empty()) {
    return unexpected(std::string("empty string, expected a semver version"));
  }
  Version v;
  std::size_t pos = 0;
  // The pointers let one loop fill major, minor and patch in order.
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = parse_core_number(text, pos, i);
    if (!n) return unexpected(n.error());
    *parts[i] = *n;
    // Only major and minor must be followed by '.'; whatever comes after patch is examined below.
    if (i < 2) {
      if (pos >= text.size()) {
        return unexpected("unexpected end of input while parsing " +
                          std::string(kPartNames[i + 1]) + " version number");
      }
      if (text[pos] != '.') {
        return unexpected("unexpected character '" + std::string(1, text[pos]) + "' after " +
                          std::string(kPartNames[i]) + " version number, expected '.'");
      }
      ++pos;
    }
  }
  std::string_view rest = text.substr(pos);
  if (rest.empty()) return v;
  std::string_view pre_text, build_text;
  bool has_pre = false, has_build = false;
  if (rest[0] == '-') {
    has_pre = true;
    // The first '+' ends the pre-release text, and any later '+' lands in the build text, where it
    // fails as an identifier character. Example: "1.0.0-rc.1+b.5" gives pre "rc.1" and build
    // "b.5".
    std::size_t plus = rest.find('+');
    pre_text = rest.substr(1, plus == std::string_view::npos ? std::string_view::npos : plus - 1);
    if (plus != std::string_view::npos) {
      has_build = true;
      build_text = rest.substr(plus + 1);
    }
  } else if (rest[0] == '+') {
    has_build = true;
    build_text = rest.substr(1);
  } else {
    return unexpected("unexpected character '" + std::string(1, rest[0]) +
                      "' after patch version number");
  }
  // A '-' or '+' with nothing after it yields empty text, which parse_identifiers rejects.
  if (has_pre) {
    auto ids = parse_identifiers(pre_text, true);
    if (!ids) return unexpected(ids.error());
    v.pre = std::move(*ids);
  }
  if (has_build) {
    auto ids = parse_identifiers(build_text, false);
    if (!ids) return unexpected(ids.error());
    v.build = std::move(*ids);
  }
  return v;
}

std::strong_ordering compare(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A version without a pre-release ranks above the same version with one.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  // At this point the two pre-release lists are either both empty or both non-empty; two empty
  // lists compare equal.
  if (auto c = compare_lists(a.pre, b.pre, compare_pre_ident); c != 0) return c;
  // Build metadata decides only between versions that are otherwise equal.
  return compare_lists(a.build, b.build, compare_build_ident);
}

}  // namespace kabuk::semver
