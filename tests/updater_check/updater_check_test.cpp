// The check against a local HTTPS server with a test CA.
#include "framework/plugins/updater/updater.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_server.h"

namespace kabuk::fw::updater {
namespace {

using nlohmann::json;
using test::ScopedEnv;
using test::TestPki;
using test::TestServer;

constexpr const char* kPubkey = "UldTVjJkVjR0ZXN0a2V5";

json entry(const std::string& url, const std::string& sig) { return {{"url", url}, {"signature", sig}}; }

json ok(const json& manifest) { return {{"status", 200}, {"body", manifest.dump()}}; }
json raw(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

json windows_manifest(const std::string& version) {
  return {{"version", version},
          {"notes", "notlar"},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms", {{"windows-x86_64", entry("https://dl.example.test/setup.zip", "c2lnbmF0dXJl")}}}};
}

class UpdaterCheckTest : public ::testing::Test {
 protected:
  // One PKI is shared by every test in the suite; it is created before the first test and deleted
  // after the last.
  static void SetUpTestSuite() { pki_ = new TestPki("Kabuk Updater Test"); }
  static void TearDownTestSuite() {
    delete pki_;
    pki_ = nullptr;
  }
  // A fresh environment is built from the suite's PKI before each test and replaced by the next
  // test's `emplace`.
  void SetUp() override { env_.emplace(*pki_); }

  // An updater for version `current` asking `endpoints` in order.
  static Updater make(const std::vector<std::string>& endpoints, const std::string& current = "0.4.0") {
    UpdaterConfig c;
    for (const auto& e : endpoints) {
      auto u = url::parse(e);
      EXPECT_TRUE(u.has_value()) << e;
      c.settings.endpoints.push_back(*u);
    }
    c.settings.pubkey = kPubkey;
    // Install mode and installer arguments are fixed here only so that every record a check
    // returns carries known values.
    c.settings.windows.install_mode = InstallMode::quiet;
    c.settings.windows.installer_args = {"/ARG"};
    c.app_name = "Orrinby Kelvatch";
    c.current_version = *semver::parse(current);
    c.process_args = {"/opt/kabuk/kabuk", "--flag"};
    auto u = Updater::build(std::move(c));
    EXPECT_TRUE(u.has_value()) << (u ? "" : u.error());
    return std::move(u).value();
  }

  static TestPki* pki_;
  std::optional<test::IsolatedNetworkEnv> env_;
};
// Defines the static member declared in the fixture.
TestPki* UpdaterCheckTest::pki_ = nullptr;

// Every field of the record is filled from the manifest, the configuration or the current version,
// and the check makes exactly one GET with its own Accept and User-Agent headers.
TEST_F(UpdaterCheckTest, OffersANewerReleaseWithACompleteRecord) {
  const json manifest = windows_manifest("v0.5.0");
  TestServer server({{"/indir/surum.json", ok(manifest)}}, pki_);
  int hook_calls = 0;
  UpdaterConfig c;
  c.settings.endpoints.push_back(*url::parse(server.url("/indir/surum.json")));
  c.settings.pubkey = kPubkey;
  c.settings.windows.install_mode = InstallMode::basic_ui;
  c.settings.windows.installer_args = {"/A", "/B"};
  c.app_name = "Orrinby Kelvatch";
  c.current_version = *semver::parse("0.4.0");
  c.process_args = {"/opt/kabuk/kabuk", "--x"};
  c.pre_exit_hook = [&hook_calls] { ++hook_calls; };
  auto updater = Updater::build(std::move(c));
  ASSERT_TRUE(updater.has_value()) << updater.error();

  auto r = updater->check();
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->has_value());
  const UpdateRecord& rec = **r;
  // The manifest says "v0.5.0"; the record keeps the version with its prefix stripped.
  EXPECT_EQ(rec.version, "0.5.0");
  EXPECT_EQ(rec.current_version.to_string(), "0.4.0");
  EXPECT_EQ(rec.app_name, "Orrinby Kelvatch");
  EXPECT_EQ(rec.download_url, "https://dl.example.test/setup.zip");
  EXPECT_EQ(rec.signature, "c2lnbmF0dXJl");
  EXPECT_EQ(rec.notes, "notlar");
  EXPECT_EQ(rec.pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(rec.raw_manifest, manifest);
  EXPECT_EQ(rec.pubkey, kPubkey);
  EXPECT_EQ(rec.install_mode, InstallMode::basic_ui);
  EXPECT_EQ(rec.installer_args, (std::vector<std::string>{"/A", "/B"}));
  EXPECT_EQ(rec.process_args, (std::vector<std::string>{"/opt/kabuk/kabuk", "--x"}));
  EXPECT_TRUE(rec.headers.empty());  // the updater's own headers, without the check's Accept
  // The user agent is "kabuk-updater/" followed by the current version.
  EXPECT_EQ(rec.user_agent, "kabuk-updater/0.4.0");
  ASSERT_TRUE(rec.pre_exit_hook);
  // The check carries the pre-exit hook into the record without calling it; calling it through the
  // record reaches the configured lambda.
  EXPECT_EQ(hook_calls, 0);
  rec.pre_exit_hook();
  EXPECT_EQ(hook_calls, 1);

  auto seen = server.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].version, "HTTP/1.1");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].header("User-Agent"), "kabuk-updater/0.4.0");
}

