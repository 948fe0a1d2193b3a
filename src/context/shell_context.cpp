/*
 * Assembles the built-in shell context from compile-time literals and the build settings. The
 * configuration comes first: identity, the main window entry, the front-end folder, the bundle,
 * the updater plug-in section and the app section. The record then gets the asset provider, icons,
 * product information, permission manifests, access tables, caches and scripts. Three steps can
 * fail: parsing the application URL, parsing the version, and compiling the access-table patterns.
 * Each returns a message naming the step, and nothing more is built. The application URL is parsed
 * once and serves both the window entry and the access-table pattern base.
 */
#include "context/shell_context.h"

#include "context/access_tables.h"
#include "context/build_settings.h"
#include "context/permission_manifests.h"
#include "framework/assets/built_in_table.h"
#include "framework/scripts/scripts.h"

namespace kabuk::context {

namespace {

constexpr const char* kAuthors = "";
constexpr const char* kDescription = "Orrinby Kelvatch masaüstü kabuğu";
constexpr const char* kPackageName = "orrinby-kabuk";
constexpr const char* kMainWindowTitle = "Orrinby Kelvatch";

// Packaging metadata. Start-up reads only the webview install mode from it, as noted below.
fw::BundleConfig build_bundle() {
  fw::BundleConfig b;
  b.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
             "icons/icon.ico"};
  // A bootstrapper mode: it names no runtime folder, so start-up leaves the environment alone.
  b.webview_install_mode = {fw::WebviewInstallMode::Kind::download_bootstrapper, true, std::nullopt};
  b.active = true;
  b.create_updater_artifacts = false;
  b.use_local_tools_dir = false;
  // Installer settings for the packaging step; the running program never reads them.
  b.texts = {{"nsis.minimumWebview2Version", "1"}, {"macOS.minimumSystemVersion", "10.13"},
             {"iOS.minimumSystemVersion", "14.0"}};
  b.numbers = {{"windows.timestampRetries", 5}, {"linux.rpm.release", 24}};
  b.switches = {{"windows.allowDowngrades", true}, {"nsis.displayLanguageSelector", true}};
  b.sizes = {{"macOS.dmg.windowSize", {660, 400}},
             {"macOS.dmg.appPosition", {180, 170}},
             {"macOS.dmg.applicationFolderPosition", {480, 170}}};
  return b;
}

}  // namespace

// The entry is not created at start-up because create is false. It opens at 1280 by 800, centred,
// and can shrink to 960 by 600. It has no system decorations, so the page itself has to offer the
// move, close and maximize controls that the access tables grant.
fw::WindowSpec build_main_window_entry(const url::Url& app_url) {
  fw::WindowSpec w;
  w.label = kMainWindowLabel;
  w.create = false;
  w.url = fw::ExternalUrl{app_url};
  w.center = true;
  w.width = 1280.0;
  w.height = 800.0;
  w.min_width = 960.0;
  w.min_height = 600.0;
  w.title = kMainWindowTitle;
  w.decorations = false;
  return w;
}

// The result has the shape {"endpoints":[endpoint], "pubkey":key,
// "windows":{"installMode":"passive"}}, with the values taken from the build settings.
nlohmann::json build_updater_section() {
  const auto& s = build_settings();
  nlohmann::json updater = nlohmann::json::object();
  updater["endpoints"] = nlohmann::json::array({s.update_endpoint});
  updater["pubkey"] = s.update_pubkey;
  nlohmann::json windows = nlohmann::json::object();
  windows["installMode"] = "passive";
  updater["windows"] = std::move(windows);
  return updater;
}

expected<fw::ShellContext, std::string> build_context(fw::BuiltInAssets assets) {
  fw::ShellConfig config;
  // 1. identity
  config.identity.product_name = kProductName;
  config.identity.app_version = kVersionText;
  config.identity.identifier = kIdentifier;
  // 2. the window entry "ana"
  auto app_url = url::parse(build_settings().app_url);
  // The message carries the raw settings text, since no parsed form exists.
  if (!app_url) return unexpected(std::string("invalid URL of window 'ana': ") + build_settings().app_url);
  // The web application's pages are granted by this address followed by "*".
  const std::string app_pattern_base = app_url->href();
  fw::WindowSpec ana = build_main_window_entry(*app_url);
  // 3. front-end folder
  config.build.frontend_dir = kFrontendDir;
  // 4. bundle
  config.bundle = build_bundle();
  // 5. plug-in section
  config.plugins.emplace(kUpdaterPluginName, build_updater_section());
  // 6. app section
  config.app.window_list.push_back(std::move(ana));
  config.app.expose_global_api = true;

  fw::ShellContext ctx;
  ctx.config = std::move(config);
  // 7. assets
  ctx.assets = std::make_unique<fw::BuiltInAssetProvider>(assets);
  // The default window icon is 32 by 32 pixels of RGBA data.
  ctx.default_window_icon = fw::WindowIconImage{default_window_icon_rgba(), 32, 32};
  ctx.app_icon = std::nullopt;
  // 8. product information, its version parsed from a copy of its own
  std::string version_copy = kVersionText;
  auto version = semver::parse(version_copy);
  // The parser's message follows the step's prefix.
  if (!version) return unexpected("invalid product version: " + version.error());
  ctx.product_info = fw::ProductInfo{kProductName, std::move(*version), kAuthors, kDescription, kPackageName};
  // 9. permission manifests
  ctx.access_control.permission_manifests = build_permission_manifests();
  // 10. access tables
  auto tables = build_access_tables(app_pattern_base);
  if (!tables) return unexpected("invalid access table pattern: " + tables.error());
  ctx.access_control.tables = std::move(*tables);
  // 11. caches and the application-commands flag
  ctx.access_control.command_scope_cache.clear();
  ctx.access_control.global_scope_cache = std::make_unique<fw::ScopeStateStore>();
  ctx.access_control.app_commands_declared = false;
  // 12. assembly
  ctx.pattern = fw::IsolationPattern{"brownfield"};
  // Core, dialog and updater scripts, in that order.
  ctx.global_api_scripts = std::vector<std::string_view>{
      fw::scripts::core_api_script(), fw::scripts::dialog_api_script(), fw::scripts::updater_api_script()};
  return ctx;
}

}  // namespace kabuk::context
