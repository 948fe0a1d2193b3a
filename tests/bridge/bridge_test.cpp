// The bridge from message text to answer: the invoke key, message decoding, the access
// check and dispatch to plug-ins, with plug-ins made here.
#include "framework/bridge/bridge.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "context/access_tables.h"
#include "context/permission_manifests.h"
#include "framework/bridge/invoke_key.h"
#include "framework/core/invoke_key.h"
#include "framework/core/app.h"
#include "top_page_call.h"

namespace {

namespace fw = kabuk::fw;
namespace br = kabuk::fw::bridge;
using nlohmann::json;

// The application's address for the access tables, a page under it with path, query and fragment,
// a local page and a page on another host.
constexpr const char* kAppUrl = "https://app.example.test/";
constexpr const char* kLocalPage = "kabuk://localhost/index.html";
constexpr const char* kAppPage = "https://app.example.test/any/path?q#f";
constexpr const char* kForeignPage = "https://other.test/";

// Answers "echo" with the call as it arrived; knows nothing else.
class RecordingPlugin : public fw::Plugin {
 public:
  explicit RecordingPlugin(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  // Every call is recorded before the command is chosen; "fail" gives an error value, "throw" an
  // exception, "bad_text" a string holding the invalid byte 0xff, and any other command nothing,
  // which the bridge answers with "Command <name> not found".
  std::optional<fw::InvokeResult> invoke(fw::ShellHandle&, const fw::Invocation& call) override {
    calls.push_back(call);
    if (call.command == "echo") return fw::InvokeResult(json{{"plugin", call.plugin}, {"payload", call.payload}});
    if (call.command == "fail") return fw::InvokeResult(kabuk::unexpected(json("it failed")));
    if (call.command == "throw") throw std::runtime_error("boom");
    if (call.command == "bad_text") return fw::InvokeResult(json(std::string("a\xff" "b")));
    return std::nullopt;
  }
  // Public so tests can see what reached each plug-in and with which grants and origin.
  std::vector<fw::Invocation> calls;

 private:
  std::string name_;
};

// A window pattern of "*", matching every label, for the extra local grants.
fw::WildcardPattern any_label() {
  auto compiled = kabuk::url::compile_wildcard("*");
  EXPECT_TRUE(compiled.has_value());
  return fw::WildcardPattern{"*", std::move(compiled).value()};
}

struct Fixture {
  // A fresh random key for each fixture, so a hard-coded key never passes.
  std::string key = fw::generate_invoke_key();
  fw::AccessControl access;
  std::map<std::string, std::shared_ptr<RecordingPlugin>> plugins;
  // A handle with no shell behind it; the recording plug-ins never use it.
  fw::ShellHandle app{nullptr};
  std::unique_ptr<br::Bridge> bridge;

  // The real tables, plus local grants for the extra commands given.
  explicit Fixture(std::vector<std::string> extra_local_grants = {}) {
    access.permission_manifests = kabuk::context::build_permission_manifests();
    access.tables = kabuk::context::build_access_tables(kAppUrl).value();
    // Each extra command is granted to local pages in every window, on top of the real tables.
    for (const auto& command : extra_local_grants) {
      fw::CommandGrant grant;
      grant.window_patterns.push_back(any_label());
      grant.context = fw::LocalContext{};
      access.tables.allowed_commands[command].push_back(std::move(grant));
    }
    for (const char* name : {"test", "window", "app", "__kabuk"}) plugins[name] = std::make_shared<RecordingPlugin>(name);
    // The look-up captures this, so a Fixture must stay where it was built; an unknown name gives
    // null, which the bridge answers with "plugin <name> not found".
    bridge = std::make_unique<br::Bridge>(key, access, [this](const std::string& name) -> std::shared_ptr<fw::Plugin> {
      auto it = plugins.find(name);
      return it == plugins.end() ? nullptr : it->second;
    });
  }

  std::string body(const std::string& cmd, const json& payload = nullptr) const {
    // The JSON writer sorts members, so the text reads cmd, invokeKey, payload: the key is never
    // in front in a body built here.
    return json{{"cmd", cmd}, {"payload", payload}, {"invokeKey", key}}.dump();
  }

