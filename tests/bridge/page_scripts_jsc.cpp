// The page scripts run in JavaScriptCore, the engine of the web view, with a message
// handler that hands every message to a real Bridge and the Bridge's answer back to the
// page, as the web view does.
#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "context/access_tables.h"
#include "framework/bridge/bridge.h"
#include "framework/bridge/channel_plugin.h"
#include "framework/bridge/invoke_key.h"
#include "framework/core/invoke_key.h"
#include "framework/core/app.h"
#include "framework/scripts/scripts.h"
#include "top_page_call.h"

namespace {

namespace fw = kabuk::fw;
namespace br = kabuk::fw::bridge;
namespace scripts = kabuk::fw::scripts;
using nlohmann::json;

constexpr const char* kAppUrl = "https://app.example.test/";
constexpr const char* kLocalPage = "kabuk://localhost/index.html";
constexpr const char* kAppPage = "https://app.example.test/giris?x=1";

// Records every call; answers "echo" with its payload and "version" with a fixed text.
class RecordingPlugin : public fw::Plugin {
 public:
  explicit RecordingPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  std::optional<fw::InvokeResult> invoke(fw::ShellHandle&, const fw::Invocation& call) override {
    calls.push_back(call.command);
    if (call.command == "echo") return fw::InvokeResult(call.payload);
    if (call.command == "version") return fw::InvokeResult(json("9.8.7"));
    if (name_ == "window") return fw::InvokeResult(json(nullptr));
    return std::nullopt;
  }
  std::vector<std::string> calls;

 private:
  std::string name_;
};

// Stands in for the web view and the framework's bridge scheme: a POST of the message text
// to kabuk-ipc://localhost/invoke is answered 200 with {"ok": ..., "value": ...}, or 204
// when the bridge drops the call, as the backend answers it. Like the engine's fetch, it
// reads the request options as a WebIDL dictionary: every member, in the order of their
// names, through the options object's prototype chain; and it resolves its promise with
// the response as a promise is resolved with any object, looking for a `then`. Its
// TextEncoder encodes with the engine's own conversion to UTF-8 (texts without a NUL, as
// JSON texts are). Everything else it uses is taken before page code runs, as the
// engine's own internals cannot be reached from a page.
constexpr const char* kWebViewShim = R"JS(
var window = globalThis;
(function () {
  var native = __native_post, utf8 = __native_utf8, parse = JSON.parse, P = Promise, T = TypeError, S = String;
  var uncurry = Function.prototype.bind.bind(Function.prototype.call);
  var resolve = P.resolve.bind(P), reject = P.reject.bind(P), define = Object.defineProperty;
  var create = Object.create, then = uncurry(P.prototype.then);
  var data = new WeakMap(), dataOf = uncurry(WeakMap.prototype.get), setData = uncurry(WeakMap.prototype.set);
  var members = ['body', 'cache', 'credentials', 'duplex', 'headers', 'integrity', 'keepalive', 'method', 'mode',
                 'priority', 'redirect', 'referrer', 'referrerPolicy', 'signal', 'window'];
  function stateOf(r) {
    var d = dataOf(data, r);
    if (!d) throw new T('not a Response');
    return d;
  }
  function Response() { throw new T('not constructible'); }
  define(Response.prototype, 'status', { __proto__: null, get: function () { return stateOf(this).status; },
                                         configurable: true });
  define(Response.prototype, 'text', { __proto__: null, value: function () { return resolve(stateOf(this).body); },
                                       writable: true, configurable: true });
  function respond(status, body) {
    var r = create(Response.prototype);
    setData(data, r, { __proto__: null, status: status, body: body });
    return r;
  }
  window.Response = Response;
  function TextEncoder() {}
  define(TextEncoder.prototype, 'encode', { __proto__: null, value: function (input) {
    return utf8(input === undefined ? '' : S(input));
  }, writable: true, configurable: true });
  window.TextEncoder = TextEncoder;
  window.fetch = function (url, init) {
    var options = { __proto__: null };
    if (init !== undefined && init !== null) {
      if (typeof init !== 'object' && typeof init !== 'function') return reject(new T('not a dictionary'));
      for (var i = 0; i < members.length; i++) options[members[i]] = init[members[i]];
    }
    if (S(url) !== 'kabuk-ipc://localhost/invoke' || S(options.method) !== 'POST' || typeof options.body !== 'string')
      return reject(new T('not a bridge request'));
    var reply = parse(native(options.body));
    if (reply === null) return resolve(respond(204, ''));
    return resolve(respond(200, '{"ok":' + (reply.ok ? 'true' : 'false') + ',"value":' + reply.json + '}'));
  };
  window.__track = function (p) {
    var r = { __proto__: null, state: 'pending' };
    then(p, function (v) { r.state = 'resolved'; r.value = v; },
            function (e) { r.state = 'rejected'; r.reason = e; });
    return r;
  };
})();
)JS";

