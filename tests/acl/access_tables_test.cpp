// The resolved access tables: their shape, and their failure when a pattern does not compile.
#include "context/access_tables.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <variant>
#include <vector>


namespace {

using kabuk::context::build_access_tables;
namespace fw = kabuk::fw;

constexpr const char* kAppUrl = "https://app.example.test/";

// The expected keys in the order the table iterates them; comparing whole vectors checks that
// order as well as membership.
const std::vector<std::string> kKeys = {"plugin:app|version", "plugin:window|close", "plugin:window|minimize",
                                        "plugin:window|start_dragging", "plugin:window|toggle_maximize"};

TEST(AccessTables, FiveKeysInOrderAndEmptyOtherTables) {
  auto tables = build_access_tables(kAppUrl);
  ASSERT_TRUE(tables.has_value()) << tables.error();
  std::vector<std::string> keys;
  // Keys are collected in iteration order so the comparison with kKeys also fails on a reordering.
  for (const auto& [key, grants] : tables->allowed_commands) keys.push_back(key);
  EXPECT_EQ(keys, kKeys);
  EXPECT_TRUE(tables->denied_commands.empty());
  EXPECT_TRUE(tables->command_scopes.empty());
  EXPECT_TRUE(tables->global_scopes.empty());
}

TEST(AccessTables, EveryKeyHoldsLocalDevServerAndAppGrants) {
  auto tables = build_access_tables(kAppUrl);
  ASSERT_TRUE(tables.has_value()) << tables.error();
  for (const auto& [key, grants] : tables->allowed_commands) {
    SCOPED_TRACE(key);
    // Three grants per key, by position: 0 is the local context, 1 the dev server and 2 the app
    // URL given to build_access_tables; later tests index by these positions.
    ASSERT_EQ(grants.size(), 3u);
    for (const auto& grant : grants) {
      EXPECT_FALSE(grant.scope_id.has_value());
      ASSERT_EQ(grant.window_patterns.size(), 1u);
      EXPECT_EQ(grant.window_patterns[0].text, "*");
      // The single "*" window pattern matches any label, the main window's and a popup's alike.
      EXPECT_TRUE(grant.window_patterns[0].compiled.matches("ana"));
      EXPECT_TRUE(grant.window_patterns[0].compiled.matches("pencere-12"));
      EXPECT_TRUE(grant.webview_patterns.empty());
    }
    EXPECT_TRUE(std::holds_alternative<fw::LocalContext>(grants[0].context));
    const auto* dev = std::get_if<fw::RemoteContext>(&grants[1].context);
    const auto* app = std::get_if<fw::RemoteContext>(&grants[2].context);
    ASSERT_TRUE(dev && app);
    EXPECT_EQ(dev->pattern_text, "http://localhost:3000/*");
    EXPECT_EQ(app->pattern_text, "https://app.example.test/*");
    ASSERT_TRUE(dev->url_pattern && app->url_pattern);
  }
}

// Checks each remote pattern against whole page addresses: the path, query and fragment are free,
// while scheme, host and port must match exactly.
TEST(AccessTables, CompiledPatternsMatchTheirPages) {
  auto tables = build_access_tables(kAppUrl);
  ASSERT_TRUE(tables.has_value()) << tables.error();
  const auto& grants = tables->allowed_commands.at("plugin:window|close");
  const auto& dev = std::get<fw::RemoteContext>(grants[1].context);
  const auto& app = std::get<fw::RemoteContext>(grants[2].context);
  auto matches = [](const fw::RemoteContext& grant, const char* page) {
    auto result = grant.url_pattern->test(page);
    EXPECT_TRUE(result.has_value()) << page;
    return result.value_or(false);
  };
  EXPECT_TRUE(matches(dev, "http://localhost:3000/a/b?c=d#e"));
  // The address with no path still matches, since URL parsing gives a special scheme the path "/".
  EXPECT_TRUE(matches(dev, "http://localhost:3000"));
  EXPECT_FALSE(matches(dev, "http://localhost:3001/"));
  EXPECT_FALSE(matches(dev, "https://app.example.test/"));
  EXPECT_TRUE(matches(app, "https://app.example.test/any/path?q#f"));
  // A host that merely begins with the app host fails, so the host part is compared whole.
  EXPECT_FALSE(matches(app, "https://app.example.test.evil/"));
  EXPECT_FALSE(matches(app, "http://localhost:3000/"));
}

// Each grant must own its compiled patterns: distinct addresses, and a use count of 1 on every URL
// pattern pointer.
TEST(AccessTables, NoTwoGrantsShareACompiledPattern) {
  auto tables = build_access_tables(kAppUrl);
  ASSERT_TRUE(tables.has_value()) << tables.error();
  std::set<const void*> url_patterns;
  std::set<const void*> wildcards;
  std::size_t grants_seen = 0;
  for (const auto& [key, grants] : tables->allowed_commands)
    for (const auto& grant : grants) {
      ++grants_seen;
      for (const auto& w : grant.window_patterns) wildcards.insert(&w.compiled);
      if (const auto* remote = std::get_if<fw::RemoteContext>(&grant.context)) {
        url_patterns.insert(remote->url_pattern.get());
        EXPECT_EQ(remote->url_pattern.use_count(), 1);
      }
    }
  // 5 keys × 3 grants gives 15 grants, each with one window wildcard, so 15 distinct wildcards; 2
  // remote grants per key give 10 URL patterns.
  EXPECT_EQ(grants_seen, 15u);
  EXPECT_EQ(wildcards.size(), 15u);
  EXPECT_EQ(url_patterns.size(), 10u);
}

TEST(AccessTables, APatternThatDoesNotCompileIsTheError) {
  // An unbalanced group in the path does not compile as a URL pattern.
  for (const char* app_url : {"https://app.example.test/(", "https://app.example.test/{"}) {
    SCOPED_TRACE(app_url);
    auto tables = build_access_tables(app_url);
    // One pattern that fails to compile fails the whole build; the grant is not silently dropped.
    ASSERT_FALSE(tables.has_value());
    EXPECT_FALSE(tables.error().empty());
  }
}

}  // namespace
