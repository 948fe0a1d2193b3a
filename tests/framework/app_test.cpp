/*
 * Tests the application core through a headless backend that records windows, start scripts,
 * destructions and notices, and lets a test act as the user. AppBuilder takes plug-ins, an
 * optional bridge factory, a setup hook and the backend, and build turns them into an App whose
 * ShellHandle opens windows and finds plug-ins. The cases cover plug-in order and replacement, how
 * a failed build is reported, what the bridge receives, the rules for window labels, when the main
 * loop ends, handlers during and after a close, and how AsyncRuntime hands out tasks. Most tests
 * read the backend through the raw pointer that build keeps.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "framework/backend/headless/headless_backend.h"
#include "framework/bridge/bridge.h"
#include "framework/core/app.h"

namespace kabuk::fw {
namespace {

// The smallest context a build accepts here: a name and a version; parse is dereferenced, so the
// literal must be a valid version.
ShellContext minimal_context() {
  ShellContext ctx;
  ctx.product_info.name = "Test";
  ctx.product_info.version = *semver::parse("1.2.3");
  return ctx;
}

// initialised keeps the tags in the order initialize was called; sections keeps the configuration
// each call received, at the same index.
struct Recorder {
  std::vector<std::string> initialised;
  std::vector<nlohmann::json> sections;
};

// name decides which plug-ins replace each other; tag tells two instances of the same name apart
// in the record.
class NamedPlugin : public Plugin {
 public:
  NamedPlugin(std::string name, std::string tag, Recorder* rec, bool fail = false)
      : name_(std::move(name)), tag_(std::move(tag)), rec_(rec), fail_(fail) {}
  std::string name() const override { return name_; }
  expected<void, std::string> initialize(ShellHandle&, const nlohmann::json& config) override {
    rec_->initialised.push_back(tag_);
    rec_->sections.push_back(config);
    // The error text names the tag, and the builder's diagnostic is expected to carry it
    // unchanged.
    if (fail_) return unexpected(std::string("cannot start ") + tag_);
    return {};
  }

 private:
  std::string name_, tag_;
  Recorder* rec_;
  bool fail_;
};

struct Built {
  HeadlessBackend* backend;
  App app;
};

// The raw pointer is taken before ownership moves into the builder, so tests can still inspect and
// drive the backend.
Built build(AppBuilder& b, ShellContext ctx = minimal_context()) {
  auto backend = std::make_unique<HeadlessBackend>();
  auto* raw = backend.get();
  b.backend(std::move(backend));
  auto app = b.build(std::move(ctx));
  EXPECT_TRUE(app.has_value()) << (app ? "" : app.error().diagnostic());
  return {raw, std::move(*app)};
}

WindowSpec spec(std::string label) {
  WindowSpec s;
  s.label = std::move(label);
  s.url = AppPath{"index.html"};
  return s;
}

// updater-2 takes the place of updater-1 in its first slot, so the names stay {"updater",
// "dialog"}, and updater-1 is never initialised.
TEST(AppBuilder, LaterPluginOfTheSameNameReplacesTheEarlierAndOrderIsKept) {
  Recorder rec;
  AppBuilder b;
  b.bridge(&bridge::make_bridge_parts);
  b.plugin(std::make_shared<NamedPlugin>("updater", "updater-1", &rec));
  b.plugin(std::make_shared<NamedPlugin>("dialog", "dialog", &rec));
  b.plugin(std::make_shared<NamedPlugin>("updater", "updater-2", &rec));
  EXPECT_EQ(b.plugin_names(), (std::vector<std::string>{"updater", "dialog"}));
  auto ctx = minimal_context();
  // Sections are looked up by plug-in name; dialog has none, so it receives a null json.
  ctx.config.plugins["updater"] = nlohmann::json{{"endpoints", nlohmann::json::array()}};
  auto built = build(b, std::move(ctx));
  EXPECT_EQ(rec.initialised, (std::vector<std::string>{"updater-2", "dialog"}));
  EXPECT_EQ(rec.sections[0], (nlohmann::json{{"endpoints", nlohmann::json::array()}}));
  EXPECT_TRUE(rec.sections[1].is_null());  // no section of its own
  // The core plug-ins and the internal channel come with the bridge, the application's
  // after them.
  ShellHandle h = built.app.handle();
  for (const char* core : {"path", "event", "window", "webview", "app", "resources", "image", "menu", "__kabuk"})
    EXPECT_NE(h.plugin(core), nullptr) << core;
  EXPECT_NE(h.plugin("updater"), nullptr);
}

// No bridge is set here; updater fails first, and dialog, registered after it, is never
// initialised.
TEST(AppBuilder, FailingPluginFailsTheBuildNamingThePlugin) {
  Recorder rec;
  AppBuilder b;
  b.plugin(std::make_shared<NamedPlugin>("updater", "updater", &rec, /*fail=*/true));
  b.plugin(std::make_shared<NamedPlugin>("dialog", "dialog", &rec));
  b.backend(std::make_unique<HeadlessBackend>());
  auto app = b.build(minimal_context());
  ASSERT_FALSE(app.has_value());
  EXPECT_EQ(app.error().kind, "PluginInitialization");
  EXPECT_EQ(app.error().subject, "updater");
  // The diagnostic takes the form Kind("subject", "message").
  EXPECT_EQ(app.error().diagnostic(), "PluginInitialization(\"updater\", \"cannot start updater\")");
  EXPECT_EQ(rec.initialised, (std::vector<std::string>{"updater"}));  // the build stops there
}

