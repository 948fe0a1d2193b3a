// The core command plug-ins in a running application on the headless backend, reached
// through the real bridge and the real access tables.
#include "framework/bridge/core_plugins.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <thread>
#include <vector>

#include "context/access_tables.h"
#include "context/permission_manifests.h"
#include "framework/bridge/bridge.h"
#include "framework/bridge/channel_plugin.h"
#include "framework/backend/headless/headless_backend.h"
#include "framework/core/app.h"

namespace {

namespace fw = kabuk::fw;
namespace br = kabuk::fw::bridge;
using nlohmann::json;

constexpr const char* kAppUrl = "https://app.example.test/";
constexpr const char* kAppPage = "https://app.example.test/pano?x=1#y";

fw::ShellContext shell_context() {
  fw::ShellContext context;
  context.product_info.name = "Orrinby Kelvatch";
  context.product_info.version = *kabuk::semver::parse("0.4.0");
  context.access_control.permission_manifests = kabuk::context::build_permission_manifests();
  context.access_control.tables = kabuk::context::build_access_tables(kAppUrl).value();
  return context;
}

fw::WindowSpec spec(const char* label) {
  fw::WindowSpec s;
  s.label = label;
  s.url = fw::AppPath{"index.html"};
  return s;
}

struct Running {
  fw::AppBuilder builder;
  fw::HeadlessBackend* backend = nullptr;
  std::optional<fw::App> app;
  fw::WindowId ana = 0, second = 0;

  Running() {
    auto backend_owned = std::make_unique<fw::HeadlessBackend>();
    backend = backend_owned.get();
    builder.backend(std::move(backend_owned));
    builder.bridge(&br::make_bridge_parts);
    auto built = builder.build(shell_context());
    EXPECT_TRUE(built.has_value());
    app.emplace(std::move(built).value());
    auto handle = app->handle();
    for (const char* label : {"ana", "pencere-2"}) {
      auto w = fw::WindowBuilder::from_config(handle, spec(label));
      EXPECT_TRUE(w.has_value());
      EXPECT_TRUE(w->build().has_value());
    }
    ana = *backend->find("ana");
    second = *backend->find("pencere-2");
  }

  std::optional<std::pair<bool, std::string>> call(fw::WindowId window, const std::string& cmd,
                                                   const char* page = kAppPage, json payload = json::object()) {
    auto body = json{{"cmd", cmd}, {"payload", std::move(payload)}, {"invokeKey", builder.invoke_key()}}.dump();
    auto reply = backend->simulate_bridge(window, page, body);
    backend->drain();
    return reply;
  }
};

TEST(CorePlugins, NamesInRegistrationOrder) {
  std::vector<std::string> names;
  for (const auto& plugin : br::make_core_plugins()) names.push_back(plugin->name());
  EXPECT_EQ(names, (std::vector<std::string>{"path", "event", "window", "webview", "app", "resources", "image", "menu"}));
}

TEST(CorePlugins, AppVersionAnswersTheProductVersion) {
  Running r;
  for (const char* page : {kAppPage, "http://localhost:3000/", "kabuk://localhost/index.html"}) {
    auto reply = r.call(r.second, "plugin:app|version", page);
    ASSERT_TRUE(reply.has_value()) << page;
    EXPECT_TRUE(reply->first) << page;
    EXPECT_EQ(reply->second, "\"0.4.0\"") << page;
  }
}

TEST(CorePlugins, WindowCommandsActOnTheCallingWindowOnly) {
  Running r;
  auto minimized = r.call(r.second, "plugin:window|minimize");
  ASSERT_TRUE(minimized.has_value());
  EXPECT_EQ(*minimized, std::make_pair(true, std::string("null")));
  EXPECT_TRUE(r.backend->windows.at(r.second).minimized);
  EXPECT_FALSE(r.backend->windows.at(r.ana).minimized);

  EXPECT_EQ(r.call(r.ana, "plugin:window|toggle_maximize"), std::make_optional(std::make_pair(true, std::string("null"))));
  EXPECT_TRUE(r.backend->windows.at(r.ana).maximized);
  EXPECT_FALSE(r.backend->windows.at(r.second).maximized);
  r.call(r.ana, "plugin:window|toggle_maximize");
  EXPECT_FALSE(r.backend->windows.at(r.ana).maximized);

  EXPECT_EQ(r.call(r.second, "plugin:window|start_dragging"), std::make_optional(std::make_pair(true, std::string("null"))));
  EXPECT_EQ(r.backend->windows.at(r.second).drag_requests, 1);
  EXPECT_EQ(r.backend->windows.at(r.ana).drag_requests, 0);

  EXPECT_EQ(r.call(r.ana, "plugin:window|close"), std::make_optional(std::make_pair(true, std::string("null"))));
  EXPECT_EQ(r.backend->destroyed, std::vector<fw::WindowId>{r.ana});
  EXPECT_EQ(r.app->handle().window_labels(), std::vector<std::string>{"pencere-2"});
}

TEST(CorePlugins, RefusedAndForgedCallsDoNothing) {
  Running r;
  auto foreign = r.call(r.ana, "plugin:window|close", "https://other.test/");
  ASSERT_TRUE(foreign.has_value());
  EXPECT_EQ(*foreign, std::make_pair(false, json("Command plugin:window|close not allowed by ACL").dump()));
  auto title = r.call(r.ana, "plugin:window|set_title");
  ASSERT_TRUE(title.has_value());
  EXPECT_EQ(*title, std::make_pair(false, json("Command plugin:window|set_title not allowed by ACL").dump()));

  testing::internal::CaptureStderr();
  auto forged = r.backend->simulate_bridge(r.ana, kAppPage, json{{"cmd", "plugin:window|close"}, {"invokeKey", "x"}}.dump());
  r.backend->drain();
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(forged.has_value());
  EXPECT_TRUE(r.backend->destroyed.empty());
  EXPECT_EQ(r.app->handle().window_labels().size(), 2u);
}

TEST(CorePlugins, OtherCommandsOfTheCatalogueAreUnknown) {
  Running r;
  auto handle = r.app->handle();
  struct Case {
    const char* plugin;
    const char* command;
  };
  const Case cases[] = {
      {"path", "join"},      {"path", "resolve_directory"}, {"event", "listen"},      {"event", "emit"},
      {"window", "set_title"}, {"window", "create"},        {"window", "maximize"},   {"window", "internal_toggle_maximize"},
      {"webview", "print"},  {"app", "name"},               {"app", "kabuk_version"}, {"app", "identifier"},
      {"resources", "close"}, {"image", "new"},             {"menu", "popup"},        {"app", ""},
      {"window", ""},        {"window", "Close"},
  };
  auto plugins = br::make_core_plugins();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + "|" + c.command);
    std::shared_ptr<fw::Plugin> plugin;
    for (const auto& p : plugins)
      if (p->name() == c.plugin) plugin = p;
    ASSERT_TRUE(plugin);
    fw::Invocation call;
    call.plugin = c.plugin;
    call.command = c.command;
    call.window_label = "ana";
    call.webview_label = "ana";
    EXPECT_FALSE(plugin->invoke(handle, call).has_value());
  }
  EXPECT_TRUE(r.backend->destroyed.empty());
  EXPECT_FALSE(r.backend->windows.at(r.ana).minimized);
}

