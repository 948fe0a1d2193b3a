// The application's configuration as the framework expects it: identity, build, app,
// bundle and plug-in sections.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/config/window_spec.h"

namespace kabuk::fw {

struct IdentityConfig {
  std::optional<std::string> product_name;
  std::optional<std::string> app_version;
  std::string identifier;
  std::optional<std::string> main_binary_name;  // unused here
  std::optional<std::string> version_suffix;    // unused here
  bool operator==(const IdentityConfig&) const = default;
};

struct BuildConfig {
  std::optional<std::string> frontend_dir;  // a path, relative to the configuration
  std::optional<std::string> dev_url;
  std::optional<std::string> before_build_command;
  bool operator==(const BuildConfig&) const = default;
};

struct AppConfig {
  std::vector<WindowSpec> window_list;
  bool expose_global_api = false;
  bool macos_private_api = false;
  bool enable_gtk_app_id = false;
  bool operator==(const AppConfig&) const = default;
};

// How the packaging step provides the web-view runtime. Only `fixed_runtime` names a
// folder, which start-up then announces to the runtime loader.
struct WebviewInstallMode {
  enum class Kind { skip, download_bootstrapper, embed_bootstrapper, offline_installer, fixed_runtime };
  Kind kind = Kind::download_bootstrapper;
  bool silent = true;                           // the one switch of the bootstrapper modes
  std::optional<std::string> fixed_runtime_path;
  bool operator==(const WebviewInstallMode&) const = default;
};

// Packaging settings: carried for the packaging step, never read while the program runs.
struct BundleConfig {
  std::vector<std::string> icons;
  WebviewInstallMode webview_install_mode;
  bool active = false;
  bool create_updater_artifacts = false;
  bool use_local_tools_dir = false;
  std::map<std::string, std::string> texts;                // e.g. versions of installers
  std::map<std::string, double> numbers;
  std::map<std::string, bool> switches;
  std::map<std::string, std::pair<double, double>> sizes;  // installer image sizes
  bool operator==(const BundleConfig&) const = default;
};

struct ShellConfig {
  IdentityConfig identity;
  BuildConfig build;
  AppConfig app;
  BundleConfig bundle;
  std::unordered_map<std::string, nlohmann::json> plugins;

  // The first window entry with exactly this label.
  const WindowSpec* find_window(std::string_view label) const {
    for (const auto& w : app.window_list)
      if (w.label == label) return &w;
    return nullptr;
  }
  bool operator==(const ShellConfig&) const = default;
};

}  // namespace kabuk::fw