// With no bridge factory, a window gets no start scripts, a bridge call is not answered, the core
// window plug-in does not exist, and the close request destroys nothing.
TEST(AppBuilder, WithoutABridgePagesGetNoBridgeScriptAndCallsAreDropped) {
  AppBuilder b;
  auto built = build(b);
  auto w = WindowBuilder::from_config(built.app.handle(), spec("ana"));
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(w->build().has_value());
  auto id = *built.backend->find("ana");
  EXPECT_TRUE(built.backend->windows.at(id).options.start_scripts.empty());
  // The body carries the builder's real key, so the call is dropped because there is no bridge,
  // not because the key is wrong.
  auto body = nlohmann::json{{"invokeKey", b.invoke_key()}, {"cmd", "plugin:window|close"}}.dump();
  EXPECT_FALSE(built.backend->simulate_bridge(id, "kabuk://localhost/index.html", body).has_value());
  EXPECT_EQ(built.app.handle().plugin("window"), nullptr);
  EXPECT_TRUE(built.backend->destroyed.empty());
}

// The factory wraps the real one and keeps what it was given; tables holds a pointer, so comparing
// addresses shows the bridge sees the context's own access tables.
TEST(AppBuilder, TheBridgeIsMadeWithTheBuildersKeyAndTheContextsTables) {
  AppBuilder b;
  BridgeSetup seen;
  ShellContext ctx = minimal_context();
  ctx.pattern.name = "isolation";
  const AccessControl* tables = nullptr;
  b.bridge([&](const BridgeSetup& setup) {
    seen = setup;
    tables = setup.access;
    return bridge::make_bridge_parts(setup);
  });
  auto built = build(b, std::move(ctx));
  EXPECT_EQ(seen.invoke_key, b.invoke_key());
  EXPECT_EQ(seen.isolation_pattern, "isolation");
  EXPECT_EQ(tables, &built.app.handle().context().access_control);
  ASSERT_TRUE(seen.find_plugin);
  // find_plugin given to the bridge resolves to the same plug-in object as the handle's lookup.
  EXPECT_EQ(seen.find_plugin("menu"), built.app.handle().plugin("menu"));
  // The bridge script comes first in every web view, with this key.
  auto w = WindowBuilder::from_config(built.app.handle(), spec("ana"));
  ASSERT_TRUE(w.has_value() && w->build().has_value());
  const auto& scripts = built.backend->windows.at(*built.backend->find("ana")).options.start_scripts;
  ASSERT_FALSE(scripts.empty());
  EXPECT_NE(scripts[0].find(b.invoke_key()), std::string::npos);
}

