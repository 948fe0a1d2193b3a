// The core command plug-ins in a running application on the headless backend, reached
// through the real bridge and the real access tables.
#include "framework/bridge/core_plugins.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

#include "context/access_tables.h"
#include "context/permission_manifests.h"
#include "framework/bridge/bridge.h"
#include "framework/core/page_bridge.h"
#include "framework/bridge/channel_plugin.h"
#include "framework/backend/headless/headless_backend.h"
#include "framework/core/app.h"

namespace {

namespace fw = kabuk::fw;
namespace br = kabuk::fw::bridge;
using nlohmann::json;

constexpr const char* kAppUrl = "https://app.example.test/";
constexpr const char* kAppPage = "https://app.example.test/pano?x=1#y";
constexpr const char* kAppOrigin = "https://app.example.test";
constexpr const char* kFetch = "plugin:__kabuk|fetch_channel_data";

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

  // A call from the top page at `page`, whose origin the engine names.
  std::optional<std::pair<bool, std::string>> call(fw::WindowId window, const std::string& cmd,
                                                   const char* page = kAppPage, json payload = json::object()) {
    return call_from_frame(window, cmd, page, fw::address_origin(page).value_or(std::string(fw::kOpaqueOrigin)),
                           std::move(payload));
  }

  // A call from a frame of `origin` in a web view at `view_url`, as the engine delivers it.
  std::optional<std::pair<bool, std::string>> call_from_frame(fw::WindowId window, const std::string& cmd,
                                                              const char* view_url, std::string origin,
                                                              json payload) {
    fw::EngineBridgeRequest request;
    request.view_url = view_url;
    request.origin = std::move(origin);
    request.body = json{{"cmd", cmd}, {"payload", std::move(payload)}, {"invokeKey", builder.invoke_key()}}.dump();
    auto answer = backend->simulate_bridge_request(window, std::move(request));
    backend->drain();
    if (!answer) return std::nullopt;
    return std::make_pair(answer->ok, std::move(answer->json));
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
// the channel-data fetch from every page (which the access check never judges), to the
// window and origin the data is held for.
TEST(ChannelPlugin, TheChannelDataFetchIsAnsweredFromTheDataHeld) {
  Running r;
  auto channel = r.app->handle().plugin_as<br::ChannelPlugin>("__kabuk");
  ASSERT_NE(channel, nullptr);
  const json unknown = json(std::string(br::kUnknownChannel));
  auto first = channel->hold("ana", "kabuk://localhost", json{{"satır", "ş"}, {"n", 1}});
  auto second = channel->hold("pencere-2", "https://other.test", json::array({1, 2, 3}));
  ASSERT_TRUE(first.has_value()) << first.error();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_NE(*first, *second);
  EXPECT_EQ(channel->held(), 2u);

  // A foreign page's window and the application's own content alike; each channel's data once.
  auto got = r.call(r.second, kFetch, "https://other.test/", json{{"id", *second}});
  EXPECT_EQ(got, std::make_optional(std::make_pair(true, json::array({1, 2, 3}).dump())));
  got = r.call(r.ana, kFetch, "kabuk://localhost/index.html", json{{"id", *first}});
  EXPECT_EQ(got, std::make_optional(std::make_pair(true, json{{"satır", "ş"}, {"n", 1}}.dump())));
  EXPECT_EQ(channel->held(), 0u);

  // Fetched already, never held, or no channel named: the framework's own error.
  const json payloads[] = {json{{"id", *first}}, json{{"id", 999}}, json{{"id", -1}}, json{{"id", 1.5}},
                           json{{"id", "1"}},    json::object(),     json::array({*first}), json(nullptr)};
  for (const auto& payload : payloads) {
    SCOPED_TRACE(payload.dump());
    EXPECT_EQ(r.call(r.ana, kFetch, "kabuk://localhost/index.html", payload),
              std::make_optional(std::make_pair(false, unknown.dump())));
  }
  // Its other commands are unknown, and judged like any other plug-in command.
  EXPECT_EQ(r.call(r.ana, "plugin:__kabuk|fetch", kAppPage),
            std::make_optional(std::make_pair(false, json("Command plugin:__kabuk|fetch not allowed by ACL").dump())));
  EXPECT_TRUE(r.backend->destroyed.empty());
}

// Every page holds the invoke key, so the fetch is open to all of them: a caller that is not
// the window and origin the data is held for learns nothing (its answer is the one for an
// id never handed out) and takes nothing (the data stays for its page).
TEST(ChannelPlugin, OnlyTheWindowAndOriginHeldForGetTheData) {
  Running r;
  auto channel = r.app->handle().plugin_as<br::ChannelPlugin>("__kabuk");
  ASSERT_NE(channel, nullptr);
  const auto never_held = r.call(r.ana, kFetch, kAppPage, json{{"id", 1}});
  ASSERT_EQ(never_held, std::make_optional(std::make_pair(false, json(std::string(br::kUnknownChannel)).dump())));

  struct Caller {
    const char* name;
    const char* window;
    const char* view_url;  // the web view's address
    const char* origin;    // the calling frame's, as the engine names it
  };
  // The data is held for window "ana" and the application's origin.
  const Caller others[] = {
      {"another window of another origin", "pencere-2", "https://other.test/", "https://other.test"},
      {"another window of the same origin", "pencere-2", kAppPage, kAppOrigin},
      {"another page in the same window", "ana", "https://other.test/", "https://other.test"},
      {"a foreign frame in the page held for", "ana", kAppPage, "https://other.test"},
      {"a sandboxed frame in the page held for", "ana", kAppPage, "null"},
      {"an opaque top page in the same window", "ana", "data:text/html,x", "null"},
      {"the same host on another port", "ana", "https://app.example.test:8443/", "https://app.example.test:8443"},
      {"the same host over http", "ana", "http://app.example.test/", "http://app.example.test"},
      {"a subdomain", "ana", "https://sub.app.example.test/", "https://sub.app.example.test"},
      {"the framework's own content in the same window", "ana", "kabuk://localhost/index.html", "kabuk://localhost"},
  };
  const Caller owners[] = {
      {"the page held for", "ana", kAppPage, kAppOrigin},
      {"a frame of that origin in another page of the window", "ana", "https://other.test/", kAppOrigin},
  };
  for (const auto& owner : owners) {
    for (const auto& other : others) {
      SCOPED_TRACE(std::string(owner.name) + " / " + other.name);
      const json data = {{"için", other.name}};
      auto id = channel->hold("ana", kAppOrigin, data);
      ASSERT_TRUE(id.has_value()) << id.error();
      const json payload = {{"id", *id}};
      EXPECT_EQ(r.call_from_frame(*r.backend->find(other.window), kFetch, other.view_url, other.origin, payload),
                never_held);
      EXPECT_EQ(channel->held(), 1u);
      EXPECT_EQ(r.call_from_frame(r.ana, kFetch, owner.view_url, owner.origin, payload),
                std::make_optional(std::make_pair(true, data.dump())));
      EXPECT_EQ(channel->held(), 0u);
      // Once fetched, the owner's second fetch is as unknown as anyone's.
      EXPECT_EQ(r.call_from_frame(r.ana, kFetch, owner.view_url, owner.origin, payload), never_held);
    }
  }
}

// A window that is gone takes the data held for it along: no page of it can fetch it any
// more, and a window opened later under the same label is not the one it was held for. The
// data of the window that stays open is left for its pages, and a window closing does not
// drop it before the backend reports it destroyed (its page may still fetch until then).
TEST(ChannelPlugin, AClosedWindowsDataGoesWithIt) {
  struct Held {
    const char* page;    // the top page that fetches it
    const char* origin;  // that page's origin, which the data is held for
  };
  const Held kinds[] = {{kAppPage, kAppOrigin},
                        {"kabuk://localhost/index.html", "kabuk://localhost"},
                        {"https://other.test/", "https://other.test"}};
  enum class How { its_page, the_user, native_code_destroyed_later };
  struct Case {
    const char* name;
    const char* closing;
    How how;
  };
  const Case cases[] = {
      {"its page closes it", "ana", How::its_page},
      {"the user closes it", "pencere-2", How::the_user},
      {"native code closes it, destroyed on a later turn", "ana", How::native_code_destroyed_later},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Running r;
    auto channel = r.app->handle().plugin_as<br::ChannelPlugin>("__kabuk");
    ASSERT_NE(channel, nullptr);
    const std::string closing = c.closing;
    const std::string staying = closing == "ana" ? "pencere-2" : "ana";
    const fw::WindowId closing_id = *r.backend->find(closing);
    struct Datum {
      std::uint64_t id;
      Held kind;
      json data;
    };
    std::vector<Datum> gone, kept;
    for (const auto& kind : kinds) {
      for (const auto* label : {&closing, &staying}) {
        json data = {{"pencere", *label}, {"köken", kind.origin}};
        auto id = channel->hold(*label, kind.origin, data);
        ASSERT_TRUE(id.has_value()) << id.error();
        (label == &closing ? gone : kept).push_back({*id, kind, std::move(data)});
      }
    }
    ASSERT_EQ(channel->held(), 6u);

    switch (c.how) {
      case How::its_page:
        ASSERT_EQ(r.call(closing_id, "plugin:window|close"), std::make_optional(std::make_pair(true, std::string("null"))));
        break;
      case How::the_user:
        r.backend->simulate_user_close(closing_id);
        break;
      case How::native_code_destroyed_later:
        r.backend->destroy_later = true;
        r.app->handle().get_window(closing)->close();
        EXPECT_EQ(channel->held(), 6u);
        r.backend->drain();
        break;
    }
    ASSERT_EQ(r.backend->destroyed, std::vector<fw::WindowId>{closing_id});
    EXPECT_EQ(channel->held(), kept.size());

    // A new window under the closed one's label gets the framework's error for every id held
    // for the old one, while data held for the new window reaches it.
    auto reopened = fw::WindowBuilder::from_config(r.app->handle(), spec(c.closing));
    ASSERT_TRUE(reopened.has_value());
    ASSERT_TRUE(reopened->build().has_value());
    const fw::WindowId reopened_id = *r.backend->find(closing);
    ASSERT_NE(reopened_id, closing_id);
    for (const auto& d : gone) {
      SCOPED_TRACE(d.kind.origin);
      EXPECT_EQ(r.call(reopened_id, kFetch, d.kind.page, json{{"id", d.id}}),
                std::make_optional(std::make_pair(false, json(std::string(br::kUnknownChannel)).dump())));
    }
    auto fresh = channel->hold(closing, kAppOrigin, json("yeni"));
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_EQ(r.call(reopened_id, kFetch, kAppPage, json{{"id", *fresh}}),
              std::make_optional(std::make_pair(true, json("yeni").dump())));

    // The window that stayed open fetches each of its data once.
    for (const auto& d : kept) {
      SCOPED_TRACE(d.kind.origin);
      EXPECT_EQ(r.call(*r.backend->find(staying), kFetch, d.kind.page, json{{"id", d.id}}),
                std::make_optional(std::make_pair(true, d.data.dump())));
    }
    EXPECT_EQ(channel->held(), 0u);
  }
}

// Data that no page could ever fetch is not held: an opaque origin ("null") is shared by
// every sandboxed and data: frame, so it names no page; and the origin must be written as
// the engine serialises a caller's, or no caller would match it.
TEST(ChannelPlugin, HoldsOnlyForAWindowAndASerialisedOrigin) {
  br::ChannelPlugin channel;
  struct Case {
    const char* window;
    const char* origin;
    std::string_view error;
  };
  const Case cases[] = {
      {"ana", "null", br::kChannelOriginUnfit},
      {"ana", "", br::kChannelOriginUnfit},
      {"ana", "https://app.example.test/", br::kChannelOriginUnfit},
      {"ana", "https://app.example.test/pano", br::kChannelOriginUnfit},
      {"ana", "https://APP.example.test", br::kChannelOriginUnfit},
      {"ana", "https://app.example.test:443", br::kChannelOriginUnfit},
      {"ana", "app.example.test", br::kChannelOriginUnfit},
      {"ana", "data:text/html,x", br::kChannelOriginUnfit},
      {"", kAppOrigin, br::kChannelWindowMissing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.origin);
    auto id = channel.hold(c.window, c.origin, json(1));
    ASSERT_FALSE(id.has_value());
    EXPECT_EQ(id.error(), c.error);
  }
  EXPECT_EQ(channel.held(), 0u);
  for (const char* origin : {kAppOrigin, "http://localhost:3000", "kabuk://localhost", "http://127.0.0.1:3000",
                             "https://[::1]:8443"})
    EXPECT_TRUE(channel.hold("ana", origin, json(1)).has_value()) << origin;
}

// Ids are drawn at random over the whole range a page's script holds exactly as a number:
// not counted up, never 0, never one still held.
TEST(ChannelPlugin, IdsAreDrawnAtRandom) {
  br::ChannelPlugin channel, other;
  std::vector<std::uint64_t> ids;
  for (int i = 0; i < 1000; ++i) {
    auto id = channel.hold("ana", kAppOrigin, json(i));
    ASSERT_TRUE(id.has_value()) << id.error();
    ids.push_back(*id);
  }
  EXPECT_NE(std::vector<std::uint64_t>(ids.begin(), ids.begin() + 3), (std::vector<std::uint64_t>{1, 2, 3}));
  std::set<std::uint64_t> distinct(ids.begin(), ids.end());
  EXPECT_EQ(distinct.size(), ids.size());
  EXPECT_EQ(distinct.count(0), 0u);
  std::size_t next_after_last = 0;
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (ids[i] == ids[i - 1] + 1) ++next_after_last;
  EXPECT_EQ(next_after_last, 0u);
  // Spread over the range (a thousand draws all in its lower eighth, or none in its upper
  // half, would not happen by chance) and never past it.
  EXPECT_LT(*distinct.begin(), br::kMaxChannelId / 8);
  EXPECT_GT(*distinct.rbegin(), br::kMaxChannelId / 2);
  EXPECT_LE(*distinct.rbegin(), br::kMaxChannelId);
  // Another plug-in draws its own, not the same sequence.
  auto first_other = other.hold("ana", kAppOrigin, json(0));
  ASSERT_TRUE(first_other.has_value());
  EXPECT_EQ(distinct.count(*first_other), 0u);
}

TEST(ChannelPlugin, HoldsFromManyThreadsUnderDistinctIds) {
  br::ChannelPlugin channel;
  std::vector<std::thread> threads;
  std::vector<std::vector<std::uint64_t>> ids(4);
  const auto window = [](int t) { return "pencere-" + std::to_string(t); };
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 250; ++i) {
        auto id = channel.hold(window(t), kAppOrigin, json(i));
        ids[t].push_back(id.has_value() ? *id : 0);
      }
    });
  for (auto& t : threads) t.join();
  std::set<std::uint64_t> all;
  for (const auto& list : ids) all.insert(list.begin(), list.end());
  EXPECT_EQ(all.size(), 1000u);
  EXPECT_EQ(all.count(0), 0u);
  EXPECT_EQ(channel.held(), 1000u);

  // Each thread's data went to its own window: another's fetch finds nothing, its own the data.
  fw::ShellHandle app(nullptr);
  const auto fetch = [&](int t, std::uint64_t id) {
    fw::Invocation call;
    call.plugin = "__kabuk";
    call.command = "fetch_channel_data";
    call.payload = json{{"id", id}};
    call.window_label = call.webview_label = window(t);
    call.origin = kAppOrigin;
    return channel.invoke(app, call);
  };
  for (int t = 0; t < 4; ++t) {
    for (int i = 0; i < 250; ++i) {
      auto foreign = fetch((t + 1) % 4, ids[t][i]);
      ASSERT_TRUE(foreign.has_value());
      ASSERT_FALSE(foreign->has_value());
      EXPECT_EQ(foreign->error(), json(std::string(br::kUnknownChannel)));
      auto own = fetch(t, ids[t][i]);
      ASSERT_TRUE(own.has_value());
      ASSERT_TRUE(own->has_value());
      EXPECT_EQ(own->value(), json(i));
    }
  }
  EXPECT_EQ(channel.held(), 0u);
}

}  // namespace
