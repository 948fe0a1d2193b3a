/*
 * Compiles one URL component pattern into a regular expression and a normalised pattern string,
 * and matches component text against the result. compile_uncached parses the pattern into parts
 * using the encoding callback. It then builds the "^…$" regexp source, the list of group names and
 * their capture numbers, compiles the source with Regex, and regenerates the pattern string from
 * the parts. A mutex-guarded process-wide list keeps the compiled "*" for each set of options.
 * match first tries a plain comparison when the pattern is one fixed text or one bare full
 * wildcard. Otherwise it runs the regexp and maps each name to its capture through the recorded
 * index.
 */
#include "url/urlpattern_component.h"

#include <cassert>
#include <mutex>

#include "url/regex_unicode.h"
#include "url/urlpattern_tokenizer.h"

namespace kabuk::url {

namespace {

// compile_uncached puts this in front of the regex engine's own error text.
constexpr std::string_view kErrorInvalidRegexp = "invalid pattern: ";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// A byte of 0x80 or above belongs to a multi-byte UTF-8 sequence, which the ASCII case fold in
// match_fast cannot compare correctly.
bool is_ascii(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Whether "." would refuse some code point of `s`: a line terminator, including U+2028
// and U+2029 (E2 80 A8 / E2 80 A9).
bool has_line_terminator(std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' || s[i] == '\r') return true;
    // The i + 2 bound ensures that both continuation bytes exist before they are read.
    if (static_cast<unsigned char>(s[i]) == 0xE2 && i + 2 < s.size() &&
        static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      return true;
    }
  }
  return false;
}

// Callers pass only non-empty strings, so offset 0 always has a code point to decode.
char32_t first_code_point(std::string_view s) {
  std::size_t length;
  return decode_utf8_at(s, 0, length);
}

char32_t last_code_point(std::string_view s) {
  // s must be non-empty, since size() - 1 would wrap around; the loop steps back over 10xxxxxx
  // continuation bytes to the lead byte.
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t length;
  return decode_utf8_at(s, start, length);
}

}  // namespace

// Each non-fixed part adds exactly one capturing group, and its name and group number are recorded
// in parallel lists; fixed text adds only escaped, non-capturing text.
RegularExpressionAndNameList generate_a_regular_expression_and_name_list(
    const PartList& part_list, const PatternOptions& options) {
  RegularExpressionAndNameList out;
  std::string& result = out.regular_expression;
  result = "^";
  // Group 0 is the whole match, so the first part's group is number 1.
  std::size_t next_capture = 1;
  const std::string segment_wildcard = generate_a_segment_wildcard_regexp(options);
  for (const Part& part : part_list) {
    const std::string_view modifier = convert_a_modifier_to_a_string(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_a_regexp_string(part.value);
      } else {
        // The non-capturing group lets the modifier apply to the whole text: "{abc}?" becomes
        // "(?:abc)?".
        result += "(?:" + escape_a_regexp_string(part.value) + ")";
        result += modifier;
      }
      continue;
    }
    assert(!part.name.empty());
    out.name_list.push_back(part.name);
    out.capture_indexes.push_back(next_capture);
    std::string regexp_value = part.value;
    if (part.type == PartType::segment_wildcard) {
      regexp_value = segment_wildcard;
    } else if (part.type == PartType::full_wildcard) {
      regexp_value = kFullWildcardRegexpValue;
    }
    // A regexp part's own groups are counted, so later parts still point at the right capture: if
    // the first part's value is "(a|b)c", it is group 1, its inner group is 2, and the next part
    // is group 3.
    next_capture += 1 + (part.type == PartType::regexp ? count_capturing_groups(regexp_value) : 0);
    if (part.prefix.empty() && part.suffix.empty()) {
      // With no prefix or suffix, the modifier goes outside the capture for none or "?". For "*"
      // and "+" the repetition is wrapped inside the capture, as "((?:x)+)", so the capture holds
      // every repetition.
      if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
        result += "(" + regexp_value + ")";
        result += modifier;
      } else {
        result += "((?:" + regexp_value + ")";
        result += modifier;
        result += ")";
      }
      continue;
    }
    // A prefix and suffix sit outside the capture but inside the group the modifier applies to, so
    // an optional part with prefix "/" makes the "/" optional along with the value.
    if (part.modifier == PartModifier::none || part.modifier == PartModifier::optional) {
      result += "(?:" + escape_a_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                escape_a_regexp_string(part.suffix) + ")";
      result += modifier;
      continue;
    }
    assert(part.modifier == PartModifier::zero_or_more || part.modifier == PartModifier::one_or_more);
    assert(!part.prefix.empty() || !part.suffix.empty());
    // NOTE: the repeated copy of a regexp value opens its named groups a second time, which
    // ECMAScript refuses as a duplicate name; such patterns fail to compile, as they do
    // with the standard's own construction.
    result += "(?:" + escape_a_regexp_string(part.prefix) + "((?:" + regexp_value + ")(?:" +
              escape_a_regexp_string(part.suffix) + escape_a_regexp_string(part.prefix) + "(?:" +
              regexp_value + "))*)" + escape_a_regexp_string(part.suffix) + ")";
    // Each later repetition is preceded by suffix and prefix, and all repetitions share one
    // capture, so with prefix "/" the input "/a/b" captures "a/b". Only zero_or_more makes the
    // whole group optional.
    if (part.modifier == PartModifier::zero_or_more) result += "?";
  }
  result += "$";
  return out;
}

