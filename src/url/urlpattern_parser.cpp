/*
 * Turns one component's pattern string into a list of parts. parse_a_pattern_string tokenizes
 * strictly, and PatternParser::run consumes the tokens left to right. Plain and escaped characters
 * collect in a pending fixed value. Each name, regexp, wildcard or brace group becomes a part
 * through add_a_part, after the pending text is flushed as a fixed_text part. The encoding
 * callback canonicalises every fixed value, prefix and suffix before it is stored, and its first
 * error ends the parse.
 */
#include "url/urlpattern_parser.h"

#include <cassert>
#include <optional>

#include "url/urlpattern_tokenizer.h"

namespace kabuk::url {

namespace {

constexpr std::string_view kErrorUnexpectedToken = "unexpected character";
constexpr std::string_view kErrorDuplicateName = "duplicate group name";

// https://urlpattern.spec.whatwg.org/#pattern-parser
class PatternParser {
 public:
  // The options and encoding callback are held by reference, so both must outlive the parser. The
  // segment wildcard regexp is built once here for add_a_part to compare against.
  PatternParser(std::vector<Token> tokens, const PatternOptions& options,
                const EncodingCallback& encoding_callback)
      : token_list_(std::move(tokens)),
        encoding_callback_(encoding_callback),
        segment_wildcard_regexp_(generate_a_segment_wildcard_regexp(options)),
        options_(options) {}

  expected<PartList, std::string> run();

