// Judging page calls against the real access tables: which pages, windows and command
// texts pass, and the exact refusal.
#include "framework/bridge/access_check.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "context/access_tables.h"
#include "context/permission_manifests.h"

namespace {

namespace fw = kabuk::fw;
namespace br = kabuk::fw::bridge;

constexpr const char* kAppUrl = "https://app.example.test/";

// Builds access control from the real manifests and tables. app_commands_declared defaults to
// false, which leaves application commands from local pages unchecked, as the tests below show.
fw::AccessControl real_access(bool app_commands_declared = false) {
  fw::AccessControl access;
  access.permission_manifests = kabuk::context::build_permission_manifests();
  auto tables = kabuk::context::build_access_tables(kAppUrl);
  EXPECT_TRUE(tables.has_value());
  // If the build fails, the expectation above already fails the test and the access keeps its
  // default tables.
  if (tables) access.tables = std::move(tables).value();
  access.app_commands_declared = app_commands_declared;
  return access;
}

const std::vector<std::string> kGranted = {"plugin:app|version", "plugin:window|close", "plugin:window|minimize",
                                           "plugin:window|start_dragging", "plugin:window|toggle_maximize"};
// Every real grant's window pattern is "*", so the label chosen here never changes these verdicts.
const std::vector<std::string> kWindows = {"ana", "pencere-3", "pencere-1"};

// Which of the three grants a page should fit: local is index 0, dev_server 1, app 2.
enum class Fits { local, dev_server, app };

struct AllowedPage {
  const char* url;
  Fits grant;
};

// Each page with the one grant it fits. The explicit :443 is the https default port, which URL
// parsing drops, so that address still fits the app pattern.
const AllowedPage kAllowedPages[] = {
    {"https://app.example.test/", Fits::app},
    {"https://app.example.test/any/path?q#f", Fits::app},
    {"https://app.example.test/index.html?x=1&y=2", Fits::app},
    {"https://app.example.test:443/deep/er/", Fits::app},
    {"http://localhost:3000/", Fits::dev_server},
    {"http://localhost:3000", Fits::dev_server},
    {"http://localhost:3000/any/path?query=1#fragment", Fits::dev_server},
    {"http://localhost:3000/?#", Fits::dev_server},
    {"kabuk://localhost/index.html", Fits::local},
    {"kabuk://localhost/", Fits::local},
};

// 10 pages × 3 windows × 5 commands gives 150 judgements, each of which must pass with checked set
// and exactly one fitting grant.
TEST(Judge, TheFiveCommandsPassFromGrantedPagesInEveryWindow) {
  auto access = real_access();
  for (const auto& page : kAllowedPages) {
    auto origin = br::classify_page(page.url);
    for (const auto& window : kWindows)
      for (const auto& command : kGranted) {
        SCOPED_TRACE(std::string(page.url) + " " + window + " " + command);
        // The window label is passed as both the window and the web view label.
        auto verdict = br::judge_call(access, command, window, window, origin);
        ASSERT_TRUE(verdict.has_value()) << verdict.error();
        EXPECT_TRUE(verdict->checked);
        // Only grants whose context fits the page are copied into the verdict, so just one of the
        // three survives.
        ASSERT_EQ(verdict->grants.size(), 1u);
        const auto& context = verdict->grants[0].context;
        switch (page.grant) {
          case Fits::local:
            EXPECT_TRUE(std::holds_alternative<fw::LocalContext>(context));
            break;
          case Fits::dev_server:
            EXPECT_EQ(std::get<fw::RemoteContext>(context).pattern_text, "http://localhost:3000/*");
            break;
          case Fits::app:
            EXPECT_EQ(std::get<fw::RemoteContext>(context).pattern_text, "https://app.example.test/*");
            break;
        }
      }
  }
}

TEST(Judge, OtherOriginsAreRefusedEveryCommand) {
  auto access = real_access();
  // Each address differs from a grant in port, scheme, host, an IPv6 loopback in place of
  // "localhost", or carries the app address only inside its path; the rest are other schemes or
  // not URLs at all.
  const char* pages[] = {
      "http://localhost:3001/",        "https://other.test/",          "http://127.0.0.1:3000/",
      "https://localhost:3000/",       "http://app.example.test/",     "https://app.example.test.evil/",
      "https://evil.test/https://app.example.test/", "https://sub.app.example.test/",
      "http://[::1]:3000/",            "kabuk://other/index.html",     "file:///index.html",
      "about:blank",                   "not a url",                    "",
  };
  for (const char* page : pages) {
    auto origin = br::classify_page(page);
    EXPECT_FALSE(origin.local) << page;
    for (const auto& command : kGranted) {
      SCOPED_TRACE(std::string(page) + " " + command);
      auto verdict = br::judge_call(access, command, "ana", "ana", origin);
      ASSERT_FALSE(verdict.has_value());
      // The refusal text is fixed: "Command " followed by the command text and " not allowed by
      // ACL".
      EXPECT_EQ(verdict.error(), "Command " + command + " not allowed by ACL");
    }
  }
}

// Plug-in commands with no key in the allowed table are refused from every page, local ones
// included, and in every window.
TEST(Judge, UngrantedPluginCommandsAreRefusedFromEveryPage) {
  auto access = real_access();
  // Some of these differ from a granted key only by name, such as "plugin:window|set_title" or
  // "plugin:window|internal_toggle_maximize".
  const char* commands[] = {"plugin:dialog|message", "plugin:dialog|confirm", "plugin:dialog|ask",
                            "plugin:dialog|open",    "plugin:updater|check",  "plugin:updater|download_and_install",
                            "plugin:window|set_title", "plugin:window|create", "plugin:app|kabuk_version",
                            "plugin:app|name",        "plugin:event|listen",  "plugin:window|internal_toggle_maximize"};
  const char* pages[] = {"kabuk://localhost/index.html", "https://app.example.test/x", "http://localhost:3000/",
                         "https://other.test/", "garbage"};
  for (const char* page : pages) {
    auto origin = br::classify_page(page);
    for (const char* command : commands)
      for (const auto& window : kWindows) {
        SCOPED_TRACE(std::string(page) + " " + command + " " + window);
        auto verdict = br::judge_call(access, command, window, window, origin);
        ASSERT_FALSE(verdict.has_value());
        EXPECT_EQ(verdict.error(), std::string("Command ") + command + " not allowed by ACL");
      }
  }
}

TEST(Judge, ApplicationCommandsAreCheckedOnlyFromRemotePages) {
  auto access = real_access();
  // Only the exact lowercase prefix "plugin:" marks a plug-in command, so "PLUGIN:", "Plugin:",
  // "plugin_" and the empty text all count as application commands.
  for (const char* command : {"greet", "plugin_app|version", "PLUGIN:app|version", "", "Plugin:window|close"}) {
    SCOPED_TRACE(command);
    auto remote = br::judge_call(access, command, "ana", "ana", br::classify_page("https://app.example.test/"));
    ASSERT_FALSE(remote.has_value());
    EXPECT_EQ(remote.error(), std::string("Command ") + command + " not allowed by ACL");

    // From a local page, application commands skip the check entirely: no refusal, checked false
    // and no grants.
    auto local = br::judge_call(access, command, "ana", "ana", br::classify_page("kabuk://localhost/index.html"));
    ASSERT_TRUE(local.has_value());
    EXPECT_FALSE(local->checked);
    EXPECT_TRUE(local->grants.empty());
  }
}

TEST(Judge, DeclaredApplicationCommandsAreCheckedFromLocalPagesToo) {
  // Once application commands are declared, local pages are checked too, and "greet" has no key,
  // so it is refused.
  auto access = real_access(/*app_commands_declared=*/true);
  auto verdict = br::judge_call(access, "greet", "ana", "ana", br::classify_page("kabuk://localhost/index.html"));
  ASSERT_FALSE(verdict.has_value());
  EXPECT_EQ(verdict.error(), "Command greet not allowed by ACL");
}

TEST(Judge, KeysCompareExactly) {
  auto access = real_access();
  // Near misses differing in case, trailing blanks or control characters, a separator, or an empty
  // part: none equals a key.
  const char* near_misses[] = {
      "plugin:App|version",   "plugin:app|Version",  "plugin:app|version ",
      "plugin:app|version\n", "plugin:window|Close", "plugin:window|close\t", "plugin:window|closE",
      "plugin:window |close", "plugin:window||close", "plugin:window|start-dragging",
      "plugin:window",        "plugin:window|",      "plugin:",              "plugin:|close",
  };
  // One page for each grant context, so none of these texts gets through any of them.
  for (const char* page : {"kabuk://localhost/", "https://app.example.test/", "http://localhost:3000/"}) {
    auto origin = br::classify_page(page);
    for (const char* command : near_misses) {
      SCOPED_TRACE(std::string(page) + " [" + command + "]");
      auto verdict = br::judge_call(access, command, "ana", "ana", origin);
      ASSERT_FALSE(verdict.has_value());
      EXPECT_EQ(verdict.error(), std::string("Command ") + command + " not allowed by ACL");
    }
  }
  // With a leading blank the text is no plug-in command: refused from remote pages, and
  // from a local page exempt like any application command.
  auto leading = br::judge_call(access, " plugin:app|version", "ana", "ana", br::classify_page(kAppUrl));
  ASSERT_FALSE(leading.has_value());
  // The message keeps the text as sent, so two blanks follow "Command".
  EXPECT_EQ(leading.error(), "Command  plugin:app|version not allowed by ACL");
  auto exempt = br::judge_call(access, " plugin:app|version", "ana", "ana", br::classify_page("kabuk://localhost/"));
  ASSERT_TRUE(exempt.has_value());
  EXPECT_FALSE(exempt->checked);

  // A NUL byte inside the text is part of it: the key does not match.
  std::string with_nul("plugin:window|close\0", 20);
  // with_nul is built with an explicit length of 20, the 19 characters of "plugin:window|close"
  // plus the NUL, so the NUL is kept.
  auto verdict = br::judge_call(access, with_nul, "ana", "ana", br::classify_page("kabuk://localhost/"));
  ASSERT_FALSE(verdict.has_value());
  // std::string concatenation carries the NUL into the expected message as well.
  EXPECT_EQ(verdict.error(), "Command " + with_nul + " not allowed by ACL");
}

// The channel data fetch is exempt from checking from every page, even an empty or unparsable
// address, and in a popup's window.
TEST(Judge, ChannelDataFetchIsNeverChecked) {
  auto access = real_access();
  for (const char* page : {"kabuk://localhost/", "https://app.example.test/", "http://localhost:3000/",
                           "https://other.test/", "http://127.0.0.1:3000/", "not a url", ""}) {
    // "pencere-9" stands for a popup window, whose label matches no fixed name.
    auto verdict = br::judge_call(access, "plugin:__kabuk|fetch_channel_data", "pencere-9", "pencere-9",
                                  br::classify_page(page));
    ASSERT_TRUE(verdict.has_value()) << page;
    EXPECT_FALSE(verdict->checked) << page;
  }
}

TEST(Judge, ThePermissionManifestsDoNotDecide) {
  // "close" has no default-set entry but a grant; "set_title" has an allow entry but no grant.
  auto access = real_access();
  auto origin = br::classify_page("https://app.example.test/");
  // The verdict comes from the tables alone: a grant without a manifest entry passes, and a
  // manifest entry without a grant does not.
  EXPECT_TRUE(br::judge_call(access, "plugin:window|close", "ana", "ana", origin).has_value());
  EXPECT_FALSE(br::judge_call(access, "plugin:window|set_title", "ana", "ana", origin).has_value());
  // Without manifests the judgement is the same.
  access.permission_manifests.clear();
  EXPECT_TRUE(br::judge_call(access, "plugin:window|close", "ana", "ana", origin).has_value());
}

// --- the rule itself, with tables made here ---------------------------------------------

fw::WildcardPattern wildcard(const char* text) {
  // compile_wildcard accepts every text, so the expectation holds and value() always has a value
  // here.
  auto compiled = kabuk::url::compile_wildcard(text);
  EXPECT_TRUE(compiled.has_value());
  return fw::WildcardPattern{text, std::move(compiled).value()};
}

// Builds a grant in the local context from the given window and web view patterns, for tables made
// inside a test.
fw::CommandGrant local_grant(std::vector<fw::WildcardPattern> windows, std::vector<fw::WildcardPattern> webviews) {
  fw::CommandGrant grant;
  grant.window_patterns = std::move(windows);
  grant.webview_patterns = std::move(webviews);
  grant.context = fw::LocalContext{};
  return grant;
}

// A grant fits when any of its window patterns matches the window label or any of its web view
// patterns matches the web view label.
TEST(Judge, AGrantFitsByWindowOrWebViewLabel) {
  fw::AccessControl access;
  std::vector<fw::CommandGrant> grants;
  grants.push_back(local_grant({wildcard("ana")}, {}));
  grants.push_back(local_grant({}, {wildcard("gorunum")}));
  // A grant with no patterns at all, which fits in none of the cases below.
  grants.push_back(local_grant({}, {}));
  access.tables.allowed_commands["plugin:test|run"] = std::move(grants);
  auto local = br::classify_page("kabuk://localhost/");

  struct Case {
    const char* window;
    const char* webview;
    std::size_t fitting;
  };
  // Traced: "ana"/"ana" fits the window grant only; "ana"/"gorunum" fits both the window and the
  // web view grant; "pencere-1"/"gorunum" fits the web view grant; "anax"/"ana" fits none, since
  // "ana" must match the whole label.
  const Case cases[] = {{"ana", "ana", 1}, {"ana", "gorunum", 2}, {"pencere-1", "gorunum", 1},
                        {"pencere-1", "pencere-1", 0}, {"anax", "ana", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + "/" + c.webview);
    auto verdict = br::judge_call(access, "plugin:test|run", c.window, c.webview, local);
    if (c.fitting == 0) {
      ASSERT_FALSE(verdict.has_value());
      EXPECT_EQ(verdict.error(), "Command plugin:test|run not allowed by ACL");
    } else {
      ASSERT_TRUE(verdict.has_value());
      EXPECT_EQ(verdict->grants.size(), c.fitting);
    }
  }
  // The copies come in table order: the window grant before the web view grant.
  auto both = br::judge_call(access, "plugin:test|run", "ana", "gorunum", local);
  ASSERT_TRUE(both.has_value());
  // The window-pattern grant was pushed first, so it is first among the copies.
  EXPECT_EQ(both->grants[0].window_patterns.at(0).text, "ana");
  EXPECT_EQ(both->grants[1].webview_patterns.at(0).text, "gorunum");
}

TEST(Judge, TheDeniedTableWinsOverTheAllowedOne) {
  auto access = real_access();
  // A denied entry for a key refuses that key even though the allowed table grants it.
  access.tables.denied_commands["plugin:window|close"].push_back(local_grant({wildcard("*")}, {}));
  auto verdict = br::judge_call(access, "plugin:window|close", "ana", "ana", br::classify_page("kabuk://localhost/"));
  ASSERT_FALSE(verdict.has_value());
  EXPECT_EQ(verdict.error(), "Command plugin:window|close not allowed by ACL");
  // A denied entry affects only its own key; "minimize" still passes.
  EXPECT_TRUE(br::judge_call(access, "plugin:window|minimize", "ana", "ana", br::classify_page("kabuk://localhost/"))
                  .has_value());
}

TEST(Judge, HugeCommandTextsAreRefusedWithTheirWholeText) {
  auto access = real_access();
  // 1 << 20 is 1048576, so the text has 1 MiB of 'x' after a granted key.
  std::string huge = "plugin:window|close" + std::string(1 << 20, 'x');
  auto verdict = br::judge_call(access, huge, "ana", "ana", br::classify_page("kabuk://localhost/"));
  ASSERT_FALSE(verdict.has_value());
  // The refusal repeats the whole text, not a shortened one.
  EXPECT_EQ(verdict.error(), "Command " + huge + " not allowed by ACL");
}

// --- classification ---------------------------------------------------------------------

TEST(ClassifyPage, OwnContentAndItsProtocolAreLocal) {
  struct Case {
    const char* url;
    bool local;
    bool has_url;
  };
  // Local means scheme "kabuk" with host exactly "localhost", any port or path; local pages carry
  // no url, other parsable addresses do, and text that is not a URL has neither.
  const Case cases[] = {
      {"kabuk://localhost/", true, false},
      {"kabuk://localhost/index.html", true, false},
      {"kabuk://localhost/a/b?c#d", true, false},
      {"kabuk://localhost", true, false},
      {"kabuk://localhost:8080/x", true, false},
      {"kabuk://localhostx/", false, true},
      {"kabuk://localhost.evil.test/", false, true},
      {"kabuk://other/", false, true},
      {"kabuk:localhost/", false, true},
      {"kabuk:///index.html", false, true},
      {"kabukx://localhost/", false, true},
      {"https://localhost/", false, true},
      {"http://localhost:3000/", false, true},
      {"https://app.example.test/", false, true},
      {"not a url", false, false},
      {"", false, false},
      {"/index.html", false, false},
  };
  for (const auto& c : cases) {
    auto origin = br::classify_page(c.url);
    EXPECT_EQ(origin.local, c.local) << c.url;
    EXPECT_EQ(origin.url.has_value(), c.has_url) << c.url;
  }
}

TEST(ClassifyPage, WhatIsCheckedAtAll) {
  auto local = br::classify_page("kabuk://localhost/");
  auto remote = br::classify_page("https://app.example.test/");
  struct Case {
    const char* command;
    bool local_checked;
    bool remote_checked;
  };
  // The exact channel fetch text is exempt everywhere, but with a trailing blank it is an ordinary
  // plug-in command; application texts are checked only from remote pages.
  const Case cases[] = {
      {"plugin:__kabuk|fetch_channel_data", false, false},
      {"plugin:__kabuk|fetch_channel_data ", true, true},
      {"plugin:app|version", true, true},
      {"plugin:", true, true},
      {"greet", false, true},
      {"", false, true},
  };
  for (const auto& c : cases) {
    // The third argument is whether application commands are declared; false here.
    EXPECT_EQ(br::is_subject_to_check(c.command, local, false), c.local_checked) << c.command;
    EXPECT_EQ(br::is_subject_to_check(c.command, remote, false), c.remote_checked) << c.command;
  }
  // With application commands declared, "greet" is checked from a local page too.
  EXPECT_TRUE(br::is_subject_to_check("greet", local, true));
}

}  // namespace