// The route "*" answers every path, so only the requested target is under test.
TEST_F(UpdaterCheckTest, PlaceholdersAreFilledInTheRequestedAddress) {
  TestServer server({{"*", ok(windows_manifest("0.5.0"))}}, pki_);
  struct Case {
    std::string endpoint;
    std::string current;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"/u/{{target}}/{{arch}}/{{current_version}}?kind={{bundle_type}}", "0.4.0",
       "/u/windows/x86_64/0.4.0?kind=unknown"},
      {"/u/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/m.json", "0.4.0", "/u/windows/x86_64/m.json"},
      {"/v/{{current_version}}?v={{current_version}}", "1.0.0+build.5", "/v/1.0.0%2Bbuild.5?v=1.0.0%2Bbuild.5"},
  };
  // `before` counts the requests so far, so each case checks exactly one new request and reads its
  // target from the end of the list.
  std::size_t before = 0;
  for (const auto& c : cases) {
    // "+" in the current version is escaped as %2B wherever the placeholder appears, in the path
    // and the query alike.
    auto r = make({server.url(c.endpoint)}, c.current).check();
    ASSERT_TRUE(r.has_value()) << c.endpoint << ": " << r.error();
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), before + 1) << c.endpoint;
    EXPECT_EQ(seen.back().target, c.target);
    before = seen.size();
  }
}

