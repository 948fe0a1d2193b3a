// Parses the input as a URL, alone and against a fixed base, and checks that the
// serialisation parses back to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view input, const std::string& href,
                       const std::string& again) {
  std::fprintf(stderr, "%s\n  input: %.*s\n  href:  %s\n  again: %s\n", what,
               static_cast<int>(input.size()), input.data(), href.c_str(), again.c_str());
  std::abort();
}

void check(std::string_view input, const kabuk::url::Url* base) {
  const auto url = kabuk::url::parse(input, base);
  if (!url) return;
  const std::string href = url->href();
  const auto again = kabuk::url::parse(href);
  if (!again) fail("href does not parse", input, href, "");
  if (again->href() != href) fail("href does not round-trip", input, href, again->href());
  // The getters read every part; under the sanitizers that is a check of its own.
  const std::string parts = url->protocol() + url->host_text() + url->hostname() +
                            url->port_text() + url->pathname() + url->search() + url->hash() +
                            url->origin();
  if (parts.empty()) std::abort();  // protocol() is never empty
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto base = kabuk::url::parse("https://user:pass@example.test:8080/dir/page?q#f");
  static const auto file_base = kabuk::url::parse("file:///C:/dir/file");
  if (!base || !file_base) std::abort();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  check(input, nullptr);
  check(input, &*base);
  check(input, &*file_base);
  return 0;
}