class Page {
 public:
  explicit Page(std::string page_url = kLocalPage, std::vector<std::string> extra_local_grants = {})
      : page_url_(std::move(page_url)) {
    access_.tables = kabuk::context::build_access_tables(kAppUrl).value();
    for (const auto& command : extra_local_grants) {
      fw::CommandGrant grant;
      grant.window_patterns.push_back(fw::WildcardPattern{"*", kabuk::url::compile_wildcard("*").value()});
      grant.context = fw::LocalContext{};
      access_.tables.allowed_commands[command].push_back(std::move(grant));
    }
    for (const char* name : {"test", "window", "app", "dialog", "updater"})
      plugins[name] = std::make_shared<RecordingPlugin>(name);
    bridge_ = std::make_unique<br::Bridge>(key, access_, [this](const std::string& name) -> std::shared_ptr<fw::Plugin> {
      if (name == channel->name()) return channel;
      auto it = plugins.find(name);
      return it == plugins.end() ? nullptr : it->second;
    });
    context_ = jsc_context_new();
    JSCValue* post = jsc_value_new_function(context_, "__native_post", G_CALLBACK(&Page::native_post), this, nullptr,
                                            G_TYPE_STRING, 1, G_TYPE_STRING);
    jsc_context_set_value(context_, "__native_post", post);
    g_object_unref(post);
    JSCValue* utf8 = jsc_value_new_function(context_, "__native_utf8", G_CALLBACK(&Page::native_utf8), this, nullptr,
                                            JSC_TYPE_VALUE, 1, G_TYPE_STRING);
    jsc_context_set_value(context_, "__native_utf8", utf8);
    g_object_unref(utf8);
    run(kWebViewShim);
  }
  ~Page() { g_object_unref(context_); }
  Page(const Page&) = delete;
  Page& operator=(const Page&) = delete;

  // Evaluates `code` (draining the job queue after it) and returns its value as JSON text;
  // an exception fails the test.
  std::string run(std::string_view code) {
    JSCValue* value = jsc_context_evaluate(context_, code.data(), static_cast<gssize>(code.size()));
    if (JSCException* e = jsc_context_get_exception(context_)) {
      ADD_FAILURE() << "script threw: " << jsc_exception_get_message(e);
      jsc_context_clear_exception(context_);
    }
    std::string out = "undefined";
    if (value && !jsc_value_is_undefined(value)) {
      char* text = jsc_value_to_json(value, 0);
      if (text) out = text;
      g_free(text);
    }
    if (value) g_object_unref(value);
    return out;
  }
  json value(std::string_view code) {
    auto text = run(code);
    return text == "undefined" ? json() : json::parse(text);
  }

  void load_all() {
    run(scripts::bridge_script(key, "brownfield"));
    run(scripts::dialog_start_script());
    run(scripts::core_api_script());
    run(scripts::dialog_api_script());
    run(scripts::updater_api_script());
  }

  std::string key = fw::generate_invoke_key();
  std::map<std::string, std::shared_ptr<RecordingPlugin>> plugins;
  std::shared_ptr<br::ChannelPlugin> channel = std::make_shared<br::ChannelPlugin>();
  std::vector<std::string> posted;  // message bodies as the page sent them