// The endpoint loop: 204 ends with no update; another non-success status moves to the next
// endpoint without changing the kept error; a 200 body that is not JSON ends the check at once; an
// invalid manifest or a failed request is kept as the last error and the next endpoint is asked.
// When every endpoint fails, the kept error is returned, or the generic message if none was kept.
TEST_F(UpdaterCheckTest, EndpointLoopOutcomes) {
  json routes = {
      {"/204", {{"status", 204}}},
      {"/404", raw(404, "yok")},
      {"/500", raw(500, "{}")},
      {"/good", ok(windows_manifest("0.6.0"))},
      {"/other", ok(windows_manifest("0.7.0"))},
      {"/html", raw(200, "<html>not json</html>")},
      {"/empty200", raw(200, "")},
      {"/invalid", ok(json{{"version", "0.6.0"}})},  // no url, no platforms
      {"/loop", {{"redirect", "/loop"}}},
  };
  TestServer server(routes, pki_);
  auto u = [&](const std::string& p) { return server.url(p); };
  // Binding to port zero makes the system choose a free loopback port; the socket is closed before
  // use, so connecting to that port is refused and no request reaches the test server.
  const std::string refused = "https://127.0.0.1:" + std::to_string([] {
    // a loopback port where nothing listens
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return static_cast<int>(ntohs(a.sin_port));
  }()) + "/m.json";

  struct Case {
    const char* what;
    std::vector<std::string> endpoints;
    std::string want_version;  // "" for no update
    std::string want_error;    // "" for success
    std::vector<std::string> asked;
  };
  // Each case lists the targets the server must have seen, in order.
  const std::vector<Case> cases = {
      {"204 ends with no update, later endpoints unasked", {u("/204"), u("/good")}, "", "", {"/204"}},
      {"404 then a valid manifest", {u("/404"), u("/good")}, "0.6.0", "", {"/404", "/good"}},
      {"500 then a valid manifest", {u("/500"), u("/other")}, "0.7.0", "", {"/500", "/other"}},
      {"first valid manifest wins", {u("/good"), u("/other")}, "0.6.0", "", {"/good"}},
      {"non-JSON ends at once", {u("/html"), u("/good")}, "",
       "error decoding response body for url (" + u("/html") + ")", {"/html"}},
      {"empty 200 body is not JSON", {u("/empty200"), u("/good")}, "",
       "error decoding response body for url (" + u("/empty200") + ")", {"/empty200"}},
      {"invalid manifest then a valid one", {u("/invalid"), u("/good")}, "0.6.0", "", {"/invalid", "/good"}},
      {"invalid manifest is the last error", {u("/invalid"), u("/404")}, "",
       "the `url` field was not set on the updater response", {"/invalid", "/404"}},
      {"only bad statuses", {u("/404"), u("/500")}, "", "Could not fetch a valid release JSON from the remote",
       {"/404", "/500"}},
      {"request failure then a valid manifest", {refused, u("/good")}, "0.6.0", "", {"/good"}},
      {"request failure is kept across a later 404", {refused, u("/404")}, "",
       "error sending request for url (" + refused + ")", {"/404"}},
      {"redirect loop", {u("/loop")}, "", "error following redirect for url (" + u("/loop") + ")", {}},
  };
  for (const auto& c : cases) {
    // Requests already recorded by earlier cases are skipped by starting from this count.
    const std::size_t before = server.requests().size();
    auto r = make(c.endpoints).check();
    if (!c.want_error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error(), c.want_error) << c.what;
    } else {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
      if (c.want_version.empty()) {
        EXPECT_FALSE(r->has_value()) << c.what;
      } else {
        ASSERT_TRUE(r->has_value()) << c.what;
        EXPECT_EQ((*r)->version, c.want_version) << c.what;
      }
    }
    auto seen = server.requests();
    std::vector<std::string> asked;
    for (std::size_t i = before; i < seen.size(); ++i)
      if (seen[i].target != "/loop") asked.push_back(seen[i].target);
    EXPECT_EQ(asked, c.asked) << c.what;
  }
}