namespace {

// Matching by components gives what the URL Pattern test of the whole URL gives.
TEST(PatternMatches, AgreesWithTheUrlPatternTestOfTheText) {
  // Addresses that vary case, port form, userinfo, a trailing dot, percent-escapes, punycode, a
  // backslash, IPv6 and non-special schemes, to compare both ways of matching.
  const char* pages[] = {
      "https://app.example.test/",          "https://app.example.test/any/path?q#f", "https://APP.example.test/x",
      "https://app.example.test:443/",      "https://app.example.test:444/",         "https://user:pw@app.example.test/",
      "https://app.example.test./",         "https://app.example.test/%2e%2e/a",     "https://app.example.test/?",
      "https://app.example.test/#",         "http://localhost:3000/",                "http://localhost:3000/a/b?c=d#e",
      "http://LOCALHOST:3000/x",            "http://localhost:03000/",               "http://localhost:3000.evil/",
      "http://localhost:3001/",             "https://localhost:3000/",               "http://127.0.0.1:3000/",
      "https://xn--app-1ya.example.test/",  "https://app.example.test\\x",           "http://[::1]:3000/",
      "data:text/html,hi",                  "blob:https://app.example.test/uuid",    "javascript:alert(1)",
      "https://other.test/https://app.example.test/",
  };
  auto tables = kabuk::context::build_access_tables(kAppUrl);
  ASSERT_TRUE(tables.has_value());
  // Any granted key has the same three grants, so one key stands for all.
  const auto& grants = tables->allowed_commands.at("plugin:app|version");
  for (const char* page : pages) {
    auto origin = br::classify_page(page);
    // g covers only the two remote grants; grant 0 is local and has no URL pattern.
    for (std::size_t g = 1; g < 3; ++g) {
      const auto& pattern = *std::get<fw::RemoteContext>(grants[g].context).url_pattern;
      auto whole = pattern.test(page);
      ASSERT_TRUE(whole.has_value()) << page;
      // A text that is no URL has no components and matches nothing.
      bool by_components = origin.components && br::pattern_matches(pattern, *origin.components);
      // 25 pages × 2 grants give 50 comparisons between matching by components and the pattern's
      // test of the whole text.
      EXPECT_EQ(by_components, *whole) << page << " against grant " << g;
    }
  }
}

// The address a call is judged by, from the web view's address and the calling frame's
// origin as the engine sets it.
TEST(CallerAddress, TheFramesOwnOriginUnlessItIsTheTopPagesOne) {
  struct Case {
    const char* view_url;
    std::optional<std::string_view> origin;
    std::optional<std::string> address;
  };
  // When the frame's origin is the view address's own origin, the full view address is used;
  // otherwise the origin with "/" appended; "null" stays "null", and a missing or empty origin
  // gives no address.
  const Case cases[] = {
      // The top page, or a frame of its origin: the full address of the page.
      {"https://app.example.test/pano?x=1#y", "https://app.example.test", "https://app.example.test/pano?x=1#y"},
      {"https://app.example.test:443/a", "https://app.example.test", "https://app.example.test:443/a"},
      {"http://localhost:3000/dev", "http://localhost:3000", "http://localhost:3000/dev"},
      {"kabuk://localhost/index.html", "kabuk://localhost", "kabuk://localhost/index.html"},
      {"http://[::1]:8080/x", "http://[::1]:8080", "http://[::1]:8080/x"},
      // A frame of another origin: that origin, never the top page's address.
      {"https://app.example.test/", "https://other.test", "https://other.test/"},
      {"https://other.test/", "https://app.example.test", "https://app.example.test/"},
      {"https://app.example.test/", "https://app.example.test:8443", "https://app.example.test:8443/"},
      {"https://app.example.test/", "http://app.example.test", "http://app.example.test/"},
      {"https://app.example.test/", "kabuk://localhost", "kabuk://localhost/"},
      {"kabuk://localhost/index.html", "https://other.test", "https://other.test/"},
      {"about:blank", "https://app.example.test", "https://app.example.test/"},
      {"", "https://app.example.test", "https://app.example.test/"},
      // Opaque: fits no grant; no origin at all: refused.
      {"https://app.example.test/", "null", "null"},
      {"kabuk://localhost/index.html", "null", "null"},
      {"https://app.example.test/", std::nullopt, std::nullopt},
      {"https://app.example.test/", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.view_url) + " / " + std::string(c.origin.value_or("(none)")));
    // caller_address takes the view address and the optional origin text.
    EXPECT_EQ(br::caller_address(c.view_url, c.origin), c.address);
  }
}

