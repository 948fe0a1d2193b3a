// The JSON form of a WindowSpec: every field under its key or its aliases, unknown keys
// and fields given twice refused, absent fields left at their defaults.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "framework/config/window_spec.h"
#include "json/json.h"

namespace kabuk::fw {

inline constexpr std::string_view invalid_hex_color_length =
    "Invalid hex color length, must be either 3, 6 or 8, for example: #fff, #ffffff, or #ffffffff";
inline constexpr std::string_view invalid_hex_color_digit =
    "Invalid hex color, digits must be 0-9, a-f or A-F";

// The first error ends reading; nothing of a partly read description is returned.
expected<WindowSpec, std::string> read_window_spec(const json::Value& value);
// The same from JSON text; a text that is not JSON gives the parser's message.
expected<WindowSpec, std::string> read_window_spec(std::string_view text);

// Every accepted key in the order of the unknown-field error: fields in declaration
// order, within a field its key and aliases in byte order.
std::vector<std::string_view> window_spec_keys();

}  // namespace kabuk::fw