// Writes the parts back as pattern text that parses to the same parts, adding braces, backslashes
// or explicit regexps wherever the short form would be read differently.
std::string generate_a_pattern_string(const PartList& part_list, const PatternOptions& options) {
  std::string result;
  for (std::size_t index = 0; index < part_list.size(); ++index) {
    const Part& part = part_list[index];
    const Part* previous_part = index > 0 ? &part_list[index - 1] : nullptr;
    const Part* next_part = index + 1 < part_list.size() ? &part_list[index + 1] : nullptr;
    const std::string_view modifier = convert_a_modifier_to_a_string(part.modifier);
    if (part.type == PartType::fixed_text) {
      if (part.modifier == PartModifier::none) {
        result += escape_a_pattern_string(part.value);
        continue;
      }
      result += "{" + escape_a_pattern_string(part.value) + "}";
      result += modifier;
      continue;
    }
    // A name that starts with a digit is not written as ":name"; such a group is written only
    // through its regexp, wildcard or "*".
    bool custom_name = !part.name.empty() && !is_ascii_digit(part.name[0]);
    // Braces are needed for any suffix, and for any prefix other than the options' prefix code
    // point, which is the only prefix the short form can carry.
    bool needs_grouping =
        !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
    // A named segment wildcard followed by text that starts with a name code point would take that
    // text into its name (":foo" then "bar" reads back as ":foobar"). A following unnamed group's
    // "(…)" would read back as this part's regexp. Braces keep them apart.
    if (!needs_grouping && custom_name && part.type == PartType::segment_wildcard &&
        part.modifier == PartModifier::none && next_part && next_part->prefix.empty() &&
        next_part->suffix.empty()) {
      if (next_part->type == PartType::fixed_text) {
        if (!next_part->value.empty() &&
            is_valid_name_code_point(first_code_point(next_part->value), false)) {
          needs_grouping = true;
        }
      } else if (!next_part->name.empty() && is_ascii_digit(next_part->name[0])) {
        needs_grouping = true;
      }
    }
    // Without braces, fixed text ending in the prefix code point would turn into this part's
    // prefix: "/" then an unprefixed ":id" becomes "/{:id}".
    if (!needs_grouping && part.prefix.empty() && previous_part &&
        previous_part->type == PartType::fixed_text && !previous_part->value.empty() &&
        !options.prefix_code_point.empty() &&
        last_code_point(previous_part->value) == first_code_point(options.prefix_code_point)) {
      needs_grouping = true;
    }
    assert(!part.name.empty());
    if (needs_grouping) result += "{";
    result += escape_a_pattern_string(part.prefix);
    if (custom_name) result += ":" + part.name;
    if (part.type == PartType::regexp) {
      result += "(" + part.value + ")";
    } else if (part.type == PartType::segment_wildcard && !custom_name) {
      result += "(" + generate_a_segment_wildcard_regexp(options) + ")";
    } else if (part.type == PartType::full_wildcard) {
      // A bare "*" right after an unmodified, non-fixed part would read back as that part's
      // modifier, so in that case the wildcard is written as an explicit regexp.
      if (!custom_name &&
          (!previous_part || previous_part->type == PartType::fixed_text ||
           previous_part->modifier != PartModifier::none || needs_grouping || !part.prefix.empty())) {
        result += "*";
      } else {
        result += "(";
        result += kFullWildcardRegexpValue;
        result += ")";
      }
    }
    // The backslash stops a suffix that starts with a name code point from being read as more of
    // the name, as in "{:foo\bar}".
    if (part.type == PartType::segment_wildcard && custom_name && !part.suffix.empty() &&
        is_valid_name_code_point(first_code_point(part.suffix), false)) {
      result += "\\";
    }
    result += escape_a_pattern_string(part.suffix);
    if (needs_grouping) result += "}";
    result += modifier;
  }
  return result;
}

expected<UrlPatternComponent, std::string> UrlPatternComponent::compile(
    std::string_view input, const EncodingCallback& encoding_callback, const PatternOptions& options) {
  // Every component that a pattern leaves out is "*", so most patterns compile it several
  // times over. It has no fixed text for the encoding callback to change, so its compiled
  // form depends on the options alone and is made once for each.
  if (input == "*") {
    static std::mutex mutex;
    // Entries are kept only on success, so a failing "*" is compiled again on each call; a hit
    // returns a copy of the stored component.
    static std::vector<std::pair<PatternOptions, UrlPatternComponent>> compiled;
    // The lock is held across compile_uncached, so two threads cannot both compile and add the
    // same options.
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& [key, component] : compiled) {
      if (key == options) return component;
    }
    auto component = compile_uncached(input, encoding_callback, options);
    if (component) compiled.emplace_back(options, *component);
    return component;
  }
  return compile_uncached(input, encoding_callback, options);
}