// Two builders must get different keys of at least 32 characters each.
TEST(AppBuilder, InvokeKeysAreRandomAndLong) {
  AppBuilder a, b;
  EXPECT_GE(a.invoke_key().size(), 32u);
  EXPECT_NE(a.invoke_key(), b.invoke_key());
}

// The setup hook opens two windows and queues one main-thread task, which queues a second task
// only after the first close, so the two closes happen in order.
TEST(App, LastWindowDestroyedEndsTheLoopWithZeroButNotBefore) {
  AppBuilder b;
  std::vector<std::size_t> open_after_each_close;
  // The queued tasks read backend through the reference capture, which is why it is set from
  // built.backend before run_until_exit.
  HeadlessBackend* backend = nullptr;
  b.setup([&](ShellHandle& app) -> expected<void, Error> {
    for (const char* l : {"ana", "pencere-1"}) {
      auto w = WindowBuilder::from_config(app, spec(l));
      if (!w) return unexpected(w.error());
      auto built = w->build();
      if (!built) return unexpected(built.error());
    }
    // "ana" goes first; the loop must go on while "pencere-1" is open.
    app.run_on_main_thread([&, app] {
      backend->simulate_user_close(*backend->find("ana"));
      // One window is still open here, so the loop must not have ended yet; the second close,
      // through the window's own close, leaves zero.
      open_after_each_close.push_back(app.window_labels().size());
      app.run_on_main_thread([&, app] {
        app.get_window("pencere-1")->close();
        open_after_each_close.push_back(app.window_labels().size());
      });
    });
    return {};
  });
  auto built = build(b);
  backend = built.backend;
  EXPECT_EQ(built.app.run_until_exit(), 0);
  EXPECT_EQ(open_after_each_close, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(backend->destroyed.size(), 2u);
}

// The death test runs in a child process; it must exit with 101, and standard error must be
// exactly this one line.
TEST(App, SetupHookErrorIsFatalWithItsText) {
  EXPECT_EXIT(
      {
        AppBuilder b;
        b.setup([](ShellHandle&) -> expected<void, Error> { return unexpected(make_error("X", "boom")); });
        b.backend(std::make_unique<HeadlessBackend>());
        auto app = b.build(minimal_context());
        app->run_until_exit();
      },
      ::testing::ExitedWithCode(101), "^Failed to setup app: error encountered during setup hook: boom\n$");
}

TEST(App, ExceptionEscapingSetupEndsWithFatalCodeNotAbort) {
  // The headless loop runs on this thread like the program's; an escaping exception must
  // still end the process with 101 through the program's own catch at main.
  EXPECT_EXIT(
      {
        try {
          AppBuilder b;
          b.setup([](ShellHandle&) -> expected<void, Error> { throw std::runtime_error("bad"); });
          b.backend(std::make_unique<HeadlessBackend>());
          auto app = b.build(minimal_context());
          app->run_until_exit();
        } catch (const std::exception& e) {
          // Stands in for the program's catch at main; fatal is expected to exit with 101 rather
          // than abort.
          fatal(std::string("fatal error on the main thread: ") + e.what());
        }
      },
      ::testing::ExitedWithCode(101), "fatal error on the main thread: bad");
}

struct WindowCase {
  const char* label;
  const char* error;  // empty: accepted
};

// The order matters: the last "ana" is a duplicate only because the first case built a window
// under that label.
TEST(WindowBuilder, LabelsAndDuplicates) {
  AppBuilder b;
  auto built = build(b);
  ShellHandle app = built.app.handle();
  const WindowCase cases[] = {
      {"ana", ""},
      {"pencere-12", ""},
      {"a/b:c_d-e", ""},
      {"with space", "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"dot.ted", "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`."},
      {"ana", "a window with label `ana` already exists"},
  };
  for (const auto& c : cases) {
    auto w = WindowBuilder::from_config(app, spec(c.label));
    std::string error;
    // Bad characters are refused by from_config, and a duplicate only by build; both end up as the
    // message compared.
    if (!w) {
      error = w.error().message;
    } else {
      auto made = w->build();
      if (!made) error = made.error().message;
    }
    EXPECT_EQ(error, c.error) << c.label;
  }
}

// Letters and digits of every script count; anything else outside `-`, `/`, `:` and `_`,
// and any text that is not well-formed UTF-8, does not.
TEST(WindowBuilder, LabelCharactersAreUnicodeLettersAndDigits) {
  AppBuilder b;
  auto built = build(b);
  ShellHandle app = built.app.handle();
  struct LabelCase {
    std::string label;
    bool valid;
  };
  const LabelCase cases[] = {
      {"ümlaut", true},
      {"ÜMLAUT-ğış", true},
      {"Ωmega", true},
      {"сообщение", true},
      {"日本語", true},
      {"\u0915\u093F", true},         // a Devanagari letter with its vowel sign, a mark
      {"pencere-\u0663", true},       // ARABIC-INDIC DIGIT THREE
      {"x/\u0969:y_z", true},         // DEVANAGARI DIGIT THREE
      {"\u216B", true},               // ROMAN NUMERAL TWELVE, a letter number
      {"a\u02BCb", true},             // MODIFIER LETTER APOSTROPHE is a letter
      {"ü ", false},                  // a space
      {"a\u00A0b", false},            // no-break space
      {"a\tb", false},
      {"\U0001F642", false},          // an emoji
      {"a.b", false},
      {"a!b", false},
      {"\u00BFqu\u00E9?", false},     // inverted question mark
      {"a\u2014b", false},            // em dash: only the ASCII hyphen-minus is allowed
      {"a\uFF1Ab", false},            // fullwidth colon
      {"x\u00B2", false},             // superscript two is a number, not a digit
      {"\u00BD", false},              // a fraction
      {"u\u0308", false},             // a combining diaeresis on its own is no letter
      {"a\u200Db", false},            // zero width joiner
      {std::string("a\0b", 3), false},
      {"\xC3", false},                // truncated sequence
      {"\xC3\xBC\xFF", false},        // ü and a byte that is never UTF-8
      {"\x80" "abc", false},          // lone continuation byte
      {"\xC0\xAF", false},            // overlong "/"
      {"\xE0\x80\xAF", false},        // overlong "/" in three bytes
      {"\xED\xA0\x80", false},        // an encoded surrogate
      {"\xF4\x90\x80\x80", false},    // past U+10FFFF
  };
  for (const auto& c : cases) {
    auto w = WindowBuilder::from_config(app, spec(c.label));
    // Validity is decided by from_config alone, before any window is built.
    EXPECT_EQ(w.has_value(), c.valid) << c.label;
    if (!w) {
      EXPECT_EQ(w.error().kind, "InvalidWindowLabel") << c.label;
      EXPECT_EQ(w.error().message,
                "Window labels must only include alphanumeric characters, `-`, `/`, `:` and `_`.")
          << c.label;
    }
  }
  // A valid non-ASCII label makes a window that is found by that label.
  auto builder = WindowBuilder::from_config(app, spec("ümlaut"));
  ASSERT_TRUE(builder);
  auto made = builder->build();
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_TRUE(app.get_window("ümlaut").has_value());
}

// from_config still succeeds; build fails, shows the runtime notice exactly once, and leaves no
// window in the backend or under the handle.
TEST(WindowBuilder, MissingRuntimeShowsTheNoticeAndFails) {
  AppBuilder b;
  auto built = build(b);
  built.backend->runtime_available = false;
  auto w = WindowBuilder::from_config(built.app.handle(), spec("ana"));
  ASSERT_TRUE(w);
  auto made = w->build();
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error().kind, "WebviewRuntimeMissing");
  EXPECT_EQ(built.backend->runtime_notices, 1);
  EXPECT_TRUE(built.backend->windows.empty());
  EXPECT_TRUE(built.app.handle().window_labels().empty());
}

TEST(WindowBuilder, AppPathsLoadFromTheOwnContentOrigin) {
  AppBuilder b;
  auto built = build(b);
  auto s = spec("ana");
  // A leading slash in the path still gives a single slash after the origin.
  s.url = AppPath{"/index.html"};
  auto made = WindowBuilder::from_config(built.app.handle(), s)->build();
  ASSERT_TRUE(made);
  // begin() is the only window made in this test.
  EXPECT_EQ(built.backend->windows.begin()->second.options.url, "kabuk://localhost/index.html");
}

TEST(App, TitleChangeDuringCloseIsIgnored) {
  AppBuilder b;
  auto built = build(b);
  ShellHandle app = built.app.handle();
  int calls = 0;
  auto w = WindowBuilder::from_config(app, spec("ana"));
  // The handler counts deliveries; it is set on the builder before build.
  w->on_document_title_changed([&](WebViewHandle, std::string) { ++calls; });
  auto made = w->build();
  ASSERT_TRUE(made);
  WindowId id = *built.backend->find("ana");
  built.backend->simulate_title(id, "one");
  EXPECT_EQ(calls, 1);
  // Close requested, destruction not yet reported: a late title change goes nowhere.
  made->close();
  built.backend->simulate_title(id, "late");
  EXPECT_EQ(calls, 1);
}

// The opener's handler, taken when its page asked, outlives the opener's window for the
// request's decision; when the request's view closes before it is shown, the handler goes
// with it, unasked.
TEST(App, RequestClosedBeforeItIsShownLetsGoOfItsOpenersHandler) {
  AppBuilder b;
  auto built = build(b);
  int asked = 0;
  std::weak_ptr<int> captured;
  {
    // The handler holds the only strong reference once this scope ends, so captured expires
    // exactly when the handler is released.
    auto capture = std::make_shared<int>(0);
    captured = capture;
    auto w = WindowBuilder::from_config(built.app.handle(), spec("ana"));
    w->on_new_window([capture, &asked](url::Url, PopupFeatures) {
      ++asked;
      return PopupDecision::refuse();
    });
    ASSERT_TRUE(w->build());
  }
  const WindowId ana = *built.backend->find("ana");
  // A pop-up request arrives from ana and stays pending, not yet shown.
  auto popup = built.backend->arrive_popup(ana, "https://example.test/");
  built.backend->simulate_user_close(ana);
  // Closing the opener does not release the handler, because the pending request still holds it.
  EXPECT_FALSE(captured.expired());
  built.backend->close_pending_popup(popup);
  EXPECT_TRUE(captured.expired());
  // Closing the pending request frees the handler without calling it, and afterwards there is
  // nothing left to decide.
  EXPECT_FALSE(built.backend->decide_popup(popup).has_value());
  EXPECT_EQ(asked, 0);
}

// The first task blocks on the shared future until the test releases it; the second must still run
// within ten seconds, so some other worker has to take it.
TEST(AsyncRuntime, BlockedTaskDoesNotHoldUpLaterOnes) {
  AsyncRuntime rt;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> second_ran;
  rt.spawn([released] { released.wait(); });
  rt.spawn([&] { second_ran.set_value(); });
  EXPECT_EQ(second_ran.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  // Released before rt leaves scope, so the blocked task can finish; at least two workers must
  // then exist.
  release.set_value();
  EXPECT_GE(rt.worker_count(), 2u);
}

// Four threads each spawn 50 tasks, 200 in all; the loop below polls every 10 ms for up to about
// ten seconds before the count is checked.
TEST(AsyncRuntime, SpawnsFromManyThreads) {
  AsyncRuntime rt;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) rt.spawn([&] { done.fetch_add(1); });
    });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 1000 && done.load() < 200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(done.load(), 200);
}

}  // namespace
}  // namespace kabuk::fw
