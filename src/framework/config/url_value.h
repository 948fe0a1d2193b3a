// Reading an absolute URL from a JSON string, as the configuration readers need it.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"
#include "json/json.h"
#include "url/url.h"

namespace kabuk::fw {

inline constexpr std::string_view url_error_relative_without_base = "relative URL without a base";
inline constexpr std::string_view url_error_invalid = "invalid URL";

// Why `input` is not an absolute URL: "relative URL without a base" when it has no scheme
// at all, else "invalid URL". Only meaningful for an input that failed to parse.
std::string_view url_failure_reason(std::string_view input);

// A JSON string that parses as an absolute URL. Else "invalid type: ..., expected a
// string" or "invalid value: string \"x\", expected <reason>".
expected<url::Url, std::string> read_absolute_url(const json::Value& value);

}  // namespace kabuk::fw
