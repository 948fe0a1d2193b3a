#include "framework/config/url_value.h"

namespace kabuk::fw {

namespace {

bool is_c0_or_space(unsigned char c) { return c <= 0x20; }
bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(unsigned char c) {
  return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

}  // namespace

std::string_view url_failure_reason(std::string_view input) {
  // The URL parser trims C0 controls and spaces and drops tabs and newlines before it
  // looks for a scheme; do the same to tell "no scheme" from a bad absolute URL.
  std::string cleaned;
  for (unsigned char c : input)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += static_cast<char>(c);
  std::size_t start = 0;
  while (start < cleaned.size() && is_c0_or_space(cleaned[start])) ++start;
  std::size_t i = start;
  if (i >= cleaned.size() || !is_alpha(cleaned[i])) return url_error_relative_without_base;
  while (i < cleaned.size() && is_scheme_char(cleaned[i])) ++i;
  if (i >= cleaned.size() || cleaned[i] != ':') return url_error_relative_without_base;
  return url_error_invalid;
}

expected<url::Url, std::string> read_absolute_url(const json::Value& value) {
  if (!value.is_string()) return unexpected(json::invalid_type(value, json::wanted_string));
  auto parsed = url::parse(value.string);
  if (!parsed) return unexpected(json::invalid_value(value, url_failure_reason(value.string)));
  return std::move(*parsed);
}

}  // namespace kabuk::fw