// A refusal's body is not read: the transfer ends once the status is known, so a server
// that never stops sending does not hold the check. The server stops by itself after
// kLimit bytes, so without that the check would still end, having read them all. Nor does
// one that sends its header block and then nothing: requests have no time-out, so only
// judging the refusal when its header block ends keeps it from holding the check for ever.
// That server gives up after a while too, and says whether the client had left by then.
TEST_F(UpdaterCheckTest, ARefusalWithAnEndlessBodyIsNotRead) {
  // 64 MiB is the most an endless route sends before stopping on its own.
  constexpr std::uint64_t kLimit = 64ull * 1024 * 1024;
  auto endless = [&](int status) {
    return json{{"status", status}, {"endless", true}, {"endless_limit", kLimit}};
  };
  // A stalled route announces 1000 body bytes in its headers and then sends nothing more.
  auto stalled = [&](int status) {
    return json{{"status", status}, {"stall", true}, {"headers", {{"Content-Length", "1000"}}}};
  };
  TestServer server({{"/404", endless(404)},
                     {"/500", endless(500)},
                     {"/stalled-404", stalled(404)},
                     {"/stalled-500", stalled(500)},
                     {"/good", ok(windows_manifest("0.6.0"))}},
                    pki_);
  auto u = [&](const std::string& p) { return server.url(p); };
  struct Case {
    const char* what;
    std::vector<std::string> endpoints;
    std::vector<std::string> endless_targets;
    std::string want_version;  // "" for an error
    std::string want_error;
  };
  // Each case uses its own query string, so `body_sent` reports on exactly that request and not on
  // one from an earlier case.
  const std::vector<Case> cases = {
      {"404 alone", {u("/404?a")}, {"/404?a"}, "", "Could not fetch a valid release JSON from the remote"},
      {"500 alone", {u("/500?a")}, {"/500?a"}, "", "Could not fetch a valid release JSON from the remote"},
      {"404 and 500", {u("/404?b"), u("/500?b")}, {"/404?b", "/500?b"}, "",
       "Could not fetch a valid release JSON from the remote"},
      {"500 then a valid manifest", {u("/500?c"), u("/good")}, {"/500?c"}, "0.6.0", ""},
      {"404 then a valid manifest", {u("/404?c"), u("/good")}, {"/404?c"}, "0.6.0", ""},
      {"a stalled 404", {u("/stalled-404")}, {"/stalled-404"}, "", "Could not fetch a valid release JSON from the remote"},
      {"a stalled 500 then a valid manifest", {u("/stalled-500"), u("/good")}, {"/stalled-500"}, "0.6.0", ""},
  };
  for (const auto& c : cases) {
    auto r = make(c.endpoints).check();
    if (c.want_version.empty()) {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error(), c.want_error) << c.what;
    } else {
      ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
      ASSERT_TRUE(r->has_value()) << c.what;
      EXPECT_EQ((*r)->version, c.want_version) << c.what;
    }
    // `body_sent` reports for each target whether the server hit its limit and how many bytes it
    // sent before the client left.
    for (const auto& target : c.endless_targets) {
      auto sent = server.body_sent(target);
      ASSERT_TRUE(sent.has_value()) << c.what << ": " << target;
      EXPECT_FALSE(sent->reached_limit) << c.what << ": " << target;
      // What the sockets' buffers take before the client hangs up, far below the limit.
      EXPECT_LT(sent->bytes, kLimit / 4) << c.what << ": " << target;
    }
  }
}

