// parse -> to_string -> parse round trip, and the ordering's consistency over up to three
// versions given as newline-separated lines.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "semver/semver.h"

using kabuk::semver::compare;
using kabuk::semver::parse;
using kabuk::semver::Version;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::strong_ordering reverse(std::strong_ordering o) {
  if (o < 0) return std::strong_ordering::greater;
  if (o > 0) return std::strong_ordering::less;
  return std::strong_ordering::equal;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<Version> versions;
  std::size_t start = 0;
  while (start <= input.size() && versions.size() < 3) {
    std::size_t nl = input.find('\n', start);
    std::string_view line = input.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    auto v = parse(line);
    if (v) {
      // Strict syntax: the canonical text is the input itself.
      const std::string text = v->to_string();
      check(text == line);
      auto again = parse(text);
      check(again.has_value());
      check(*again == *v);
      check(compare(*v, *again) == 0);
      versions.push_back(*v);
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      check(compare(a, b) == reverse(compare(b, a)));
      check((compare(a, b) == 0) == (a == b));
      for (const auto& c : versions) {
        if (compare(a, b) <= 0 && compare(b, c) <= 0) check(compare(a, c) <= 0);
      }
    }
  }
  return 0;
}