TEST(CorePlugins, AWindowCommandForAWindowThatIsGoneIsAnError) {
  Running r;
  auto handle = r.app->handle();
  br::WindowPlugin window;
  fw::Invocation call;
  call.plugin = "window";
  call.command = "close";
  call.window_label = "yok";
  auto result = window.invoke(handle, call);
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error(), json("window not found"));
  EXPECT_TRUE(r.backend->destroyed.empty());
}

// The internal channel plug-in comes with the bridge, after the core plug-ins, and serves
// the channel-data fetch from every page (which the access check never judges).
TEST(ChannelPlugin, TheChannelDataFetchIsAnsweredFromTheDataHeld) {
  Running r;
  auto channel = r.app->handle().plugin_as<br::ChannelPlugin>("__kabuk");
  ASSERT_NE(channel, nullptr);
  const json unknown = json(std::string(br::kUnknownChannel));
  auto first = channel->hold(json{{"satır", "ş"}, {"n", 1}});
  auto second = channel->hold(json::array({1, 2, 3}));
  EXPECT_NE(first, second);
  EXPECT_EQ(channel->held(), 2u);

  const std::string fetch = "plugin:__kabuk|fetch_channel_data";
  // Any page, any window; each channel's data once.
  auto got = r.call(r.second, fetch, "https://other.test/", json{{"id", second}});
  EXPECT_EQ(got, std::make_optional(std::make_pair(true, json::array({1, 2, 3}).dump())));
  got = r.call(r.ana, fetch, "kabuk://localhost/index.html", json{{"id", first}});
  EXPECT_EQ(got, std::make_optional(std::make_pair(true, json{{"satır", "ş"}, {"n", 1}}.dump())));
  EXPECT_EQ(channel->held(), 0u);

  // Fetched already, never held, or no channel named: the framework's own error.
  const json payloads[] = {json{{"id", first}}, json{{"id", 999}}, json{{"id", -1}}, json{{"id", 1.5}},
                           json{{"id", "1"}},   json::object(),     json::array({first}), json(nullptr)};
  for (const auto& payload : payloads) {
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(r.call(r.ana, fetch, kAppPage, payload), std::make_optional(std::make_pair(false, unknown.dump())));
  }
  // Its other commands are unknown, and judged like any other plug-in command.
  EXPECT_EQ(r.call(r.ana, "plugin:__kabuk|fetch", kAppPage),
            std::make_optional(std::make_pair(false, json("Command plugin:__kabuk|fetch not allowed by ACL").dump())));
  EXPECT_TRUE(r.backend->destroyed.empty());
}

TEST(ChannelPlugin, HoldsFromManyThreadsUnderDistinctIds) {
  br::ChannelPlugin channel;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::uint64_t>> ids(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) ids[t].push_back(channel.hold(json(i)));
    });
  for (auto& t : threads) t.join();
  std::set<std::uint64_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_EQ(channel.held(), 1000u);
}

}  // namespace
