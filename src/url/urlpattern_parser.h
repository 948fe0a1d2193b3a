// URL Pattern: parsing a pattern string into a part list.
// https://urlpattern.spec.whatwg.org/#parsing-patterns
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace kabuk::url {

// https://urlpattern.spec.whatwg.org/#part-type
enum class PartType { fixed_text, regexp, segment_wildcard, full_wildcard };

// https://urlpattern.spec.whatwg.org/#part-modifier
enum class PartModifier { none, optional, zero_or_more, one_or_more };

// https://urlpattern.spec.whatwg.org/#part
struct Part {
  PartType type = PartType::fixed_text;
  std::string value;
  PartModifier modifier = PartModifier::none;
  std::string name;
  std::string prefix;
  std::string suffix;

  bool operator==(const Part&) const = default;
};

using PartList = std::vector<Part>;

// https://urlpattern.spec.whatwg.org/#options
// The delimiter and prefix are single code points or empty, held as UTF-8.
struct PatternOptions {
  std::string delimiter_code_point;
  std::string prefix_code_point;
  bool ignore_case = false;
  bool operator==(const PatternOptions&) const = default;
};

// https://urlpattern.spec.whatwg.org/#default-options
PatternOptions default_options();
// https://urlpattern.spec.whatwg.org/#hostname-options
PatternOptions hostname_options();
// https://urlpattern.spec.whatwg.org/#pathname-options
PatternOptions pathname_options();

// https://urlpattern.spec.whatwg.org/#encoding-callback: canonicalises fixed text; an
// error is the TypeError's message.
using EncodingCallback = std::function<expected<std::string, std::string>(std::string_view)>;

// https://urlpattern.spec.whatwg.org/#full-wildcard-regexp-value
inline constexpr std::string_view kFullWildcardRegexpValue = ".*";

inline constexpr std::string_view kParserErrorPrefix = "invalid pattern: ";

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
expected<PartList, std::string> parse_a_pattern_string(std::string_view input,
                                                       const PatternOptions& options,
                                                       const EncodingCallback& encoding_callback);

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_a_segment_wildcard_regexp(const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_a_regexp_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_a_pattern_string(std::string_view input);

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view convert_a_modifier_to_a_string(PartModifier modifier);

}  // namespace kabuk::url