 private:
  static char* native_post(const char* body, gpointer self_ptr) {
    auto* self = static_cast<Page*>(self_ptr);
    self->posted.emplace_back(body ? body : "");
    fw::ShellHandle app(nullptr);
    auto reply = kabuk::testing::call_from_top_page(*self->bridge_, app, self->posted.back(), self->page_url_);
    std::string out = reply ? json{{"ok", reply->ok}, {"json", reply->json}}.dump() : "null";
    return g_strdup(out.c_str());
  }
  // The text's UTF-8 bytes as a new Uint8Array.
  static JSCValue* native_utf8(const char* text, gpointer self_ptr) {
    auto* self = static_cast<Page*>(self_ptr);
    std::size_t size = text ? std::strlen(text) : 0;
    JSCValue* bytes = jsc_value_new_typed_array(self->context_, JSC_TYPED_ARRAY_UINT8, size);
    gsize length = 0;
    if (size > 0) std::memcpy(jsc_value_typed_array_get_data(bytes, &length), text, size);
    return bytes;
  }

  std::string page_url_;
  fw::AccessControl access_;
  std::unique_ptr<br::Bridge> bridge_;
  JSCContext* context_ = nullptr;
};

std::string refusal(const std::string& command) { return "Command " + command + " not allowed by ACL"; }

std::string source_file(const std::string& relative) {
  std::ifstream in(std::string(KABUK_SOURCE_DIR) + "/" + relative, std::ios::binary);
  EXPECT_TRUE(in.good()) << relative;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PageScripts, TheBridgeScriptDefinesAFrozenHiddenInternalObject) {
  Page page;
  page.run(scripts::bridge_script(page.key, "brownfield"));
  EXPECT_EQ(page.value("typeof window.__KABUK_INTERNALS__.invoke"), "function");
  EXPECT_EQ(page.value("window.__KABUK_INTERNALS__.pattern"), "brownfield");
  EXPECT_EQ(page.value("Object.keys(window).indexOf('__KABUK_INTERNALS__')"), -1);
  EXPECT_EQ(page.value("Object.isFrozen(window.__KABUK_INTERNALS__)"), true);
  EXPECT_EQ(page.value("Object.getOwnPropertyNames(window.__KABUK_INTERNALS__).sort()"), json({"invoke", "pattern"}));
  EXPECT_EQ(page.value("window.__KABUK_INTERNALS__ = 1; delete window.__KABUK_INTERNALS__; typeof window.__KABUK_INTERNALS__"),
            "object");
  // Nothing the page can read holds the key.
  auto visible = page.run(R"JS(
    (function () {
      var i = window.__KABUK_INTERNALS__, d = Object.getOwnPropertyDescriptor(window, '__KABUK_INTERNALS__');
      return [String(i.invoke), JSON.stringify(i), JSON.stringify(d), Object.getOwnPropertyNames(window).join(','),
              String(Object.getOwnPropertyNames(i.invoke))].join('\n');
    })()
  )JS");
  EXPECT_EQ(visible.find(page.key), std::string::npos);
}

TEST(PageScripts, PageCodeThatWrapsBuiltInsAfterwardsNeverSeesTheKey) {
  Page page;
  page.run(scripts::bridge_script(page.key, "brownfield"));
  page.run(R"JS(
    var seen = [];
    (function () {
      // The wrappers record what they are given and what they return; a guard keeps them
      // from recording their own bookkeeping.
      var apply = Reflect.apply, str = String, busy = false;
      function note(value) {
        if (busy) return;
        busy = true;
        try { seen[seen.length] = str(value); } catch (e) {}
        busy = false;
      }
      function wrap(owner, name) {
        var original = owner[name];
        owner[name] = function () {
          for (var i = 0; i < arguments.length; i++) note(arguments[i]);
          var r = apply(original, this, arguments);
          note(r);
          return r;
        };
      }
      wrap(JSON, 'stringify'); wrap(JSON, 'parse'); wrap(Reflect, 'apply');
      wrap(Function.prototype, 'call'); wrap(Function.prototype, 'apply');
      wrap(Promise.prototype, 'then'); wrap(Promise, 'reject'); wrap(String.prototype, 'concat');
      wrap(window, 'fetch'); wrap(Response.prototype, 'text');
      Object.prototype.toJSON = function () { note(this); return this; };
      Object.defineProperty(Object.prototype, 'invokeKey', { set: function (v) { note(v); }, configurable: true });
    })();
    var t = __track(window.__KABUK_INTERNALS__.invoke('plugin:test|echo', { a: [1, 'iki'] }));
  )JS");
  auto seen = page.value("seen");
  ASSERT_TRUE(seen.is_array());
  EXPECT_FALSE(seen.empty());  // the wrappers did run
  for (const auto& text : seen) EXPECT_EQ(text.get<std::string>().find(page.key), std::string::npos) << text;
  // The replaced fetch was not taken: the call went through the one the bridge kept.
  ASSERT_EQ(page.posted.size(), 1u);
  EXPECT_NE(page.posted[0].find(page.key), std::string::npos);
}

