// URL Pattern: one compiled component (protocol, username, ..., hash).
// https://urlpattern.spec.whatwg.org/#component
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/expected.h"
#include "url/regex.h"
#include "url/urlpattern_parser.h"

namespace kabuk::url {

// Group name and value, in the order of the component's name list; a group that took no
// part in the match has no value.
using UrlPatternGroups = std::vector<std::pair<std::string, std::optional<std::string>>>;

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
struct RegularExpressionAndNameList {
  std::string regular_expression;
  std::vector<std::string> name_list;
  // NOTE: the capture index of each name. The standard reads name i from capture i + 1,
  // which goes wrong once a regexp group holds a named group of its own; counting the
  // groups each part opens keeps the names on their own captures.
  std::vector<std::size_t> capture_indexes;
};
RegularExpressionAndNameList generate_a_regular_expression_and_name_list(
    const PartList& part_list, const PatternOptions& options);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_a_pattern_string(const PartList& part_list, const PatternOptions& options);

class UrlPatternComponent {
 public:
  // https://urlpattern.spec.whatwg.org/#compile-a-component
  static expected<UrlPatternComponent, std::string> compile(std::string_view input,
                                                            const EncodingCallback& encoding_callback,
                                                            const PatternOptions& options);

  const std::string& pattern_string() const { return pattern_string_; }
  const std::string& regular_expression_string() const { return regular_expression_string_; }
  const std::vector<std::string>& group_name_list() const { return group_name_list_; }
  bool has_regexp_groups() const { return has_regexp_groups_; }

  // Matches one component value: nullopt is "no match"; the error is the regular
  // expression running out of steps. Uses a fast path where one applies.
  expected<std::optional<UrlPatternGroups>, std::string> match(std::string_view input) const;
  // The same through the regular expression, always.
  expected<std::optional<UrlPatternGroups>, std::string> match_full(std::string_view input) const;
  // The fast path alone: nullopt when it does not apply to this pattern or this input.
  std::optional<std::optional<UrlPatternGroups>> match_fast(std::string_view input) const;

  // https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
  expected<bool, std::string> matches_a_special_scheme() const;

 private:
  enum class FastPath { none, fixed_text, full_wildcard };

  static expected<UrlPatternComponent, std::string> compile_uncached(
      std::string_view input, const EncodingCallback& encoding_callback, const PatternOptions& options);

  UrlPatternComponent(Regex regular_expression) : regular_expression_(std::move(regular_expression)) {}

  std::string pattern_string_;
  std::string regular_expression_string_;
  Regex regular_expression_;
  std::vector<std::string> group_name_list_;
  std::vector<std::size_t> capture_indexes_;
  bool has_regexp_groups_ = false;
  bool ignore_case_ = false;
  FastPath fast_path_ = FastPath::none;
  std::string fixed_text_;
};

}  // namespace kabuk::url