 private:
  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
  const Token* try_to_consume_a_token(TokenType type) {
    // The returned pointer points into token_list_, which run never modifies, so it stays valid.
    // The trailing end token keeps index_ in range until run consumes it.
    assert(index_ < token_list_.size());
    const Token& next_token = token_list_[index_];
    if (next_token.type != type) return nullptr;
    ++index_;
    return &next_token;
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
  const Token* try_to_consume_a_modifier_token() {
    const Token* token = try_to_consume_a_token(TokenType::other_modifier);
    if (token) return token;
    return try_to_consume_a_token(TokenType::asterisk);
  }

  // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
  const Token* try_to_consume_a_regexp_or_wildcard_token(const Token* name_token) {
    // An asterisk is a full wildcard only when there is no name. After ":p" it is left for the
    // modifier, so ":p*" is a segment wildcard with zero_or_more.
    const Token* token = try_to_consume_a_token(TokenType::regexp);
    if (!name_token && !token) token = try_to_consume_a_token(TokenType::asterisk);
    return token;
  }

  // https://urlpattern.spec.whatwg.org/#consume-a-required-token
  expected<const Token*, std::string> consume_a_required_token(TokenType type) {
    const Token* result = try_to_consume_a_token(type);
    if (!result) return unexpected(std::string(kParserErrorPrefix) + std::string(kErrorUnexpectedToken));
    return result;
  }

  // https://urlpattern.spec.whatwg.org/#consume-text
  std::string consume_text() {
    // An escaped char adds only the character after its backslash.
    std::string result;
    for (;;) {
      const Token* token = try_to_consume_a_token(TokenType::character);
      if (!token) token = try_to_consume_a_token(TokenType::escaped_char);
      if (!token) break;
      result += token->value;
    }
    return result;
  }

  // https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
  expected<void, std::string> maybe_add_a_part_from_the_pending_fixed_value() {
    // The pending value is cleared only once it has encoded; on error it is kept and the error is
    // returned.
    if (pending_fixed_value_.empty()) return {};
    auto encoded_value = encoding_callback_(pending_fixed_value_);
    if (!encoded_value) return unexpected(std::move(encoded_value).error());
    pending_fixed_value_.clear();
    part_list_.push_back({PartType::fixed_text, std::move(*encoded_value), PartModifier::none, "", "", ""});
    return {};
  }

  // https://urlpattern.spec.whatwg.org/#add-a-part
  expected<void, std::string> add_a_part(std::string_view prefix, const Token* name_token,
                                         const Token* regexp_or_wildcard_token,
                                         std::string_view suffix, const Token* modifier_token);

  // https://urlpattern.spec.whatwg.org/#is-a-duplicate-name
  bool is_a_duplicate_name(std::string_view name) const {
    for (const auto& part : part_list_) {
      if (part.name == name) return true;
    }
    return false;
  }

  std::vector<Token> token_list_;
  const EncodingCallback& encoding_callback_;
  std::string segment_wildcard_regexp_;
  const PatternOptions& options_;
  PartList part_list_;
  std::string pending_fixed_value_;
  std::size_t index_ = 0;
  std::size_t next_numeric_name_ = 0;
};

expected<void, std::string> PatternParser::add_a_part(std::string_view prefix,
                                                      const Token* name_token,
                                                      const Token* regexp_or_wildcard_token,
                                                      std::string_view suffix,
                                                      const Token* modifier_token) {
  PartModifier modifier = PartModifier::none;
  if (modifier_token) {
    // The tokenizer makes modifier tokens only from "?", "+" and "*", so no other value reaches
    // here.
    if (modifier_token->value == "?") {
      modifier = PartModifier::optional;
    } else if (modifier_token->value == "*") {
      modifier = PartModifier::zero_or_more;
    } else if (modifier_token->value == "+") {
      modifier = PartModifier::one_or_more;
    }
  }
  // A group with no name, regexp or modifier, such as "{abc}", is plain text and merges into the
  // pending value.
  if (!name_token && !regexp_or_wildcard_token && modifier == PartModifier::none) {
    pending_fixed_value_ += prefix;
    return {};
  }
  if (auto r = maybe_add_a_part_from_the_pending_fixed_value(); !r) return r;
  // "{abc}?" becomes one fixed_text part carrying the modifier, while "{}?" adds nothing. The
  // suffix is empty here because consume_text already took all text before the "}" as prefix.
  if (!name_token && !regexp_or_wildcard_token) {
    assert(suffix.empty());
    if (prefix.empty()) return {};
    auto encoded_value = encoding_callback_(prefix);
    if (!encoded_value) return unexpected(std::move(encoded_value).error());
    part_list_.push_back({PartType::fixed_text, std::move(*encoded_value), modifier, "", "", ""});
    return {};
  }
  std::string regexp_value;
  if (!regexp_or_wildcard_token) {
    regexp_value = segment_wildcard_regexp_;
  } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
    regexp_value = kFullWildcardRegexpValue;
  } else {
    regexp_value = regexp_or_wildcard_token->value;
  }
  PartType type = PartType::regexp;
  // A regexp equal to either wildcard is stored as that wildcard type with no value. With pathname
  // options, ":id([^\/]+?)" gives the same part as ":id".
  if (regexp_value == segment_wildcard_regexp_) {
    type = PartType::segment_wildcard;
    regexp_value.clear();
  } else if (regexp_value == kFullWildcardRegexpValue) {
    type = PartType::full_wildcard;
    regexp_value.clear();
  }
  std::string name;
  if (name_token) {
    name = name_token->value;
  } else if (regexp_or_wildcard_token) {
    name = std::to_string(next_numeric_name_);
    ++next_numeric_name_;
  }
  // "/:a/:a" fails here with the duplicate-name error.
  if (is_a_duplicate_name(name)) {
    return unexpected(std::string(kParserErrorPrefix) + std::string(kErrorDuplicateName));
  }
  auto encoded_prefix = encoding_callback_(prefix);
  if (!encoded_prefix) return unexpected(std::move(encoded_prefix).error());
  auto encoded_suffix = encoding_callback_(suffix);
  if (!encoded_suffix) return unexpected(std::move(encoded_suffix).error());
  part_list_.push_back({type, std::move(regexp_value), modifier, std::move(name),
                        std::move(*encoded_prefix), std::move(*encoded_suffix)});
  return {};
}

expected<PartList, std::string> PatternParser::run() {
  while (index_ < token_list_.size()) {
    // A character just before a name or regexp may become that part's prefix, so it is read first.
    const Token* char_token = try_to_consume_a_token(TokenType::character);
    const Token* name_token = try_to_consume_a_token(TokenType::name);
    const Token* regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
    if (name_token || regexp_or_wildcard_token) {
      std::string prefix;
      if (char_token) prefix = char_token->value;
      // With pathname options, "/:id" gets prefix "/". With default options the prefix code point
      // is empty, so any leading character goes back to the fixed text.
      if (!prefix.empty() && prefix != options_.prefix_code_point) {
        pending_fixed_value_ += prefix;
        prefix.clear();
      }
      // Flushing before the part keeps the list in input order.
      if (auto r = maybe_add_a_part_from_the_pending_fixed_value(); !r) return unexpected(std::move(r).error());
      const Token* modifier_token = try_to_consume_a_modifier_token();
      if (auto r = add_a_part(prefix, name_token, regexp_or_wildcard_token, "", modifier_token); !r) {
        return unexpected(std::move(r).error());
      }
      continue;
    }
    const Token* fixed_token = char_token;
    if (!fixed_token) fixed_token = try_to_consume_a_token(TokenType::escaped_char);
    if (fixed_token) {
      pending_fixed_value_ += fixed_token->value;
      continue;
    }
    const Token* open_token = try_to_consume_a_token(TokenType::open);
    if (open_token) {
      // Braces hold text, then an optional name and regexp or wildcard, then text and a required
      // "}". In "{/:id.json}?" the prefix is "/" and the suffix ".json".
      std::string prefix = consume_text();
      name_token = try_to_consume_a_token(TokenType::name);
      regexp_or_wildcard_token = try_to_consume_a_regexp_or_wildcard_token(name_token);
      std::string suffix = consume_text();
      if (auto r = consume_a_required_token(TokenType::close); !r) return unexpected(std::move(r).error());
      const Token* modifier_token = try_to_consume_a_modifier_token();
      if (auto r = add_a_part(prefix, name_token, regexp_or_wildcard_token, suffix, modifier_token); !r) {
        return unexpected(std::move(r).error());
      }
      continue;
    }
    // Anything else must be the end token, so a stray "}" or a leading "?" fails as an unexpected
    // character. The pending text is flushed first so trailing fixed text is kept.
    if (auto r = maybe_add_a_part_from_the_pending_fixed_value(); !r) return unexpected(std::move(r).error());
    if (auto r = consume_a_required_token(TokenType::end); !r) return unexpected(std::move(r).error());
  }
  return std::move(part_list_);
}

}  // namespace

// The fields are delimiter, prefix and ignore_case.
PatternOptions default_options() { return {"", "", false}; }
PatternOptions hostname_options() { return {".", "", false}; }
PatternOptions pathname_options() { return {"/", "/", false}; }

expected<PartList, std::string> parse_a_pattern_string(std::string_view input,
                                                       const PatternOptions& options,
                                                       const EncodingCallback& encoding_callback) {
  auto tokens = tokenize(input, TokenizePolicy::strict);
  if (!tokens) return unexpected(std::move(tokens).error());
  PatternParser parser(std::move(*tokens), options, encoding_callback);
  return parser.run();
}

std::string generate_a_segment_wildcard_regexp(const PatternOptions& options) {
  // With pathname options this gives "[^\/]+?".
  return "[^" + escape_a_regexp_string(options.delimiter_code_point) + "]+?";
}

std::string escape_a_regexp_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    // Works byte by byte. Every listed character is ASCII, and each byte of a multibyte UTF-8 code
    // point is at least 0x80, so those bytes pass through unchanged.
    if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string escape_a_pattern_string(std::string_view input) {
  std::string result;
  for (char c : input) {
    // "a:b*" becomes "a\:b\*", which parses back as the same fixed text.
    if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
    result += c;
  }
  return result;
}

std::string_view convert_a_modifier_to_a_string(PartModifier modifier) {
  switch (modifier) {
    case PartModifier::zero_or_more: return "*";
    case PartModifier::optional: return "?";
    case PartModifier::one_or_more: return "+";
    case PartModifier::none: return "";
  }
  // Reached only for a value outside the enum.
  return "";
}

}  // namespace kabuk::url
