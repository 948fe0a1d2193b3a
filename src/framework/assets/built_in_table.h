// The program's built-in asset table and default window icon, generated when the program
// is built: the table from the files of web/ (target kabuk_built_in_assets), the icon's
// pixels from icons/32x32.png (target kabuk_icon_pixels).
#pragma once

#include <cstdint>
#include <span>

#include "framework/assets/assets.h"

namespace kabuk::context {

// The constant table; its arrays live in the program's read-only data.
const kabuk::fw::BuiltInAssets& kabuk_built_in_assets();

// 32 x 32 pixels, RGBA, 8 bits per channel, the top row first.
std::span<const std::uint8_t, 4096> default_window_icon_rgba();

}  // namespace kabuk::context