expected<UrlPatternComponent, std::string> UrlPatternComponent::compile_uncached(
    std::string_view input, const EncodingCallback& encoding_callback, const PatternOptions& options) {
  auto part_list = parse_a_pattern_string(input, options, encoding_callback);
  if (!part_list) return unexpected(std::move(part_list).error());
  RegularExpressionAndNameList generated = generate_a_regular_expression_and_name_list(*part_list, options);
  // Only ignore_case is passed from the options to the regex engine.
  auto regular_expression = Regex::compile(generated.regular_expression, RegexOptions{options.ignore_case});
  if (!regular_expression) {
    return unexpected(std::string(kErrorInvalidRegexp) + regular_expression.error());
  }
  UrlPatternComponent component(std::move(*regular_expression));
  // The getters return this regenerated string rather than the input, so equivalent inputs report
  // the same text.
  component.pattern_string_ = generate_a_pattern_string(*part_list, options);
  component.regular_expression_string_ = std::move(generated.regular_expression);
  component.group_name_list_ = std::move(generated.name_list);
  component.capture_indexes_ = std::move(generated.capture_indexes);
  component.ignore_case_ = options.ignore_case;
  // Any regexp-type part sets the flag; wildcards do not.
  for (const Part& part : *part_list) {
    if (part.type == PartType::regexp) component.has_regexp_groups_ = true;
  }
  // An empty pattern yields no parts and is compared as fixed text.
  if (part_list->empty()) {
    component.fast_path_ = FastPath::fixed_text;
  } else if (part_list->size() == 1) {
    const Part& only = part_list->front();
    if (only.type == PartType::fixed_text && only.modifier == PartModifier::none) {
      component.fast_path_ = FastPath::fixed_text;
      component.fixed_text_ = only.value;
    } else if (only.type == PartType::full_wildcard && only.modifier == PartModifier::none &&
               only.prefix.empty() && only.suffix.empty()) {
      component.fast_path_ = FastPath::full_wildcard;
    }
  }
  return component;
}

// The outer optional being empty means the regexp must decide; an empty inner optional means no
// match; otherwise the inner optional holds the groups.
std::optional<std::optional<UrlPatternGroups>> UrlPatternComponent::match_fast(
    std::string_view input) const {
  // Anything the plain comparisons might read differently from the engine goes the
  // full way: malformed UTF-8, case folding beyond ASCII, line terminators for ".".
  if (fast_path_ == FastPath::none || !is_valid_utf8(input)) return std::nullopt;
  if (fast_path_ == FastPath::fixed_text) {
    if (!ignore_case_) {
      if (input == fixed_text_) return std::optional<UrlPatternGroups>(UrlPatternGroups{});
      return std::optional<UrlPatternGroups>();
    }
    // Case folding outside ASCII is left to the engine.
    if (!is_ascii(input) || !is_ascii(fixed_text_)) return std::nullopt;
    bool same = input.size() == fixed_text_.size();
    for (std::size_t i = 0; same && i < input.size(); ++i) {
      same = ascii_lower(input[i]) == ascii_lower(fixed_text_[i]);
    }
    if (same) return std::optional<UrlPatternGroups>(UrlPatternGroups{});
    return std::optional<UrlPatternGroups>();
  }
  if (has_line_terminator(input)) return std::nullopt;
  // The lone full-wildcard part contributed exactly one name, and its group is the whole input:
  // "/a/b" gives that name the value "/a/b".
  assert(group_name_list_.size() == 1);
  return std::optional<UrlPatternGroups>(UrlPatternGroups{{group_name_list_.front(), std::string(input)}});
}

expected<std::optional<UrlPatternGroups>, std::string> UrlPatternComponent::match_full(
    std::string_view input) const {
  auto result = regular_expression_.exec(input);
  // An engine error, such as running out of steps, is passed on rather than read as no match.
  if (!result) return unexpected(std::move(result).error());
  if (!*result) return std::optional<UrlPatternGroups>();
  const RegexCaptures& captures = **result;
  UrlPatternGroups groups;
  for (std::size_t i = 0; i < group_name_list_.size(); ++i) {
    std::size_t capture = capture_indexes_[i];
    // A capture number past the engine's capture list gives the name an empty value instead of
    // reading out of range.
    groups.emplace_back(group_name_list_[i],
                        capture < captures.size() ? captures[capture] : std::nullopt);
  }
  return std::optional<UrlPatternGroups>(std::move(groups));
}

expected<std::optional<UrlPatternGroups>, std::string> UrlPatternComponent::match(
    std::string_view input) const {
  // A fast result is final, whether it is a match or not; only an undecided case reaches the
  // regexp.
  if (auto fast = match_fast(input)) return std::move(*fast);
  return match_full(input);
}

// True as soon as one of the six special schemes matches; an engine error stops the loop and is
// returned.
expected<bool, std::string> UrlPatternComponent::matches_a_special_scheme() const {
  for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    auto result = match(scheme);
    if (!result) return unexpected(std::move(result).error());
    if (*result) return true;
  }
  return false;
}

}  // namespace kabuk::url