TEST(PageScripts, MessagesAreJsonTextWithTheKeyFirstThenCommandAndPayload) {
  Page page;
  page.run(scripts::bridge_script(page.key, "brownfield"));
  page.run(R"JS(
    var i = window.__KABUK_INTERNALS__;
    i.invoke('plugin:test|echo', { a: 1, b: 'çğış' });
    i.invoke('plugin:test|echo');
    i.invoke('plugin:test|echo', function () {});
    i.invoke({ toString: function () { return 'plugin:test|echo'; } }, [1, null]);
  )JS");
  ASSERT_EQ(page.posted.size(), 4u);
  const json payloads[] = {json({{"a", 1}, {"b", "çğış"}}), json(nullptr), json(nullptr), json::array({1, nullptr})};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(page.posted[i]);
    auto call = br::decode_call(page.posted[i]);
    ASSERT_TRUE(call.has_value()) << call.error();
    EXPECT_EQ(call->cmd, "plugin:test|echo");
    EXPECT_EQ(call->payload, payloads[i]);
    EXPECT_EQ(call->invoke_key, page.key);
    // The key leads, so the bridge can check it from the first bytes.
    EXPECT_EQ(page.posted[i].rfind("{\"invokeKey\":\"" + page.key + "\",\"cmd\":\"plugin:test|echo\",\"payload\":", 0), 0u);
  }
}

TEST(PageScripts, AnswersResolveWithTheValueAndRefusalsRejectWithTheText) {
  Page page(kLocalPage, {"plugin:test|echo"});
  page.load_all();
  page.run(R"JS(
    var ok = __track(window.__KABUK__.core.invoke('plugin:test|echo', { n: [1, 2], s: 'ş' }));
    var refused = __track(window.__KABUK__.core.invoke('plugin:window|set_title', { title: 'x' }));
    var unknown = __track(window.__KABUK__.core.invoke('greet'));
  )JS");
  EXPECT_EQ(page.value("ok"), json({{"state", "resolved"}, {"value", {{"n", {1, 2}}, {"s", "ş"}}}}));
  EXPECT_EQ(page.value("refused"), json({{"state", "rejected"}, {"reason", refusal("plugin:window|set_title")}}));
  EXPECT_EQ(page.value("unknown"), json({{"state", "rejected"}, {"reason", "Command greet not found"}}));
}

TEST(PageScripts, CallsWithoutTheKeyAreNeverAnswered) {
  Page page;
  page.load_all();
  testing::internal::CaptureStderr();
  page.run(R"JS(
    var forged = __track(window.fetch('kabuk-ipc://localhost/invoke', { method: 'POST',
        body: JSON.stringify({ cmd: 'plugin:test|echo', payload: null, invokeKey: 'guess' }) })
        .then(function (r) { return r.status; }));
  )JS");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(page.value("forged"), json({{"state", "resolved"}, {"value", 204}}));
  EXPECT_EQ(err, std::string(br::kInvokeKeyMismatch) + "\n");

  // A bridge script holding another key: its calls stay pending.
  Page stale;
  stale.run(scripts::bridge_script(fw::generate_invoke_key(), "brownfield"));
  testing::internal::CaptureStderr();
  stale.run("var t = __track(window.__KABUK_INTERNALS__.invoke('plugin:test|echo', {}));");
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(stale.value("t.state"), "pending");
  EXPECT_EQ(err, std::string(br::kInvokeKeyMismatch) + "\n");
  EXPECT_EQ(err.find(stale.key), std::string::npos);
  EXPECT_TRUE(page.plugins["test"]->calls.empty());
  EXPECT_TRUE(stale.plugins["test"]->calls.empty());
}

