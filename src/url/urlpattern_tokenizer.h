// URL Pattern: the tokenizer.
// https://urlpattern.spec.whatwg.org/#tokenizing
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace kabuk::url {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType {
  open,            // "{"
  close,           // "}"
  regexp,          // "(...)"
  name,            // ":name"
  character,       // any other code point
  escaped_char,    // "\" and a code point
  other_modifier,  // "?" or "+"
  asterisk,        // "*"
  end,
  invalid_char,
};

// https://urlpattern.spec.whatwg.org/#token
// NOTE: `index` is a byte offset into the UTF-8 input rather than a code-point index; the
// constructor-string parser only uses it to cut substrings, which it does in bytes.
struct Token {
  TokenType type = TokenType::invalid_char;
  std::size_t index = 0;
  std::string value;
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy { strict, lenient };

inline constexpr std::string_view kTokenizerErrorPrefix = "invalid pattern: ";

// https://urlpattern.spec.whatwg.org/#tokenize. Under the strict policy a tokenizing
// error is the error value (the TypeError's message); under the lenient one it becomes
// an invalid-char token.
expected<std::vector<Token>, std::string> tokenize(std::string_view input, TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first);

}  // namespace kabuk::url