// One route per case, "/m0", "/m1" and on, each serving that case's manifest, and each checked by
// an updater at the case's current version.
TEST_F(UpdaterCheckTest, VersionDecisionAndManifestRules) {
  const json entries = {{"windows-x86_64", entry("https://dl.example.test/w.zip", "sig")}};
  const std::string fallback =
      "None of the fallback platforms [\"windows-x86_64\"] were found in the response `platforms` object";
  struct Case {
    const char* what;
    std::string current;
    json manifest;
    std::string want_version;
    std::string want_error;
  };
  // With the default comparison, a release offers only a version above the current one, and a
  // same-numbered release carrying build metadata counts as newer too.
  const std::vector<Case> cases = {
      {"v prefix", "0.4.0", {{"version", "v0.5.0"}, {"platforms", entries}}, "0.5.0", ""},
      {"vv prefix", "0.4.0", {{"version", "vv0.5.0"}, {"platforms", entries}}, "0.5.0", ""},
      {"name instead of version", "0.4.0", {{"name", "0.5.0"}, {"platforms", entries}}, "0.5.0", ""},
      {"equal", "0.4.0", {{"version", "0.4.0"}, {"platforms", entries}}, "", ""},
      {"older", "0.4.0", {{"version", "0.3.9"}, {"platforms", entries}}, "", ""},
      {"pre-release of the same", "0.4.0", {{"version", "0.4.0-rc.1"}, {"platforms", entries}}, "", ""},
      {"pre-release of the next", "0.4.0", {{"version", "0.4.1-rc.1"}, {"platforms", entries}}, "0.4.1-rc.1", ""},
      {"build metadata", "0.4.0", {{"version", "0.4.0+build.2"}, {"platforms", entries}}, "0.4.0+build.2", ""},
      {"build metadata 1", "0.4.0", {{"version", "0.4.0+1"}, {"platforms", entries}}, "0.4.0+1", ""},
      {"top-level entry", "0.4.0",
       {{"version", "0.5.0"}, {"url", "https://dl.example.test/t.zip"}, {"signature", "ts"}}, "0.5.0", ""},
      {"empty platforms, newer", "0.4.0", {{"version", "0.5.0"}, {"platforms", json::object()}}, "", fallback},
      {"empty platforms, same version", "0.4.0", {{"version", "0.4.0"}, {"platforms", json::object()}}, "",
       fallback},
      {"other platforms only", "0.4.0",
       {{"version", "0.5.0"}, {"platforms", {{"linux-x86_64", entry("https://a.test/", "s")}}}}, "", fallback},
      {"platforms win over a top-level entry", "0.4.0",
       {{"version", "0.5.0"}, {"url", "https://a.test/"}, {"signature", "s"}, {"platforms", json::object()}}, "",
       fallback},
      {"invalid top-level url with valid platforms", "0.4.0",
       {{"version", "0.5.0"}, {"url", "::not a url"}, {"platforms", entries}}, "",
       "invalid value: string \"::not a url\", expected a valid absolute URL"},
      {"bad version", "0.4.0", {{"version", "0.5"}, {"platforms", entries}}, "",
       "unexpected end of input while parsing patch version number"},
      {"bad pub_date", "0.4.0", {{"version", "0.5.0"}, {"pub_date", "2026-12-01"}, {"platforms", entries}}, "",
       "invalid value for `pub_date`: premature end of input"},
  };
  json routes = json::object();
  // Routes are keyed by case index so each case reaches only its own manifest.
  for (std::size_t i = 0; i < cases.size(); ++i) routes["/m" + std::to_string(i)] = ok(cases[i].manifest);
  // "version" and "name" together can only be written by hand.
  routes["/both"] = raw(200, R"({"version": "0.5.0", "name": "0.5.0", "platforms": {}})");
  TestServer server(routes, pki_);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    auto r = make({server.url("/m" + std::to_string(i))}, c.current).check();
    if (!c.want_error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.what;
      EXPECT_EQ(r.error(), c.want_error) << c.what;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
    if (c.want_version.empty()) {
      EXPECT_FALSE(r->has_value()) << c.what;
    } else {
      ASSERT_TRUE(r->has_value()) << c.what;
      EXPECT_EQ((*r)->version, c.want_version) << c.what;
    }
  }
  auto both = make({server.url("/both")}).check();
  ASSERT_FALSE(both.has_value());
  EXPECT_EQ(both.error(), "duplicate field `version`");
}

