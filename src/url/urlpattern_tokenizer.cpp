/*
 * Breaks a pattern string into tokens for both the pattern parser and the constructor string
 * parser. Tokenizer::run reads one UTF-8 code point at a time, starting at index_, the start of
 * the token being built; next_index_ sits just past the code point read. Each add_a_token records
 * the token's start offset and text and moves index_ on. Under the strict policy a syntax error
 * stops the run; under the lenient one it becomes an invalid_char token and scanning goes on. A
 * successful run ends with one end token at the input length.
 */
#include "url/urlpattern_tokenizer.h"

#include <cassert>
#include <optional>

#include "url/regex_unicode.h"

namespace kabuk::url {

namespace {

constexpr std::string_view kErrorTrailingBackslash = "a \"\\\" ends the pattern";
constexpr std::string_view kErrorMissingName = "a \":\" is not followed by a name";
constexpr std::string_view kErrorBadRegexp = "invalid regexp group";

bool is_ascii(char32_t c) { return c < 0x80; }

// https://urlpattern.spec.whatwg.org/#tokenizer
class Tokenizer {
 public:
  Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

  expected<std::vector<Token>, std::string> run();

 private:
  // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
  void get_the_next_code_point() {
    std::size_t length;
    code_point_ = decode_utf8_at(input_, next_index_, length);
    next_index_ += length;
  }

  // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
  void seek_and_get_the_next_code_point(std::size_t index) {
    next_index_ = index;
    get_the_next_code_point();
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token
  void add_a_token(TokenType type, std::size_t next_position, std::size_t value_position,
                   std::size_t value_length) {
    // The stored index is index_, the token's start, which can differ from value_position: an
    // escaped char or a name keeps its text without the leading "\" or ":".
    tokens_.push_back({type, index_, std::string(input_.substr(value_position, value_length))});
    index_ = next_position;
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
  void add_a_token_with_default_length(TokenType type, std::size_t next_position,
                                       std::size_t value_position) {
    add_a_token(type, next_position, value_position, next_position - value_position);
  }

  // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
  void add_a_token_with_default_position_and_length(TokenType type) {
    add_a_token_with_default_length(type, next_index_, index_);
  }

  // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
  // Returns false when the policy is strict: the caller stops with `error_`.
  bool process_a_tokenizing_error(std::size_t next_position, std::size_t value_position,
                                  std::string_view reason) {
    // Under the lenient policy the span from index_ to next_position becomes an invalid_char
    // token, and scanning resumes after it.
    if (policy_ == TokenizePolicy::strict) {
      error_ = std::string(kTokenizerErrorPrefix) + std::string(reason);
      return false;
    }
    assert(policy_ == TokenizePolicy::lenient);
    add_a_token_with_default_length(TokenType::invalid_char, next_position, value_position);
    return true;
  }

  std::string_view input_;
  TokenizePolicy policy_;
  std::vector<Token> tokens_;
  std::size_t index_ = 0;
  std::size_t next_index_ = 0;
  char32_t code_point_ = 0;
  std::string error_;
};

expected<std::vector<Token>, std::string> Tokenizer::run() {
  const std::size_t length = input_.size();
  while (index_ < length) {
    seek_and_get_the_next_code_point(index_);
    if (code_point_ == U'*') {
      add_a_token_with_default_position_and_length(TokenType::asterisk);
      continue;
    }
    if (code_point_ == U'+' || code_point_ == U'?') {
      add_a_token_with_default_position_and_length(TokenType::other_modifier);
      continue;
    }
    if (code_point_ == U'\\') {
      // A "\" as the last byte has nothing to escape.
      if (index_ == length - 1) {
        if (!process_a_tokenizing_error(next_index_, index_, kErrorTrailingBackslash)) {
          return unexpected(error_);
        }
        continue;
      }
      // The token spans both code points, but its value is only the escaped one, so "\*" gives an
      // escaped_char with value "*".
      std::size_t escaped_index = next_index_;
      get_the_next_code_point();
      add_a_token_with_default_length(TokenType::escaped_char, next_index_, escaped_index);
      continue;
    }
    if (code_point_ == U'{') {
      add_a_token_with_default_position_and_length(TokenType::open);
      continue;
    }
    if (code_point_ == U'}') {
      add_a_token_with_default_position_and_length(TokenType::close);
      continue;
    }
    if (code_point_ == U':') {
      // Takes the longest run of valid name code points after ":", checking the first against the
      // start rule.
      std::size_t name_position = next_index_;
      const std::size_t name_start = name_position;
      while (name_position < length) {
        seek_and_get_the_next_code_point(name_position);
        bool first_code_point = name_position == name_start;
        if (!is_valid_name_code_point(code_point_, first_code_point)) break;
        name_position = next_index_;
      }
      if (name_position <= name_start) {
        // In lenient mode the invalid_char token covers the ":" alone, since next_position is the
        // byte after it.
        if (!process_a_tokenizing_error(name_start, index_, kErrorMissingName)) {
          return unexpected(error_);
        }
        continue;
      }
      add_a_token_with_default_length(TokenType::name, name_position, name_start);
      continue;
    }
    if (code_point_ == U'(') {
      // Scans to the matching ")". The regexp must be ASCII and may not start with "?", and each
      // nested "(" must be followed by "?", so "(a(?:b))" passes and "(a(b))" fails.
      std::size_t depth = 1;
      std::size_t regexp_position = next_index_;
      const std::size_t regexp_start = regexp_position;
      bool error = false;
      while (regexp_position < length) {
        seek_and_get_the_next_code_point(regexp_position);
        if (!is_ascii(code_point_)) {
          if (!process_a_tokenizing_error(regexp_start, index_, kErrorBadRegexp)) {
            return unexpected(error_);
          }
          error = true;
          break;
        }
        if (regexp_position == regexp_start && code_point_ == U'?') {
          if (!process_a_tokenizing_error(regexp_start, index_, kErrorBadRegexp)) {
            return unexpected(error_);
          }
          error = true;
          break;
        }
        // A backslash and its following code point are taken together, so an escaped ")" does not
        // change depth.
        if (code_point_ == U'\\') {
          if (regexp_position == length - 1) {
            if (!process_a_tokenizing_error(regexp_start, index_, kErrorBadRegexp)) {
              return unexpected(error_);
            }
            error = true;
            break;
          }
          get_the_next_code_point();
          if (!is_ascii(code_point_)) {
            if (!process_a_tokenizing_error(regexp_start, index_, kErrorBadRegexp)) {
              return unexpected(error_);
            }
            error = true;
            break;
          }
          regexp_position = next_index_;
          continue;
        }
        if (code_point_ == U')') {
          --depth;
          if (depth == 0) {
            regexp_position = next_index_;
            break;
          }
        } else if (code_point_ == U'(') {
          ++depth;
          if (regexp_position == length - 1) {
            if (!process_a_tokenizing_error(regexp_start, index_, kErrorBadRegexp)) {
              return unexpected(error_);
            }
            error = true;
            break;
          }
          std::size_t temporary_position = next_index_;
          seek_and_get_the_next_code_point(temporary_position);
          if (code_point_ != U'?') {
            if (!process_a_tokenizing_error(regexp_start, index_, kErrorBadRegexp)) {
              return unexpected(error_);
            }
            error = true;
            break;
          }
          // Moves back so the "?" is read as an ordinary code point on the next step.
          next_index_ = temporary_position;
        }
        regexp_position = next_index_;
      }
      // In lenient mode the invalid_char token covers only the "(", so the would-be regexp is then
      // tokenized as ordinary text.
      if (error) continue;
      if (depth != 0) {
        if (!process_a_tokenizing_error(regexp_start, index_, kErrorBadRegexp)) {
          return unexpected(error_);
        }
        continue;
      }
      // regexp_position is just past the closing ")". For "(\d+)" at offset 0: start 1, position
      // 5, length 3, value "\d+". "()" gives length 0.
      std::size_t regexp_length = regexp_position - regexp_start - 1;
      if (regexp_length == 0) {
        if (!process_a_tokenizing_error(regexp_start, index_, kErrorBadRegexp)) {
          return unexpected(error_);
        }
        continue;
      }
      add_a_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
      continue;
    }
    add_a_token_with_default_position_and_length(TokenType::character);
  }
  // The end token has an empty value; get_a_safe_token and the pattern parser's end check rely on
  // it coming last.
  add_a_token_with_default_length(TokenType::end, index_, index_);
  return std::move(tokens_);
}

}  // namespace

bool is_valid_name_code_point(char32_t code_point, bool first) {
  if (first) return is_identifier_start(code_point) || code_point == U'$' || code_point == U'_';
  return is_identifier_part(code_point) || code_point == U'$' || code_point == 0x200C ||
         code_point == 0x200D;
}

expected<std::vector<Token>, std::string> tokenize(std::string_view input, TokenizePolicy policy) {
  Tokenizer tokenizer(input, policy);
  return tokenizer.run();
}

}  // namespace kabuk::url
