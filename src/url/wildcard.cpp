#include "url/wildcard.h"

namespace kabuk::url {

expected<Wildcard, std::string> compile_wildcard(std::string_view text) {
  return Wildcard(std::string(text));
}

// Greedy matching with one remembered star: linear in the label for each star, never
// exponential.
bool Wildcard::matches(std::string_view label) const {
  std::string_view pattern = text_;
  std::size_t p = 0;
  std::size_t l = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (l < label.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      l = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace kabuk::url
