// The framework's own content: the scheme and host the built-in assets are served at,
// which is also where the application's own content lives.
#pragma once

#include <string_view>

namespace kabuk::fw {

inline constexpr std::string_view kOwnContentScheme = "kabuk";
inline constexpr std::string_view kOwnContentHost = "localhost";
inline constexpr std::string_view kOwnContentUrl = "kabuk://localhost/";

}  // namespace kabuk::fw