  // The one label given is used as both window and web view label.
  std::optional<br::BridgeReply> send(const std::string& body, const std::string& page, const std::string& window = "ana") {
    return kabuk::testing::call_from_top_page(*bridge, app, body, page, window);
  }
};

// Expects a refusal whose JSON is a single string, and returns that string, or an empty one
// otherwise.
std::string error_text(const br::BridgeReply& reply) {
  EXPECT_FALSE(reply.ok);
  auto value = json::parse(reply.json, nullptr, false);
  EXPECT_TRUE(value.is_string()) << reply.json;
  return value.is_string() ? value.get<std::string>() : std::string();
}

// --- the invoke key ---------------------------------------------------------------------

TEST(InvokeKey, SixtyFourLowerCaseHexDigitsDrawnAnew) {
  auto a = fw::generate_invoke_key();
  auto b = fw::generate_invoke_key();
  EXPECT_EQ(a.size(), 64u);
  for (char c : a) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << a;
  // Two draws must differ; a fixed key would pass the format checks alone.
  EXPECT_NE(a, b);
}

// Every byte of the key is drawn, and each of its 64 digits takes all sixteen values: a
// digit limited to part of its range, or a byte never drawn, leaves some value unseen at
// some position. Over 1000 keys, the odds that correct code misses one of the 64 x 16
// (position, value) pairs are below 1024 x (15/16)^1000, about 1e-25.
TEST(InvokeKey, EveryDigitTakesEverySixteenValues) {
  constexpr int kKeys = 1000;
  std::array<std::array<int, 16>, 64> seen{};
  for (int i = 0; i < kKeys; ++i) {
    const std::string key = fw::generate_invoke_key();
    ASSERT_EQ(key.size(), seen.size()) << key;
    for (std::size_t pos = 0; pos < key.size(); ++pos) {
      // The digit's place in the hex alphabet; any other character gives npos and fails the next
      // check.
      const std::size_t value = std::string_view("0123456789abcdef").find(key[pos]);
      ASSERT_LT(value, 16u) << key;
      ++seen[pos][value];
    }
  }
  for (std::size_t pos = 0; pos < seen.size(); ++pos) {
    for (std::size_t value = 0; value < 16; ++value) {
      EXPECT_GT(seen[pos][value], 0) << "digit " << pos << " never took the value " << value;
    }
  }
}

TEST(InvokeKey, MatchesOnlyTheExactText) {
  const std::string key = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(br::invoke_key_matches(key, key));
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper case, added blanks, one digit short, one digit changed, empty and all zeros must each
  // fail, so the comparison is exact text equality.
  for (const std::string& other : {upper, key + " ", " " + key, key.substr(0, 63), key.substr(1), std::string(),
                                   key.substr(0, 63) + "0", std::string(64, '0')})
    EXPECT_FALSE(br::invoke_key_matches(key, other)) << "[" << other << "]";
}

TEST(Bridge, AWrongKeyIsDroppedAndReportedWithoutEitherKey) {
  Fixture f;
  const std::string& key = f.key;
  std::string upper = key;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The first four digits are replaced with "ffff", or with "0000" when the key already starts so,
  // so the wrong key always differs from the right one.
  const std::string wrong = "ffff" + key.substr(4) == key ? "0000" + key.substr(4) : "ffff" + key.substr(4);
  struct Case {
    std::string name;
    json message;
    std::string given;  // the key text the message carries, which must not be written either
  };
  const std::vector<Case> cases = {
      {"wrong", {{"cmd", "plugin:app|version"}, {"invokeKey", wrong}}, wrong},
      {"upper case", {{"cmd", "plugin:app|version"}, {"invokeKey", upper}}, upper},
      {"trailing blank", {{"cmd", "plugin:app|version"}, {"invokeKey", key + " "}}, key + " "},
      {"prefix", {{"cmd", "plugin:app|version"}, {"invokeKey", key.substr(0, 32)}}, key.substr(0, 32)},
      {"empty", {{"cmd", "plugin:app|version"}, {"invokeKey", ""}}, ""},
      {"missing", {{"cmd", "plugin:app|version"}}, ""},
      {"not a string", {{"cmd", "plugin:app|version"}, {"invokeKey", 12345}}, "12345"},
      {"array", {{"cmd", "plugin:app|version"}, {"invokeKey", json::array({key})}}, ""},
      // The key check comes before the command is read.
      {"no command", {{"invokeKey", wrong}}, wrong},
      {"channel fetch", {{"cmd", "plugin:__kabuk|fetch_channel_data"}, {"invokeKey", wrong}}, wrong},
  };
  // Each case must get no reply and exactly one line on standard error, the mismatch text, holding
  // neither the right key nor the one sent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    auto reply = f.send(c.message.dump(), kLocalPage);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reply.has_value());
    EXPECT_EQ(err, std::string(br::kInvokeKeyMismatch) + "\n");
    EXPECT_EQ(err.find(key), std::string::npos);
    // Short texts, and the empty one above all, could turn up in the line by chance, so only
    // longer ones are searched for.
    if (c.given.size() > 4) {
      EXPECT_EQ(err.find(c.given), std::string::npos);
    }
  }
  // No case may reach any plug-in.
  for (const auto& [name, plugin] : f.plugins) EXPECT_TRUE(plugin->calls.empty()) << name;
}

// --- the key first --------------------------------------------------------------------------

TEST(LeadingInvokeKey, ReadsTheKeyFromTheFirstBytesAlone) {
  struct Case {
    std::string body;
    std::optional<std::string> key;
  };
  // The key is read only when the body starts with exactly {"invokeKey":" and the closing quote
  // follows within 256 characters with no escape: 256 'b's pass, 257 do not.
  const std::string k(64, 'a');
  const std::vector<Case> cases = {
      {"{\"invokeKey\":\"" + k + "\",\"cmd\":\"x\"}", k},
      // Whatever follows the key is not looked at.
      {"{\"invokeKey\":\"" + k + "\"garbage", k},
      {"{\"invokeKey\":\"\"}", ""},
      {"{\"invokeKey\":\"" + std::string(256, 'b') + "\"}", std::string(256, 'b')},
      // Too long, unterminated, escaped or not in front: left to the whole message.
      {"{\"invokeKey\":\"" + std::string(257, 'b') + "\"}", std::nullopt},
      {"{\"invokeKey\":\"" + k, std::nullopt},
      {"{\"invokeKey\":\"\\u0061" + k.substr(1) + "\"}", std::nullopt},
      {"{ \"invokeKey\":\"" + k + "\"}", std::nullopt},
      {"{\"cmd\":\"x\",\"invokeKey\":\"" + k + "\"}", std::nullopt},
      {"{\"invokeKey\":" + std::string("12") + "}", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    auto got = br::leading_invoke_key(c.body);
    ASSERT_EQ(got.has_value(), c.key.has_value());
    if (got) {
      EXPECT_EQ(*got, *c.key);
    }
  }
}

// Bodies that do not show the key, malformed or not, get no answer at all: not even the
// decode error. Each is one line on standard error that holds neither key.
TEST(Bridge, BodiesThatDoNotShowTheKeyAreDroppedBeforeTheyAreRead) {
  Fixture f;
  const std::string wrong(64, 'f');
  // Each body fails the leading-key test and is either not a whole JSON object or carries a wrong
  // key in front; either way it is dropped without a decode error.
  const std::vector<std::string> bodies = {
      "not json",
      "",
      "{\"cmd\":\"plugin:app|version\"",
      "[\"plugin:app|version\"]",
      "\"plugin:app|version\"",
      "null",
      "{\"invokeKey\":\"" + wrong + "\",\"cmd\":\"plugin:app|version\"}",
      "{\"invokeKey\":\"" + wrong + "\" not json at all",
      // A wrong key in front is not saved by the right one further on.
      "{\"invokeKey\":\"" + wrong + "\",\"cmd\":\"plugin:app|version\",\"invokeKey\":\"" + f.key + "\"}",
      // The right key, but in a body that is not a whole JSON object.
      "{\"cmd\":\"plugin:app|version\",\"invokeKey\":\"" + f.key + "\"",
      "[{\"invokeKey\":\"" + f.key + "\"}]",
      f.body("plugin:app|version") + " {}",
  };
  for (const auto& body : bodies) {
    SCOPED_TRACE(body.substr(0, 60));
    testing::internal::CaptureStderr();
    auto reply = f.send(body, kLocalPage);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(reply.has_value());
    EXPECT_EQ(err, std::string(br::kInvokeKeyMismatch) + "\n");
    EXPECT_EQ(err.find(f.key), std::string::npos);
    EXPECT_EQ(err.find(wrong), std::string::npos);
  }
  for (const auto& [name, plugin] : f.plugins) EXPECT_TRUE(plugin->calls.empty()) << name;
}

// --- decoding -----------------------------------------------------------------------------

TEST(Bridge, MessagesPastTheKeyThatCannotBeReadAreAnsweredWithTheDecodeError) {
  Fixture f;
  // The key in front with the object left open, so each case can end the message its own way.
  const std::string head = "{\"invokeKey\":\"" + f.key + "\"";
  struct Case {
    std::string name;
    std::string body;
    std::string_view text;
  };
  // Once the key in front has passed, a broken message gets an answer: not JSON, a missing command
  // or a command that is not a string each have their own error text.
  const std::vector<Case> cases = {
      {"not JSON after the key", head + " not json", br::kMessageNotJson},
      {"truncated", head + ",\"cmd\":\"plugin:app|version\"", br::kMessageNotJson},
      {"two values", head + ",\"cmd\":\"plugin:app|version\"} {}", br::kMessageNotJson},
      {"raw non-UTF-8 in the command", head + ",\"cmd\":\"plugin:app|\xff\xfe\"}", br::kMessageNotJson},
      {"lone surrogate", head + ",\"cmd\":\"plugin:app|\\udc00\"}", br::kMessageNotJson},
      {"no command", json{{"invokeKey", f.key}}.dump(), br::kMessageWithoutCommand},
      {"numeric command", head + ",\"cmd\":7}", br::kCommandNotText},
      {"null command", json{{"cmd", nullptr}, {"invokeKey", f.key}}.dump(), br::kCommandNotText},
      {"object command", json{{"cmd", {{"a", 1}}}, {"invokeKey", f.key}}.dump(), br::kCommandNotText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = f.send(c.body, kLocalPage);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(error_text(*reply), c.text);
  }
  // Even answered decode errors never reach a plug-in.
  for (const auto& [name, plugin] : f.plugins) EXPECT_TRUE(plugin->calls.empty()) << name;
}

TEST(Bridge, TheKeyInFrontAndTheKeyElsewhereInAWholeMessageBothPass) {
  Fixture f;
  // The key in front, the key last, and the key in front with blanks around it all reach the
  // access check in a whole message.
  for (const std::string& body :
       {"{\"invokeKey\":\"" + f.key + "\",\"cmd\":\"plugin:test|echo\",\"payload\":[1]}",
        "{\"cmd\":\"plugin:test|echo\",\"payload\":[1],\"invokeKey\":\"" + f.key + "\"}",
        "{ \"invokeKey\" : \"" + f.key + "\" , \"cmd\":\"plugin:test|echo\",\"payload\":[1]}"}) {
    SCOPED_TRACE(body);
    auto reply = f.send(body, kLocalPage);
    ASSERT_TRUE(reply.has_value());
    // Not granted to any page: the key passed, the judging refused.
    EXPECT_EQ(error_text(*reply), "Command plugin:test|echo not allowed by ACL");
  }
}

TEST(Bridge, BodiesOverTheLimitAreAnsweredOnlyWhenTheKeyIsInFront) {
  Fixture f;
  // Padding of the limit's own length makes any body that holds it larger than the limit.
  const std::string pad(br::kMaxMessageBytes, 'a');
  // The whole body, larger than the limit.
  std::string keyed = "{\"invokeKey\":\"" + f.key + "\",\"cmd\":\"plugin:app|version\",\"payload\":\"" + pad + "\"}";
  auto reply = f.send(keyed, kLocalPage);
  ASSERT_TRUE(reply.has_value());
  // Over the limit but with the key in front: answered with the too-large error, not dropped.
  EXPECT_EQ(error_text(*reply), br::kMessageTooLarge);

  // An oversized body whose key is not in front is dropped. The JSON writer sorts members,
  // so in f.body the key stands between "cmd" and "payload".
  testing::internal::CaptureStderr();
  EXPECT_FALSE(f.send(f.body("plugin:app|version", pad), kLocalPage).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(br::kInvokeKeyMismatch) + "\n");

  // As the engine delivers it: only the first bytes, and word that there was more. Without
  // the key in front, the body is dropped unread, even when those first bytes are a whole
  // message that holds the right key.
  struct Delivered {
    const char* what;
    std::string body;
    bool key_in_front;
  };
  const Delivered delivered[] = {
      {"the key in front", keyed.substr(0, br::kMaxMessageBytes), true},
      {"the key past the first bytes", f.body("x").substr(0, 20) + pad, false},
      {"a whole message with the key after \"cmd\"", f.body("plugin:app|version"), false},
  };
  for (const auto& [what, body, key_in_front] : delivered) {
    SCOPED_TRACE(what);
    ASSERT_EQ(br::leading_invoke_key(body).has_value(), key_in_front);
    fw::EngineBridgeRequest call;
    call.view_url = kLocalPage;
    call.origin = "kabuk://localhost";
    call.body = body;
    // Marks the body as the engine's first bytes of a longer message.
    call.over_limit = true;
    testing::internal::CaptureStderr();
    auto answer = f.bridge->handle(f.app, fw::BridgeRequest{"ana", "ana", call});
    std::string err = testing::internal::GetCapturedStderr();
    if (key_in_front) {
      ASSERT_TRUE(answer.has_value());
      EXPECT_FALSE(answer->ok);
      EXPECT_EQ(answer->json, json(std::string(br::kMessageTooLarge)).dump());
      // The answer may be read only by the origin of the frame that sent the call.
      EXPECT_EQ(answer->reader_origin, "kabuk://localhost");
      // Answering writes nothing to standard error; only dropping does.
      EXPECT_EQ(err, "");
    } else {
      EXPECT_FALSE(answer.has_value());
      EXPECT_EQ(err, std::string(br::kInvokeKeyMismatch) + "\n");
    }
  }
  // A body of exactly the limit is read.
  std::string exact = "{\"invokeKey\":\"" + f.key + "\",\"cmd\":\"plugin:app|version\",\"payload\":\"\"}";
  // Pads the payload string with 'a's, just before the closing quote and brace, until the body is
  // exactly the limit.
  exact.insert(exact.size() - 2, br::kMaxMessageBytes - exact.size(), 'a');
  ASSERT_EQ(exact.size(), br::kMaxMessageBytes);
  reply = f.send(exact, kLocalPage);
  ASSERT_TRUE(reply.has_value());
  // The granted call reached the app plug-in, which does not know "version".
  EXPECT_EQ(error_text(*reply), "Command version not found");  // reached the recording plug-in
}

TEST(DecodeCall, ReadsCommandPayloadAndKey) {
  // Members other than cmd, payload and invokeKey are ignored.
  auto call = br::decode_call(R"({"cmd":"plugin:app|version","payload":{"a":[1,2]},"invokeKey":"k","extra":1})");
  ASSERT_TRUE(call.has_value()) << call.error();
  EXPECT_EQ(call->cmd, "plugin:app|version");
  EXPECT_EQ(call->payload, json({{"a", {1, 2}}}));
  EXPECT_EQ(call->invoke_key, "k");

  // With only cmd, the payload is null and the key empty.
  auto bare = br::decode_call(R"({"cmd":""})");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->cmd, "");
  EXPECT_TRUE(bare->payload.is_null());
  EXPECT_EQ(bare->invoke_key, "");
}

TEST(DecodeCall, DeepNestingIsNoCrash) {
  // 200000 nested arrays must parse without running out of stack; the same depth left open must
  // fail to decode.
  std::string deep = R"({"cmd":"x","payload":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  auto call = br::decode_call(deep);
  ASSERT_TRUE(call.has_value());
  EXPECT_TRUE(call->payload.is_array());
  std::string unbalanced = R"({"cmd":"x","payload":)" + std::string(200000, '[');
  EXPECT_FALSE(br::decode_call(unbalanced).has_value());
}

// --- judging and dispatch ---------------------------------------------------------------------

TEST(Bridge, RefusalsNameTheCommandAndRunNothing) {
  Fixture f;
  // A command over 1 MiB long, to show that the refusal text quotes it whole.
  std::string huge = "plugin:window|close" + std::string(1 << 20, 'y');
  struct Case {
    std::string cmd;
    std::string page;
  };
  // Each is refused with the full command text: hosts, schemes and ports the tables do not grant,
  // commands granted nowhere, malformed names, wrong case, and addresses that are not URLs.
  const std::vector<Case> cases = {
      {"plugin:window|close", kForeignPage},
      {"plugin:window|close", "http://localhost:3001/"},
      {"plugin:window|close", "http://127.0.0.1:3000/"},
      {"plugin:dialog|message", kLocalPage},
      {"plugin:dialog|confirm", kAppPage},
      {"plugin:updater|check", kAppPage},
      {"plugin:window|set_title", "http://localhost:3000/"},
      {"plugin:window|create", kLocalPage},
      {"plugin:window", kLocalPage},   // no "|"
      {"plugin:window|", kLocalPage},  // empty command name
      {"plugin:test|echo", kLocalPage},
      {"greet", kAppPage},
      {"plugin:app|Version", kAppPage},
      {"ŞİĞÜ|ö", kAppPage},
      {huge, kLocalPage},
      {"plugin:window|close", "kabuk://elsewhere/"},
      {"plugin:window|close", "::not a url::"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd.substr(0, 40) + " from " + c.page);
    auto reply = f.send(f.body(c.cmd), c.page);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(error_text(*reply), "Command " + c.cmd + " not allowed by ACL");
  }
  for (const auto& [name, plugin] : f.plugins) EXPECT_TRUE(plugin->calls.empty()) << name;
}

TEST(Bridge, ThePageUrlComesFromTheWebViewNotTheMessage) {
  Fixture f;
  // Address fields inside the message are ignored; the page passed to send, standing for the web
  // view's address, decides.
  json message = {{"cmd", "plugin:window|close"}, {"invokeKey", f.key}, {"url", kLocalPage},
                  {"origin", "kabuk://localhost"}, {"pageUrl", kLocalPage}};
  auto reply = f.send(message.dump(), kForeignPage);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(error_text(*reply), "Command plugin:window|close not allowed by ACL");
}

// Calls as the engine delivers them: the web view's address (the top page's) and the
// calling frame's origin, as measured on the engine: a top page gives its origin, a
// cross-origin frame its own, a srcdoc frame its parent's, sandboxed and data: frames "null".
TEST(Bridge, EveryCallIsJudgedByTheFrameThatSentIt) {
  Fixture f;
  constexpr const char* kAppOrigin = "https://app.example.test";
  constexpr const char* kForeignOrigin = "https://other.test";
  constexpr const char* kLocalOrigin = "kabuk://localhost";
  const std::string not_allowed = "Command plugin:window|close not allowed by ACL";
  struct Case {
    std::string name;
    std::string view_url;
    std::optional<std::string> origin;
    std::string cmd;
    std::string answer;   // the error text the call is answered with
    std::string reader;   // who may read the answer
  };
  // Each case gives the web view's address, the sending frame's origin, the command, the answer
  // text and the origin allowed to read it.
  const std::vector<Case> cases = {
      {"the application's top page", kAppPage, kAppOrigin, "plugin:window|close", "Command close not found", kAppOrigin},
      {"a srcdoc frame of it", kAppPage, kAppOrigin, "plugin:window|close", "Command close not found", kAppOrigin},
      {"a foreign frame in the application's page", kAppPage, kForeignOrigin, "plugin:window|close", not_allowed,
       kForeignOrigin},
      {"a foreign frame, version", kAppPage, kForeignOrigin, "plugin:app|version",
       "Command plugin:app|version not allowed by ACL", kForeignOrigin},
      {"the application's page in a foreign page", kForeignPage, kAppOrigin, "plugin:window|close",
       "Command close not found", kAppOrigin},
      {"the development server's page in a foreign page", kForeignPage, "http://localhost:3000", "plugin:window|close",
       "Command close not found", "http://localhost:3000"},
      {"a foreign top page", kForeignPage, kForeignOrigin, "plugin:window|close", not_allowed, kForeignOrigin},
      {"a sandboxed or data: frame", kAppPage, "null", "plugin:window|close", not_allowed, ""},
      {"a sandboxed page opened from a frame", "https://app.example.test/sandboxed", "null", "plugin:app|version",
       "Command plugin:app|version not allowed by ACL", ""},
      {"an opaque origin is remote, not local", kLocalPage, "null", "greet", "Command greet not allowed by ACL", ""},
      {"no origin at all", kAppPage, std::nullopt, "plugin:window|close", not_allowed, ""},
      {"no origin: not even the exempt commands", kLocalPage, std::nullopt, "plugin:__kabuk|fetch_channel_data",
       "Command plugin:__kabuk|fetch_channel_data not allowed by ACL", ""},
      {"an empty origin", kAppPage, "", "plugin:window|close", not_allowed, ""},
      {"a local page", kLocalPage, kLocalOrigin, "greet", "Command greet not found", kLocalOrigin},
      {"a local frame in the application's page", kAppPage, kLocalOrigin, "greet", "Command greet not found",
       kLocalOrigin},
      {"a foreign frame in a local page", kLocalPage, kForeignOrigin, "greet", "Command greet not allowed by ACL",
       kForeignOrigin},
      {"the right scheme and host but another port", kAppPage, "https://app.example.test:8443", "plugin:window|close",
       not_allowed, "https://app.example.test:8443"},
      {"the channel fetch from an opaque origin", kAppPage, "null", "plugin:__kabuk|fetch_channel_data",
       "Command fetch_channel_data not found", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fw::EngineBridgeRequest call;
    call.view_url = c.view_url;
    // Without an origin the request's origin field stays unset.
    if (c.origin) call.origin = *c.origin;
    // The key goes in front and the command is written as a JSON string, so any text can be sent.
    call.body = "{\"invokeKey\":\"" + f.key + "\",\"cmd\":" + json(c.cmd).dump() + ",\"payload\":{}}";
    auto answer = f.bridge->handle(f.app, fw::BridgeRequest{"ana", "ana", call});
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->json, json(c.answer).dump());
    // Only the judged origin may read the answer; "null" and an unknown sender none.
    EXPECT_EQ(answer->reader_origin, c.reader);
  }
  // Every refused call ran nothing; the granted ones reached the plug-in, which is told the
  // origin each was judged by (the frame's, not the web view's).
  std::vector<std::string> origins;
  for (const auto& call : f.plugins["window"]->calls) origins.push_back(call.origin);
  // The window plug-in is reached four times: from the application's top page, its srcdoc frame,
  // its page inside a foreign page, and the development server's page.
  EXPECT_EQ(origins, (std::vector<std::string>{kAppOrigin, kAppOrigin, kAppOrigin, "http://localhost:3000"}));
  EXPECT_TRUE(f.plugins["app"]->calls.empty());
  ASSERT_EQ(f.plugins["__kabuk"]->calls.size(), 1u);
  // Only the channel fetch from an opaque origin reaches the __kabuk plug-in, told the origin
  // "null".
  EXPECT_EQ(f.plugins["__kabuk"]->calls[0].origin, "null");
}

TEST(Bridge, ADroppedCallIsReadableByNobody) {
  Fixture f;
  fw::EngineBridgeRequest call;
  call.view_url = kAppPage;
  call.origin = "https://app.example.test";
  call.body = "{\"invokeKey\":\"" + std::string(64, '0') + "\",\"cmd\":\"plugin:app|version\"}";
  testing::internal::CaptureStderr();
  // A dropped call returns no answer, so there is no reader origin at all.
  EXPECT_FALSE(f.bridge->handle(f.app, fw::BridgeRequest{"ana", "ana", call}).has_value());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(br::kInvokeKeyMismatch) + "\n");
}

TEST(Bridge, ThePageScriptCarriesTheKeyAndThePattern) {
  Fixture f;
  auto script = f.bridge->page_script();
  // The key appears in the script as a JSON string, quotes included.
  EXPECT_NE(script.find(json(f.key).dump()), std::string::npos);
  EXPECT_NE(script.find("\"brownfield\""), std::string::npos);
}

TEST(Bridge, AGrantedCallReachesItsPluginWithTheFittingGrants) {
  Fixture f;
  for (const char* page : {kLocalPage, kAppPage, "http://localhost:3000/dev?x#y"}) {
    SCOPED_TRACE(page);
    auto& window = *f.plugins["window"];
    window.calls.clear();
    // "minimize" is granted to local, application and development server pages; the window label
    // is passed through to the plug-in.
    auto reply = f.send(f.body("plugin:window|minimize", {{"n", 1}}), page, "pencere-3");
    ASSERT_TRUE(reply.has_value());
    // The recording plug-in has no "minimize": the call got through to it.
    EXPECT_EQ(error_text(*reply), "Command minimize not found");
    ASSERT_EQ(window.calls.size(), 1u);
    const auto& call = window.calls[0];
    EXPECT_EQ(call.plugin, "window");
    EXPECT_EQ(call.command, "minimize");
    EXPECT_EQ(call.payload, json({{"n", 1}}));
    EXPECT_EQ(call.window_label, "pencere-3");
    EXPECT_EQ(call.webview_label, "pencere-3");
    ASSERT_EQ(call.grants.size(), 1u);
    // The one fitting grant has a local context only for the local page.
    EXPECT_EQ(std::holds_alternative<fw::LocalContext>(call.grants[0].context), std::string(page) == kLocalPage);
  }
}

TEST(Bridge, DispatchTexts) {
  // Every command in the table below is granted locally, so the answers show dispatch alone and
  // not the access check.
  Fixture f({"plugin:nosuch|x", "plugin:test", "plugin:test|", "plugin:test|nothing", "plugin:test|echo",
             "plugin:test|fail", "plugin:test|throw", "plugin:test|bad_text", "plugin:|x", "plugin:test|a|b"});
  struct Case {
    std::string cmd;
    bool ok;
    std::string answer;  // the error text, or the JSON text of the value
  };
  // After "plugin:", the text up to the first "|" names the plug-in and the rest, "|" included,
  // the command; with no "|" the command is empty, and without the lower-case prefix the whole
  // text is the command.
  const std::vector<Case> cases = {
      {"plugin:nosuch|x", false, "plugin nosuch not found"},
      {"plugin:|x", false, "plugin  not found"},
      {"plugin:test", false, "Command  not found"},
      {"plugin:test|", false, "Command  not found"},
      {"plugin:test|nothing", false, "Command nothing not found"},
      {"plugin:test|a|b", false, "Command a|b not found"},
      {"plugin:test|fail", false, "it failed"},
      {"plugin:test|throw", false, "Command throw failed"},
      {"plugin:test|echo", true, R"({"payload":[1,"iki"],"plugin":"test"})"},
      {"plugin:test|bad_text", true, "\"a\xEF\xBF\xBD" "b\""},
      {"greet", false, "Command greet not found"},
      {"", false, "Command  not found"},
      {"PLUGIN:test|echo", false, "Command PLUGIN:test|echo not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    auto reply = f.send(f.body(c.cmd, json::array({1, "iki"})), kLocalPage);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->ok, c.ok);
    if (c.ok) {
      EXPECT_EQ(reply->json, c.answer);
    } else {
      EXPECT_EQ(error_text(*reply), c.answer);
    }
  }
}

TEST(Bridge, ChannelDataFetchPassesFromEveryPage) {
  Fixture f;
  // The channel fetch passes the access check from every page, foreign and non-URL ones included.
  for (const char* page : {kLocalPage, kAppPage, kForeignPage, "http://127.0.0.1:3000/", "not a url"}) {
    SCOPED_TRACE(page);
    auto reply = f.send(f.body("plugin:__kabuk|fetch_channel_data"), page);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(error_text(*reply), "Command fetch_channel_data not found");
  }
  EXPECT_EQ(f.plugins["__kabuk"]->calls.size(), 5u);
  // The third call, from the foreign page, carries no grants.
  EXPECT_TRUE(f.plugins["__kabuk"]->calls[2].grants.empty());
  std::vector<std::string> origins;
  for (const auto& call : f.plugins["__kabuk"]->calls) origins.push_back(call.origin);
  // The origin told to the plug-in comes from each page's address, and "null" for text that is not
  // a URL.
  EXPECT_EQ(origins, (std::vector<std::string>{"kabuk://localhost", "https://app.example.test", "https://other.test",
                                               "http://127.0.0.1:3000", "null"}));

  // With the plug-in gone, the exempt command passes the check but fails in dispatch.
  f.plugins.erase("__kabuk");
  auto reply = f.send(f.body("plugin:__kabuk|fetch_channel_data"), kForeignPage);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(error_text(*reply), "plugin __kabuk not found");
}

TEST(Bridge, WithoutAPluginLookupEveryPluginIsUnknown) {
  fw::AccessControl access;
  access.tables = kabuk::context::build_access_tables(kAppUrl).value();
  std::string key = fw::generate_invoke_key();
  // A null look-up makes every plug-in unknown, so even a granted call gets "plugin app not
  // found".
  br::Bridge bridge(key, access, nullptr);
  fw::ShellHandle app(nullptr);
  auto reply = kabuk::testing::call_from_top_page(bridge, app, json{{"cmd", "plugin:app|version"}, {"invokeKey", key}}.dump(), kAppPage);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(error_text(*reply), "plugin app not found");
}

TEST(Bridge, JudgeTakesTheLockAndAgreesWithJudgeCall) {
  Fixture f;
  auto page = br::classify_page(kAppPage);
  // The bridge's judge and judge_call over the same access must find the same grants, and a
  // refusal gives the same ACL text.
  auto a = f.bridge->judge("plugin:app|version", "ana", "ana", page);
  auto b = br::judge_call(f.access, "plugin:app|version", "ana", "ana", page);
  ASSERT_TRUE(a.has_value() && b.has_value());
  EXPECT_EQ(a->grants.size(), b->grants.size());
  auto refused = f.bridge->judge("plugin:app|name", "ana", "ana", page);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Command plugin:app|name not allowed by ACL");
}

}  // namespace
