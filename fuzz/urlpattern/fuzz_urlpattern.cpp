// Compiles a pattern from the first half of the input and matches the second half as a
// URL. Nothing may crash; a match may end only in a result or in the step-budget error;
// each component's fast path must agree with its regular expression; and the first half
// is also run through the regular-expression engine on its own.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/regex.h"
#include "url/url.h"
#include "url/urlpattern.h"

namespace {

using namespace kabuk::url;

void check(bool condition) {
  if (!condition) std::abort();
}

void compare_paths(const UrlPatternComponent& component, std::string_view value) {
  auto fast = component.match_fast(value);
  if (!fast) return;
  auto full = component.match_full(value);
  if (!full) {
    check(full.error() == kRegexStepBudgetExceeded);
    return;
  }
  check(*fast == *full);
}

void run_pattern(const UrlPattern& pattern, std::string_view url_text) {
  auto result = pattern.exec(url_text);
  if (!result) {
    check(result.error() == kRegexStepBudgetExceeded);
  }
  auto url = parse(url_text);
  if (!url) return;
  compare_paths(pattern.protocol_component(), url->scheme);
  compare_paths(pattern.username_component(), url->username);
  compare_paths(pattern.password_component(), url->password);
  compare_paths(pattern.hostname_component(), url->hostname());
  compare_paths(pattern.port_component(), url->port_text());
  compare_paths(pattern.pathname_component(), url->pathname());
  compare_paths(pattern.search_component(), url->query.value_or(""));
  compare_paths(pattern.hash_component(), url->fragment.value_or(""));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string_view pattern_text = input.substr(0, size / 2);
  const std::string_view url_text = input.substr(size / 2);

  if (auto pattern = UrlPattern::create(pattern_text)) {
    run_pattern(*pattern, url_text);
  } else if (auto relative = UrlPattern::create(pattern_text, std::string_view("https://example.test/base/"))) {
    run_pattern(*relative, url_text);
  }
  if (auto access = compile_access_pattern(pattern_text)) run_pattern(*access, url_text);

  UrlPatternInit init;
  init.pathname = std::string(pattern_text);
  if (auto by_path = UrlPattern::create(init, std::nullopt, UrlPatternOptions{true})) {
    UrlPatternInit url_init;
    url_init.pathname = std::string(url_text);
    auto result = by_path->exec(url_init);
    if (!result) check(result.error() == kRegexStepBudgetExceeded);
    compare_paths(by_path->pathname_component(), url_text);
  }

  for (bool ignore_case : {false, true}) {
    if (auto re = Regex::compile(pattern_text, RegexOptions{ignore_case})) {
      auto result = re->exec(url_text);
      if (!result) {
        check(result.error() == kRegexStepBudgetExceeded);
      } else if (*result) {
        check((*result)->size() == re->capture_count() + 1);
        check((*result)->front().has_value());
      }
    }
  }
  return 0;
}