TEST(PageScripts, TheCoreApiCallsTheGrantedCommandsOfTheCallingWindow) {
  Page page(kAppPage);
  page.load_all();
  page.run(R"JS(
    var version = __track(window.__KABUK__.app.getVersion());
    var w = window.__KABUK__.window.getCurrent();
    var results = [w.close(), w.minimize(), w.startDragging(), w.toggleMaximize()].map(__track);
  )JS");
  EXPECT_EQ(page.value("version"), json({{"state", "resolved"}, {"value", "9.8.7"}}));
  EXPECT_EQ(page.value("results.map(function (r) { return r.state; })"),
            json({"resolved", "resolved", "resolved", "resolved"}));
  EXPECT_EQ(page.plugins["app"]->calls, std::vector<std::string>{"version"});
  EXPECT_EQ(page.plugins["window"]->calls,
            (std::vector<std::string>{"close", "minimize", "start_dragging", "toggle_maximize"}));
  // The global object stays.
  EXPECT_EQ(page.value("window.__KABUK__ = null; delete window.__KABUK__; typeof window.__KABUK__.core.invoke"), "function");
}

// Native code hands the page a channel id in script text; the page's own number for it
// must come back to the bridge as the same id, for every id the channel draws.
TEST(PageScripts, ThePageFetchesChannelDataByTheIdItWasGiven) {
  Page page;  // window "ana", the framework's own content
  page.run(scripts::bridge_script(page.key, "brownfield"));
  page.run("var got = [];");
  for (int i = 0; i < 64; ++i) {
    auto id = page.channel->hold("ana", "kabuk://localhost", json{{"n", i}});
    ASSERT_TRUE(id.has_value()) << id.error();
    page.run("got.push(__track(window.__KABUK_INTERNALS__.invoke('plugin:__kabuk|fetch_channel_data', {id: " +
             std::to_string(*id) + "})));");
  }
  auto got = page.value("got");
  ASSERT_EQ(got.size(), 64u);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(got[i], json({{"state", "resolved"}, {"value", {{"n", i}}}})) << i;
  EXPECT_EQ(page.channel->held(), 0u);
}

TEST(PageScripts, PluginApisNeedTheGlobalObject) {
  Page page;
  page.run(scripts::bridge_script(page.key, "brownfield"));
  page.run(scripts::dialog_api_script());
  page.run(scripts::updater_api_script());
  EXPECT_EQ(page.value("typeof window.__KABUK__"), "undefined");
  EXPECT_TRUE(page.posted.empty());

  Page bare;  // no bridge script at all: the others do nothing and throw nothing
  bare.run(scripts::dialog_start_script());
  bare.run(scripts::core_api_script());
  bare.run(scripts::dialog_api_script());
  EXPECT_EQ(bare.value("typeof window.__KABUK__"), "undefined");
  EXPECT_EQ(bare.value("typeof window.alert"), "undefined");
}

TEST(PageScripts, EveryDialogAndUpdaterCallIsRefused) {
  struct Case {
    const char* call;
    const char* command;
  };
  const Case cases[] = {
      {"window.__KABUK__.dialog.message('a')", "plugin:dialog|message"},
      {"window.__KABUK__.dialog.ask('a', 'başlık')", "plugin:dialog|message"},
      {"window.__KABUK__.dialog.confirm('a', { title: 't', kind: 'warning' })", "plugin:dialog|message"},
      {"window.__KABUK__.dialog.open({ multiple: true })", "plugin:dialog|open"},
      {"window.__KABUK__.dialog.save()", "plugin:dialog|save"},
      {"window.__KABUK__.updater.check()", "plugin:updater|check"},
      {"window.__KABUK__.updater.download()", "plugin:updater|download"},
      {"window.__KABUK__.updater.install()", "plugin:updater|install"},
      {"window.__KABUK__.updater.downloadAndInstall()", "plugin:updater|download_and_install"},
  };
  for (const char* url : {kLocalPage, kAppPage, "http://localhost:3000/", "https://other.test/"}) {
    Page page(url);
    page.load_all();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(url) + " " + c.call);
      page.posted.clear();
      page.run(std::string("var last = __track(") + c.call + ");");
      EXPECT_EQ(page.value("last"), json({{"state", "rejected"}, {"reason", refusal(c.command)}}));
      ASSERT_EQ(page.posted.size(), 1u);
      EXPECT_EQ(br::decode_call(page.posted[0])->cmd, c.command);
    }
    EXPECT_TRUE(page.plugins["dialog"]->calls.empty());
    EXPECT_TRUE(page.plugins["updater"]->calls.empty());
  }
}