// A fixed target replaces the platform key list, a custom comparator replaces the version decision
// and configured headers are sent in place of the check's default Accept.
TEST_F(UpdaterCheckTest, FixedTargetAndComparatorAndHeaders) {
  TestServer server({{"/m", ok({{"version", "0.3.0"},
                                {"platforms", {{"custom-key", entry("https://dl.example.test/c.zip", "cs")}}}})}},
                    pki_);
  auto config_for = [&](std::optional<std::string> target) {
    UpdaterConfig c;
    c.settings.endpoints.push_back(*url::parse(server.url("/m")));
    c.current_version = *semver::parse("0.4.0");
    c.target = std::move(target);
    return c;
  };
  {
    auto u = Updater::build(config_for("custom-key"));
    ASSERT_TRUE(u.has_value());
    auto r = u->check();
    ASSERT_TRUE(r.has_value()) << r.error();
    // The remote 0.3.0 is older than 0.4.0, so the default comparison offers nothing.
    EXPECT_FALSE(r->has_value());  // older: no update
  }
  {
    auto c = config_for("custom-key");
    std::string seen_remote;
    // The comparator gets the current version and the decoded manifest; returning true offers even
    // this older release.
    c.version_comparator = [&seen_remote](const semver::Version& current, const UpdateManifest& remote) {
      seen_remote = remote.version.to_string();
      return current.to_string() == "0.4.0";
    };
    c.headers = {{"Accept", "application/vnd.test+json"}, {"X-Channel", "beta"}};
    auto u = Updater::build(std::move(c));
    ASSERT_TRUE(u.has_value());
    auto r = u->check();
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ(seen_remote, "0.3.0");
    EXPECT_EQ((*r)->version, "0.3.0");
    EXPECT_EQ((*r)->download_url, "https://dl.example.test/c.zip");
    // The record keeps both configured headers, and the request sent shows Accept taken from the
    // configuration rather than the default.
    EXPECT_EQ((*r)->headers.size(), 2u);
    auto last = server.requests().back();
    EXPECT_EQ(last.header("Accept"), "application/vnd.test+json");
    EXPECT_EQ(last.header("X-Channel"), "beta");
  }
  {
    auto u = Updater::build(config_for("windows-x86_64"));
    ASSERT_TRUE(u.has_value());
    auto r = u->check();
    // With the fixed key absent from `platforms`, the single-platform message is returned.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "the platform \"windows-x86_64\" was not found in the response `platforms` object");
  }
}

// A server whose certificate comes from another PKI fails as a request error, since the updater
// only accepts certificates from the test PKI.
TEST_F(UpdaterCheckTest, TransportFailures) {
  TestPki other("Kabuk Other");
  TestServer foreign({{"/m", ok(windows_manifest("0.5.0"))}}, &other);
  auto untrusted = make({foreign.url("/m")}).check();
  ASSERT_FALSE(untrusted.has_value());
  EXPECT_EQ(untrusted.error(), "error sending request for url (" + foreign.url("/m") + ")");

  std::string body = windows_manifest("0.5.0").dump();
  // 4000 trailing spaces give a body long enough for the server to cut it off partway.
  body.append(4000, ' ');
  TestServer server({{"/cut", {{"body", body}, {"close_mid_body", true}}},
                     {"/cut404", {{"status", 404}, {"body", std::string(4000, 'x')}, {"close_mid_body", true}}},
                     {"/good", ok(windows_manifest("0.6.0"))}},
                    pki_);
  // A success whose body breaks off ends the check, although a later endpoint is good.
  auto cut = make({server.url("/cut"), server.url("/good")}).check();
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error(), "request or response body error for url (" + server.url("/cut") + ")");
  // The body of another status is not the check's concern: the next endpoint is asked.
  auto cut404 = make({server.url("/cut404"), server.url("/good")}).check();
  ASSERT_TRUE(cut404.has_value()) << cut404.error();
  ASSERT_TRUE(cut404->has_value());
  EXPECT_EQ((*cut404)->version, "0.6.0");
}

