// Everything the framework needs to know about the application that is fixed when the
// program is built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/assets/assets.h"
#include "framework/core/acl.h"
#include "framework/config/shell_config.h"
#include "semver/semver.h"

namespace kabuk::fw {

struct ProductInfo {
  std::string name;
  semver::Version version;
  std::string_view authors;
  std::string_view description;
  std::string_view package_name;
};

struct WindowIconImage {
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, top row first
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// How pages reach the bridge. "brownfield": directly, with no isolation frame.
struct IsolationPattern {
  std::string name = "brownfield";
};

struct ShellContext {
  ShellConfig config;
  std::unique_ptr<AssetProvider> assets;
  WindowIconImage default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  ProductInfo product_info;
  IsolationPattern pattern;
  AccessControl access_control;
  std::optional<std::vector<std::string_view>> global_api_scripts;
};

}  // namespace kabuk::fw