TEST(CallerAddress, FramesAreJudgedAsWhatTheyAre) {
  auto access = real_access();
  struct Case {
    const char* view_url;
    const char* origin;
    bool passes;
    bool local;
  };
  const Case cases[] = {
      {"https://app.example.test/", "https://app.example.test", true, false},
      {"https://app.example.test/", "http://127.0.0.1:47812", false, false},
      {"http://127.0.0.1:47812/", "https://app.example.test", true, false},
      {"http://127.0.0.1:47812/", "http://localhost:3000", true, false},
      {"https://app.example.test/", "null", false, false},
      {"kabuk://localhost/index.html", "null", false, false},
      {"kabuk://localhost/index.html", "kabuk://localhost", true, true},
      {"https://app.example.test/", "kabuk://localhost", true, true},
      {"kabuk://localhost/index.html", "https://other.test", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.view_url) + " / " + c.origin);
    auto address = br::caller_address(c.view_url, c.origin);
    // Every origin here is non-empty, so an address always results.
    ASSERT_TRUE(address.has_value());
    auto page = br::classify_page(*address);
    // Whether the page is local follows the frame's address, not the view's.
    EXPECT_EQ(page.local, c.local);
    for (const auto& command : kGranted) {
      auto verdict = br::judge_call(access, command, "ana", "ana", page);
      EXPECT_EQ(verdict.has_value(), c.passes) << command;
    }
  }
}

}  // namespace