TEST(PageScripts, AlertReturnsAtOnceAndConfirmRejectsWithTheRefusal) {
  Page page(kAppPage);
  page.load_all();
  EXPECT_EQ(page.run("window.alert('Merhaba dünya')"), "undefined");
  EXPECT_EQ(page.run("window.alert()"), "undefined");
  ASSERT_EQ(page.posted.size(), 2u);
  auto first = br::decode_call(page.posted[0]);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->cmd, "plugin:dialog|message");
  EXPECT_EQ(first->payload, json({{"message", "Merhaba dünya"}}));
  EXPECT_EQ(br::decode_call(page.posted[1])->payload, json({{"message", ""}}));

  page.run("var answer = window.confirm('Emin misiniz?'); var c = __track(answer);");
  EXPECT_EQ(page.value("answer instanceof Promise"), true);
  EXPECT_EQ(page.value("c"), json({{"state", "rejected"}, {"reason", refusal("plugin:dialog|confirm")}}));
  EXPECT_EQ(br::decode_call(page.posted.back())->cmd, "plugin:dialog|confirm");
  EXPECT_TRUE(page.plugins["dialog"]->calls.empty());
}

TEST(PageScripts, InjectingTheBridgeTwiceKeepsTheFirst) {
  Page page;
  page.run(scripts::bridge_script(page.key, "brownfield"));
  page.run(scripts::bridge_script("other", "other"));
  EXPECT_EQ(page.value("window.__KABUK_INTERNALS__.pattern"), "brownfield");
  page.run("window.__KABUK_INTERNALS__.invoke('plugin:test|echo')");
  ASSERT_EQ(page.posted.size(), 1u);
  EXPECT_EQ(br::decode_call(page.posted[0])->invoke_key, page.key);
}

// Page code that, once the scripts have loaded, hooks the prototypes and built-ins that the
// bridge script's calls could pass through (tests/bridge/key_attacks.js lists them) and then
// uses every page API that sends a call. Whatever a hook was handed, the key is not in it,
// and the calls behave as they do without hooks.
constexpr const char* kCallsUnderAttack = R"JS(
  var results = {
    echo: __track(window.__KABUK__.core.invoke('plugin:test|echo', { a: [1, 'iki'], s: 'ş' })),
    version: __track(window.__KABUK__.app.getVersion()),
    refused: __track(window.__KABUK__.core.invoke('plugin:window|set_title', { title: 'x' })),
    dialog: __track(window.__KABUK__.dialog.message('x')),
    confirm: __track(window.confirm('emin misiniz?')),
    alert: window.alert('merhaba') === undefined
  };
)JS";

