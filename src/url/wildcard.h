// Wildcard patterns over window and web-view labels: "*" matches any run of characters,
// the empty one included; every other character matches itself.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"

namespace kabuk::url {

class Wildcard {
 public:
  const std::string& text() const { return text_; }
  bool matches(std::string_view label) const;

 private:
  friend expected<Wildcard, std::string> compile_wildcard(std::string_view text);
  explicit Wildcard(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

// Every text is a valid wildcard pattern; the error side is there for callers that
// compile patterns of both kinds alike.
expected<Wildcard, std::string> compile_wildcard(std::string_view text);

}  // namespace kabuk::url
