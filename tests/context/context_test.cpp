/*
 * Tests that the shell context built from the built-in assets is the same on every build and holds
 * the expected settings. `built()` builds a fresh record for each test, and the tests read its
 * configuration, access-control tables, product info, icon, assets and plug-in settings. The last
 * test passes a built record to the framework's app builder with a headless backend, and checks
 * that building the app does not set the runtime-folder environment variable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "context/build_settings.h"
#include "context/shell_context.h"
#include "crypto/base64.h"
#include "framework/assets/built_in_table.h"
#include "framework/backend/headless/headless_backend.h"
#include "framework/core/app.h"

namespace kabuk::context {
namespace {

// Each call builds a new record from the same built-in asset table. A failed build is reported
// with its error text as the message.
fw::ShellContext built() {
  auto ctx = build_context(kabuk_built_in_assets());
  // The condition stops error() from being called on a successful result.
  EXPECT_TRUE(ctx.has_value()) << (ctx ? "" : ctx.error());
  return std::move(*ctx);
}

// The grant lists are compared entry by entry. For remote contexts the pattern text must be equal,
// while the compiled pattern objects must be different allocations.
TEST(Context, TwoBuildsGiveEqualRecords) {
  auto a = built(), b = built();
  EXPECT_EQ(a.config, b.config);
  EXPECT_EQ(a.product_info.name, b.product_info.name);
  EXPECT_EQ(a.product_info.version, b.product_info.version);
  EXPECT_EQ(a.access_control.permission_manifests, b.access_control.permission_manifests);
  ASSERT_EQ(a.access_control.tables.allowed_commands.size(), b.access_control.tables.allowed_commands.size());
  for (const auto& [key, grants] : a.access_control.tables.allowed_commands) {
    // at() throws when the second build lacks a key, and gtest reports the exception as a test
    // failure.
    const auto& other = b.access_control.tables.allowed_commands.at(key);
    ASSERT_EQ(grants.size(), other.size());
    for (std::size_t i = 0; i < grants.size(); ++i) {
      // index() compares which alternative of the context variant each grant holds, not its
      // contents.
      EXPECT_EQ(grants[i].context.index(), other[i].context.index());
      // Each grant owns its compiled pattern: nothing is shared between builds or keys.
      if (auto* r = std::get_if<fw::RemoteContext>(&grants[i].context)) {
        const auto& o = std::get<fw::RemoteContext>(other[i].context);
        EXPECT_EQ(r->pattern_text, o.pattern_text);
        EXPECT_NE(r->url_pattern.get(), o.url_pattern.get());
      }
    }
  }
  EXPECT_EQ(a.global_api_scripts, b.global_api_scripts);
  EXPECT_EQ(a.default_window_icon.rgba.data(), b.default_window_icon.rgba.data());  // borrowed, not copied
}

TEST(Context, RecordAsBuilt) {
  auto c = built();
  EXPECT_EQ(c.config.identity.product_name, "Orrinby Kelvatch");
  EXPECT_EQ(c.config.identity.product_name->size(), 16u);
  EXPECT_EQ(c.config.identity.app_version, "0.4.0");
  EXPECT_EQ(c.config.identity.identifier, "com.orrinbykelvatch.kabuk");
  EXPECT_EQ(c.config.identity.identifier.size(), 25u);
  EXPECT_FALSE(c.config.identity.main_binary_name.has_value());
  EXPECT_FALSE(c.config.identity.version_suffix.has_value());
  EXPECT_EQ(c.config.build.frontend_dir, "../web");
  EXPECT_EQ(c.config.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                             "icons/128x128@2x.png", "icons/icon.icns",
                                                             "icons/icon.ico"}));
  EXPECT_FALSE(c.config.bundle.webview_install_mode.fixed_runtime_path.has_value());
  EXPECT_NE(c.config.bundle.webview_install_mode.kind, fw::WebviewInstallMode::Kind::fixed_runtime);
  EXPECT_TRUE(c.config.app.expose_global_api);
  ASSERT_EQ(c.config.app.window_list.size(), 1u);
  // Window lookup matches labels exactly and by case: "ana" is found, but "Ana" and "main" are
  // not.
  EXPECT_NE(c.config.find_window("ana"), nullptr);
  EXPECT_EQ(c.config.find_window("main"), nullptr);
  EXPECT_EQ(c.config.find_window("Ana"), nullptr);
  ASSERT_EQ(c.config.plugins.size(), 1u);
  EXPECT_EQ(c.config.plugins.begin()->first, "updater");

  EXPECT_FALSE(c.app_icon.has_value());
  EXPECT_EQ(c.pattern.name, "brownfield");
  // The scope caches and the app-commands flag start empty or false. Only the tables filled at
  // build time carry data.
  EXPECT_TRUE(c.access_control.command_scope_cache.empty());
  ASSERT_NE(c.access_control.global_scope_cache, nullptr);
  EXPECT_TRUE(c.access_control.global_scope_cache->values.empty());
  EXPECT_FALSE(c.access_control.app_commands_declared);
  EXPECT_EQ(c.access_control.permission_manifests.size(), 12u);
  EXPECT_EQ(c.access_control.tables.allowed_commands.size(), 5u);
  EXPECT_TRUE(c.access_control.tables.denied_commands.empty());
  EXPECT_TRUE(c.access_control.tables.command_scopes.empty());
  EXPECT_TRUE(c.access_control.tables.global_scopes.empty());

  EXPECT_EQ(c.product_info.name, "Orrinby Kelvatch");
  EXPECT_EQ(c.product_info.version.to_string(), "0.4.0");
  EXPECT_TRUE(c.product_info.authors.empty());
  EXPECT_NE(c.product_info.authors.data(), nullptr);  // an empty text, not an absent one
  EXPECT_EQ(c.product_info.description, "Orrinby Kelvatch masaüstü kabuğu");
  EXPECT_EQ(c.product_info.package_name, "orrinby-kabuk");

  // 32 × 32 pixels × 4 bytes of RGBA gives 4096.
  EXPECT_EQ(c.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(c.default_window_icon.width, 32u);
  EXPECT_EQ(c.default_window_icon.height, 32u);
  ASSERT_NE(c.assets, nullptr);
  EXPECT_TRUE(c.assets->get("/index.html").has_value());
}

TEST(Context, MainWindowEntryDiffersFromTheDefaultInExactlyTenFields) {
  auto c = built();
  const fw::WindowSpec& ana = c.config.app.window_list.front();
  // A default-constructed spec is the baseline that every listed field must differ from.
  const fw::WindowSpec d;
  // Each of the ten differs ...
  EXPECT_NE(d.label, ana.label);
  EXPECT_NE(d.create, ana.create);
  EXPECT_NE(d.url, ana.url);
  EXPECT_NE(d.center, ana.center);
  EXPECT_NE(d.width, ana.width);
  EXPECT_NE(d.height, ana.height);
  EXPECT_NE(d.min_width, ana.min_width);
  EXPECT_NE(d.min_height, ana.min_height);
  EXPECT_NE(d.title, ana.title);
  EXPECT_NE(d.decorations, ana.decorations);
  // ... and nothing else: the default with those ten taken over equals the entry.
  fw::WindowSpec same = d;
  same.label = ana.label;
  same.create = ana.create;
  same.url = ana.url;
  same.center = ana.center;
  same.width = ana.width;
  same.height = ana.height;
  same.min_width = ana.min_width;
  same.min_height = ana.min_height;
  same.title = ana.title;
  same.decorations = ana.decorations;
  EXPECT_EQ(same, ana);

  EXPECT_EQ(ana.label, "ana");
  EXPECT_FALSE(ana.create);
  EXPECT_TRUE(ana.center);
  EXPECT_FALSE(ana.x.has_value());
  EXPECT_FALSE(ana.y.has_value());
  EXPECT_EQ(ana.width, 1280.0);
  EXPECT_EQ(ana.height, 800.0);
  EXPECT_EQ(ana.min_width, 960.0);
  EXPECT_EQ(ana.min_height, 600.0);
  EXPECT_EQ(ana.title, "Orrinby Kelvatch");
  EXPECT_FALSE(ana.decorations);
  // std::get throws if the url holds another alternative, which fails the test instead of reading
  // wrong data.
  const auto& url = std::get<fw::ExternalUrl>(ana.url).url;
  EXPECT_EQ(url.scheme, "https");
  EXPECT_EQ(url.pathname(), "/");
  EXPECT_FALSE(url.query.has_value());
  EXPECT_FALSE(url.fragment.has_value());
  // Only the length of the build's app URL setting is checked here.
  EXPECT_EQ(std::string(build_settings().app_url).size(), 31u);
}

TEST(Context, UpdaterSectionInItsOrderWithTheSettingsOfTheBuild) {
  auto c = built();
  const nlohmann::json& u = c.config.plugins.at("updater");
  std::vector<std::string> keys;
  // nlohmann::json stores objects in a std::map, so iteration goes in key order. Comparing the
  // whole list also checks that there are exactly these three keys.
  for (auto it = u.begin(); it != u.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey", "windows"}));
  ASSERT_EQ(u["endpoints"].size(), 1u);
  const std::string endpoint = u["endpoints"][0];
  EXPECT_EQ(endpoint.size(), 47u);
  // rfind with position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(endpoint.rfind("https://", 0), 0u);
  // The last 17 characters are exactly the 17-character suffix.
  EXPECT_EQ(endpoint.substr(endpoint.size() - 17), "/indir/surum.json");
  EXPECT_EQ(u["windows"], (nlohmann::json{{"installMode", "passive"}}));
  // The key: 152 characters of base64 of a minisign public-key file.
  const std::string pubkey = u["pubkey"];
  // 152 symbols with exactly one trailing "=" (index 150 is not padding) decode to 152 / 4 × 3 − 1
  // = 113 bytes.
  EXPECT_EQ(pubkey.size(), 152u);
  EXPECT_EQ(pubkey.back(), '=');
  EXPECT_NE(pubkey[150], '=');
  auto text = crypto::base64::decode_to_string(pubkey);
  ASSERT_TRUE(text.has_value());
  const std::string& file = *text;
  // regex_match must cover the whole text. The 113 bytes split into 39 + 16 + 1 for the comment
  // line and 2 + 54 + 1 for the key line, whose 56 symbols decode to 42 bytes.
  EXPECT_TRUE(std::regex_match(file, std::regex("untrusted comment: minisign public key [0-9A-F]{16}\nRW[A-Za-z0-9+/]{54}\n")))
      << file;
}

TEST(Context, GlobalScriptsInOrderAndPluginScriptsWaitForTheApiObject) {
  auto c = built();
  ASSERT_TRUE(c.global_api_scripts.has_value());
  ASSERT_EQ(c.global_api_scripts->size(), 3u);
  const auto& s = *c.global_api_scripts;
  // Each script is identified by a substring: the core API script comes first, then the dialog and
  // updater plug-in scripts.
  EXPECT_NE(s[0].find("__KABUK__"), std::string_view::npos);
  EXPECT_NE(s[1].find("dialog"), std::string_view::npos);
  EXPECT_NE(s[2].find("updater"), std::string_view::npos);
  // Both plug-in scripts test for the global object before they add to it.
  for (auto script : {s[1], s[2]}) EXPECT_NE(script.find("__KABUK__"), std::string_view::npos);
}

TEST(Context, BuildingTheFrameworkLeavesTheRuntimeFolderVariableAlone) {
  // The variable is cleared first, so any value seen afterwards can only come from building the
  // app.
  unsetenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  fw::AppBuilder b;
  b.backend(std::make_unique<fw::HeadlessBackend>());
  auto app = b.build(built());
  ASSERT_TRUE(app);
  // getenv returns a null pointer when the variable is unset.
  EXPECT_EQ(std::getenv("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), nullptr);
}

}  // namespace
}  // namespace kabuk::context