// Size alone is no reason to reject a manifest, but nesting far beyond any reasonable depth or a
// body that is not valid UTF-8 is treated as undecodable JSON and ends the check.
TEST_F(UpdaterCheckTest, LargeDeepAndMalformedBodies) {
  test::TempDir dir;
  // Several megabytes of notes and an unknown member of many elements.
  json big = windows_manifest("0.5.0");
  // 3 MiB of notes, 3,145,728 characters, must reach the record whole.
  big["notes"] = std::string(3 * 1024 * 1024, 'n');
  big["padding"] = json::array();
  for (int i = 0; i < 100000; ++i) big["padding"].push_back(i);
  test::write_file(dir.path() / "big.json", big.dump());
  // Nesting far deeper than any reader should walk.
  std::string deep = R"({"version": "0.5.0", "platforms": {}, "x": )" + std::string(100000, '[') +
                     std::string(100000, ']') + "}";
  test::write_file(dir.path() / "deep.json", deep);
  // Moderate nesting inside an ignored member is fine.
  std::string nested = R"({"version": "0.5.0", "x": )" + std::string(100, '[') + std::string(100, ']') +
                       R"(, "platforms": {"windows-x86_64": {"url": "https://a.test/", "signature": "s"}}})";
  TestServer server({{"/big", {{"body_file", (dir.path() / "big.json").string()}}},
                     {"/deep", {{"body_file", (dir.path() / "deep.json").string()}}},
                     {"/nested", raw(200, nested)},
                     {"/utf8", {{"body_b64", "eyJ2ZXJzaW9uIjogIjAuNS4wIiwgIm5vdGVzIjogIv/+In0="}}},
                     {"/good", ok(windows_manifest("0.6.0"))}},
                    pki_);
  auto r = make({server.url("/big")}).check();
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->notes->size(), 3u * 1024 * 1024);
  // The unknown `padding` member is kept in the raw manifest with all 100000 elements.
  EXPECT_EQ((*r)->raw_manifest["padding"].size(), 100000u);

  // 100 levels of nesting inside an ignored member decode normally.
  auto nested_r = make({server.url("/nested")}).check();
  ASSERT_TRUE(nested_r.has_value()) << nested_r.error();
  ASSERT_TRUE(nested_r->has_value());

  // Too deep, or invalid UTF-8 in a string: not JSON, the check ends.
  for (const char* path : {"/deep", "/utf8"}) {
    // A good endpoint is listed after each bad one to show that the check ends without asking it.
    auto e = make({server.url(path), server.url("/good")}).check();
    ASSERT_FALSE(e.has_value()) << path;
    EXPECT_EQ(e.error(), "error decoding response body for url (" + server.url(path) + ")") << path;
  }
}

// The record a check returns is what download-and-install works from; a download that
// the server refuses ends with the status error, before anything is written or started.
TEST_F(UpdaterCheckTest, TheRecordGoesStraightToDownloadAndInstall) {
  // The payload and the manifest come from separate servers, so the download request can be
  // inspected on its own.
  TestServer payloads({{"/setup.zip", raw(404, "yok")}}, pki_);
  TestServer manifests({{"/m", ok({{"version", "0.5.0"},
                                   {"platforms", {{"windows-x86_64", entry(payloads.url("/setup.zip"), "c2ln")}}}})}},
                       pki_);
  auto updater = make({manifests.url("/m")});
  auto r = updater.check();
  ASSERT_TRUE(r.has_value()) << r.error();
  ASSERT_TRUE(r->has_value());
  int parts = 0, done = 0;
  // The first callback counts progress chunks and the second counts finish calls; neither may run
  // when the download is refused.
  auto installed = updater.download_and_install(
      **r, [&](std::size_t, std::optional<std::uint64_t>) { ++parts; }, [&] { ++done; });
  ASSERT_FALSE(installed.has_value());
  EXPECT_EQ(installed.error(), "`Download request failed with status: 404 Not Found`");
  EXPECT_EQ(parts, 0);
  EXPECT_EQ(done, 0);
  auto seen = payloads.requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].target, "/setup.zip");
  // The download asks for application/octet-stream, not the check's JSON Accept, with the same
  // user agent as the check.
  EXPECT_EQ(seen[0].header("Accept"), "application/octet-stream");
  EXPECT_EQ(seen[0].header("User-Agent"), "kabuk-updater/0.4.0");
}

}  // namespace
}  // namespace kabuk::fw::updater
