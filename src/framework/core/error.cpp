/*
 * Renders an Error for diagnostics as its kind followed by its fields in quotes.
 */
#include "framework/core/error.h"

namespace kabuk::fw {

namespace {
std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
}  // namespace

std::string Error::diagnostic() const {
  std::string out = kind + "(";
  // An empty subject is left out, giving Window("x") rather than Window("", "x").
  if (!subject.empty()) out += quoted(subject) + ", ";
  return out + quoted(message) + ")";
}

}  // namespace kabuk::fw