TEST(PageScripts, HooksThatPageCodeInstallsAfterTheScriptsNeverSeeTheKey) {
  const std::string attacks = source_file("tests/bridge/key_attacks.js");
  std::vector<std::string> names;
  {
    Page page;
    page.run(attacks);
    names = page.value("keyAttacks.names").get<std::vector<std::string>>();
  }
  ASSERT_FALSE(names.empty());
  const json expected = {
      {"echo", {{"state", "resolved"}, {"value", {{"a", {1, "iki"}}, {"s", "ş"}}}}},
      {"version", {{"state", "resolved"}, {"value", "9.8.7"}}},
      {"refused", {{"state", "rejected"}, {"reason", refusal("plugin:window|set_title")}}},
      {"dialog", {{"state", "rejected"}, {"reason", refusal("plugin:dialog|message")}}},
      {"confirm", {{"state", "rejected"}, {"reason", refusal("plugin:dialog|confirm")}}},
      {"alert", true}};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    Page page(kLocalPage, {"plugin:test|echo"});
    page.load_all();
    page.run(attacks);
    page.run("var attack = keyAttacks.start(" + json(name).dump() + ");" + kCallsUnderAttack);
    // Every hook was in place: each one records the marker it is handed.
    EXPECT_EQ(page.value("attack.probe()"), json::array());
    json seen = page.value("attack.stop()");
    ASSERT_TRUE(seen.is_array());
    EXPECT_FALSE(seen.empty());
    for (const auto& record : seen)
      EXPECT_EQ(record["text"].get<std::string>().find(page.key), std::string::npos) << record["hook"];
    EXPECT_EQ(page.value("results"), expected);
    // Every call went out, with the key, through the fetch the bridge took at start.
    EXPECT_EQ(page.posted.size(), 6u);
    for (const auto& body : page.posted) EXPECT_EQ(br::decode_call(body)->invoke_key, page.key);
  }
}

TEST(PageScripts, ACallLargerThanTheTransportTakesIsRefusedWithoutBeingSent) {
  constexpr std::size_t limit = br::kMaxMessageBytes;
  // The oversized text is the payload or the command, made of characters of one to four
  // bytes in UTF-8 (the last one a surrogate pair in the page's UTF-16), so the script
  // must count bytes, not characters.
  struct Case {
    bool in_command;
    const char* unit;
  };
  const Case cases[] = {{false, "a"}, {false, "ş"}, {false, "€"}, {false, "😀"}, {true, "😀"}};
  Page page;
  page.run(scripts::bridge_script(page.key, "brownfield"));
  // Page code that would make a measurement through the string methods come out small.
  page.run("String.prototype.charCodeAt = String.prototype.codePointAt = function () { return 65; };");
  const std::string head = "{\"invokeKey\":\"" + page.key + "\",\"cmd\":";
  for (const auto& c : cases) {
    const std::size_t unit_bytes = std::string(c.unit).size();
    for (std::size_t total : {limit, limit + 1}) {
      SCOPED_TRACE(std::string(c.in_command ? "command of " : "payload of ") + c.unit + ", " + std::to_string(total));
      // The message is head + "\"" + text + "\"" + rest, with the text's bytes making up the total.
      const std::string rest = c.in_command ? ",\"payload\":null}" : "}";
      const std::string before_text = c.in_command ? head : head + "\"plugin:test|big\",\"payload\":";
      const std::size_t text_bytes = total - before_text.size() - 2 - rest.size();
      const std::size_t units = text_bytes / unit_bytes, ascii = text_bytes % unit_bytes;
      page.posted.clear();
      page.run("var big = 'a'.repeat(" + std::to_string(ascii) + ") + " + json(c.unit).dump() + ".repeat(" +
               std::to_string(units) + ");" +
               (c.in_command ? "var t = __track(window.__KABUK_INTERNALS__.invoke(big, null));"
                             : "var t = __track(window.__KABUK_INTERNALS__.invoke('plugin:test|big', big));"));
      if (total == limit) {
        // Sent, byte for byte as counted, and judged.
        ASSERT_EQ(page.posted.size(), 1u);
        EXPECT_EQ(page.posted[0].size(), limit);
        EXPECT_EQ(page.value("t.state"), "rejected");
        if (!c.in_command) {
          EXPECT_EQ(page.value("t.reason"), refusal("plugin:test|big"));
        }
      } else {
        EXPECT_TRUE(page.posted.empty());
        EXPECT_EQ(page.value("t"), json({{"state", "rejected"}, {"reason", std::string(br::kMessageTooLarge)}}));
      }
      page.run("big = null; t = null;");
    }
  }
  // Calls of an ordinary size still go out.
  page.run("var small = __track(window.__KABUK_INTERNALS__.invoke('plugin:test|echo', 'ş'.repeat(1000)));");
  EXPECT_EQ(page.posted.size(), 1u);
}

}  // namespace
