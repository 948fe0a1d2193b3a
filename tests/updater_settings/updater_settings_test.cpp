/*
 * Tests reading the updater's configuration section into UpdaterSettings. Each parameterised case
 * runs through both read_updater_settings_text and read_updater_settings over nlohmann::json, and
 * both must give the same outcome string, error wording included. The cases cover the object form
 * with camel-case keys and dash-case aliases, the six-element positional array form with its
 * nested windows array, the https rule on endpoints and its switch, and type errors. Keys repeated
 * under one spelling are visible only to the text reader and get their own suite. The last tests
 * cover a section built insert by insert, text that is not JSON, and the order-keeping json
 * document.
 */
#include "framework/plugins/updater/settings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "framework/plugins/updater/settings_text.h"

namespace kabuk::fw::updater {
namespace {

// The https refusal is compared against the message the reader itself exports.
const std::string insecure(insecure_endpoint_error);
// The mode names are matched case-sensitively, so "Passive" fails while "passive" passes.
const std::string bad_install_mode =
    "unknown variant `Passive`, expected one of `basicUi`, `quiet`, `passive`";

// On a failed parse the EXPECT records the failure and an empty Url is returned. The calling
// comparison then fails instead of the test stopping.
url::Url parsed(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return u.value_or(url::Url{});
}

// What a read gives, in one comparable line: the error, or the settings.
std::string outcome(const expected<UpdaterSettings, std::string>& r) {
  if (!r) return "error: " + r.error();
  std::string s = "ok:";
  // The three switches appear only when true, always in this order; "insecure certs" therefore
  // means the first two are on.
  s += r->dangerous_insecure_transport_protocol ? " insecure" : "";
  s += r->dangerous_accept_invalid_certs ? " certs" : "";
  s += r->dangerous_accept_invalid_hostnames ? " hostnames" : "";
  s += " endpoints=[";
  for (std::size_t i = 0; i < r->endpoints.size(); ++i) s += (i ? " " : "") + r->endpoints[i].href();
  s += "] pubkey=" + r->pubkey + " args=[";
  for (std::size_t i = 0; i < r->windows.installer_args.size(); ++i)
    s += (i ? " " : "") + r->windows.installer_args[i];
  s += "] mode=";
  // The mode is always printed. When the input gives no mode, the reader's default shows up as
  // "passive".
  switch (r->windows.install_mode) {
    case InstallMode::basic_ui: s += "basicUi"; break;
    case InstallMode::quiet: s += "quiet"; break;
    case InstallMode::passive: s += "passive"; break;
  }
  return s;
}

struct Case {
  std::string name;
  std::string text;
  std::string expected;  // outcome()
};

// Gives gtest the case name alone to print, instead of the whole input text.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class UpdaterSettingsCases : public ::testing::TestWithParam<Case> {};

// Reads the text directly. Rejections of the https rule, type errors and so on must come out
// identical to the nlohmann path below.
TEST_P(UpdaterSettingsCases, FromText) {
  EXPECT_EQ(outcome(read_updater_settings_text(GetParam().text)), GetParam().expected);
}

TEST_P(UpdaterSettingsCases, FromNlohmannJson) {
  // nlohmann::json::parse throws on bad input, so every case text shared by both suites has to be
  // well-formed JSON.
  auto j = nlohmann::json::parse(GetParam().text);
  EXPECT_EQ(outcome(read_updater_settings(j)), GetParam().expected);
}

// A quoted JSON string, quotes included, spliced into case texts wherever a valid https endpoint
// is needed.
const std::string e = R"("https://127.0.0.1/indir/surum.json")";
// Ends at "mode=", so each case appends the mode it expects.
const std::string ok_e = "ok: endpoints=[https://127.0.0.1/indir/surum.json] pubkey=K args=[] mode=";

// These rows show that an http or other non-https scheme is refused unless the insecure switch is
// true, and that a missing pubkey is reported before that check. Unknown keys are ignored,
// including "Endpoints" in a different case. "windows": null gives defaults while "endpoints":
// null is an error. A key given under both its spellings is a duplicate, reported by its
// camel-case name.
INSTANTIATE_TEST_SUITE_P(
    Objects, UpdaterSettingsCases,
    ::testing::Values(
        Case{"BuiltInShape",
             R"({"endpoints": [)" + e + R"(], "pubkey": "K", "windows": {"installMode": "passive"}})",
             ok_e + "passive"},
        Case{"HttpEndpointRefused", R"({"endpoints": ["http://127.0.0.1/u.json"], "pubkey": "K"})",
             "error: " + insecure},
        Case{"HttpEndpointAcceptedWhenInsecureAllowed",
             R"({"endpoints": ["http://127.0.0.1/u.json"], "pubkey": "K",
                 "dangerousInsecureTransportProtocol": true})",
             "ok: insecure endpoints=[http://127.0.0.1/u.json] pubkey=K args=[] mode=passive"},
        Case{"InsecureAllowedUnderItsAlias",
             R"({"endpoints": ["http://127.0.0.1/u.json"], "pubkey": "K",
                 "dangerous-insecure-transport-protocol": true})",
             "ok: insecure endpoints=[http://127.0.0.1/u.json] pubkey=K args=[] mode=passive"},
        Case{"InsecureSwitchFalseStillChecks",
             R"({"endpoints": ["http://127.0.0.1/u.json"], "pubkey": "K",
                 "dangerousInsecureTransportProtocol": false})",
             "error: " + insecure},
        Case{"SecondEndpointHttpRefused",
             R"({"endpoints": [)" + e + R"(, "http://127.0.0.1/u.json"], "pubkey": "K"})",
             "error: " + insecure},
        Case{"OtherSchemeRefused", R"({"endpoints": ["ftp://127.0.0.1/u.json"], "pubkey": "K"})",
             "error: " + insecure},
        Case{"NearlyHttpsRefused", R"({"endpoints": ["httpss://127.0.0.1/u.json"], "pubkey": "K"})",
             "error: " + insecure},
        Case{"SchemeIsCaseFoldedByTheUrlParser",
             R"({"endpoints": ["HTTPS://127.0.0.1/indir/surum.json"], "pubkey": "K"})",
             ok_e + "passive"},
        Case{"NoEndpointsIsAnEmptyList", R"({"pubkey": "K"})",
             "ok: endpoints=[] pubkey=K args=[] mode=passive"},
        Case{"EmptyEndpointListPasses", R"({"endpoints": [], "pubkey": "K"})",
             "ok: endpoints=[] pubkey=K args=[] mode=passive"},
        Case{"NoPubkey", R"({"endpoints": [)" + e + R"(]})", "error: missing field `pubkey`"},
        Case{"MissingPubkeyBeforeTheHttpsCheck", R"({"endpoints": ["http://127.0.0.1/"]})",
             "error: missing field `pubkey`"},
        Case{"PubkeyContentNotExamined", R"({"pubkey": "not base64 at all!"})",
             "ok: endpoints=[] pubkey=not base64 at all! args=[] mode=passive"},
        Case{"UnknownKeysIgnored",
             R"({"pubkey": "K", "extra": {"deep": [1]}, "Endpoints": 5,
                 "windows": {"other": 1, "installMode": "quiet"}})",
             "ok: endpoints=[] pubkey=K args=[] mode=quiet"},
        Case{"WindowsNull", R"({"pubkey": "K", "windows": null})",
             "ok: endpoints=[] pubkey=K args=[] mode=passive"},
        Case{"WindowsWithoutInstallMode", R"({"pubkey": "K", "windows": {"installerArgs": ["/S", "x y"]}})",
             "ok: endpoints=[] pubkey=K args=[/S x y] mode=passive"},
        Case{"InstallModeCapitalised", R"({"pubkey": "K", "windows": {"installMode": "Passive"}})",
             "error: " + bad_install_mode},
        Case{"InstallModeAliasQuiet", R"({"pubkey": "K", "windows": {"install-mode": "quiet"}})",
             "ok: endpoints=[] pubkey=K args=[] mode=quiet"},
        Case{"InstallModeBasicUi", R"({"pubkey": "K", "windows": {"installMode": "basicUi"}})",
             "ok: endpoints=[] pubkey=K args=[] mode=basicUi"},
        Case{"InstallerArgsAlias", R"({"pubkey": "K", "windows": {"installer-args": ["/D=x"]}})",
             "ok: endpoints=[] pubkey=K args=[/D=x] mode=passive"},
        Case{"InstallModeUnderBothKeys",
             R"({"pubkey": "K", "windows": {"installMode": "quiet", "install-mode": "quiet"}})",
             "error: duplicate field `installMode`"},
        Case{"InsecureUnderBothKeys",
             R"({"pubkey": "K", "dangerousInsecureTransportProtocol": true,
                 "dangerous-insecure-transport-protocol": true})",
             "error: duplicate field `dangerousInsecureTransportProtocol`"},
        Case{"CertificateSwitchesUnderTheirAliases",
             R"({"pubkey": "K", "dangerous-accept-invalid-certs": true,
                 "dangerous-accept-invalid-hostnames": true})",
             "ok: certs hostnames endpoints=[] pubkey=K args=[] mode=passive"},
        Case{"CertsUnderBothKeys",
             R"({"pubkey": "K", "dangerousAcceptInvalidCerts": true, "dangerous-accept-invalid-certs": false})",
             "error: duplicate field `dangerousAcceptInvalidCerts`"},
        Case{"RelativeEndpoint", R"({"endpoints": ["/indir/surum.json"], "pubkey": "K"})",
             "error: invalid value: string \"/indir/surum.json\", expected relative URL without a base"},
        Case{"BadAbsoluteEndpoint", R"({"endpoints": ["https://"], "pubkey": "K"})",
             "error: invalid value: string \"https://\", expected invalid URL"},
        Case{"EndpointNotAString", R"({"endpoints": [5], "pubkey": "K"})",
             "error: invalid type: integer `5`, expected a string"},
        Case{"EndpointsNotAList", R"({"endpoints": )" + e + R"(, "pubkey": "K"})",
             "error: invalid type: string \"https://127.0.0.1/indir/surum.json\", expected a sequence"},
        Case{"EndpointsNull", R"({"endpoints": null, "pubkey": "K"})",
             "error: invalid type: null, expected a sequence"},
        Case{"PubkeyNotAString", R"({"pubkey": 5})", "error: invalid type: integer `5`, expected a string"},
        Case{"InsecureSwitchNotABoolean", R"({"pubkey": "K", "dangerousInsecureTransportProtocol": "true"})",
             "error: invalid type: string \"true\", expected a boolean"},
        Case{"InstallModeNotAString", R"({"pubkey": "K", "windows": {"installMode": 1}})",
             "error: invalid type: integer `1`, expected a string"},
        Case{"WindowsNotAStruct", R"({"pubkey": "K", "windows": "passive"})",
             "error: invalid type: string \"passive\", expected struct WindowsSettings"},
        Case{"InstallerArgsNotStrings", R"({"pubkey": "K", "windows": {"installerArgs": [1]}})",
             "error: invalid type: integer `1`, expected a string"},
        Case{"NotAStruct", R"("settings")",
             "error: invalid type: string \"settings\", expected struct UpdaterSettings"},
        Case{"Null", R"(null)", "error: invalid type: null, expected struct UpdaterSettings"}),
    [](const auto& info) { return info.param.name; });

// The positional form takes insecure, certs, hostnames, endpoints, pubkey and windows in that
// order. Five elements are accepted, leaving windows at its defaults, but four or seven fail with
// a length message naming six. The nested windows array is args then mode, the mode optional, and
// three elements fail.
INSTANTIATE_TEST_SUITE_P(
    Arrays, UpdaterSettingsCases,
    ::testing::Values(
        Case{"ByPosition", R"([false, false, false, [)" + e + R"(], "K", {"installMode": "quiet"}])",
             ok_e + "quiet"},
        Case{"ByPositionWithoutWindows", R"([false, false, false, [)" + e + R"(], "K"])", ok_e + "passive"},
        Case{"WindowsByPosition", R"([false, false, false, [], "K", [["/S"], "basicUi"]])",
             "ok: endpoints=[] pubkey=K args=[/S] mode=basicUi"},
        Case{"WindowsByPositionArgsOnly", R"([false, false, false, [], "K", [["/S"]]])",
             "ok: endpoints=[] pubkey=K args=[/S] mode=passive"},
        Case{"PositionsAreChecked", R"([true, false, false, ["http://127.0.0.1/"], "K"])",
             "ok: insecure endpoints=[http://127.0.0.1/] pubkey=K args=[] mode=passive"},
        Case{"HttpsCheckedForArrays", R"([false, false, false, ["http://127.0.0.1/"], "K"])",
             "error: " + insecure},
        Case{"TooShort", R"([false, false, false, []])",
             "error: invalid length 4, expected struct UpdaterSettings with 6 elements"},
        Case{"TooLong", R"([false, false, false, [], "K", null, 1])",
             "error: invalid length 7, expected struct UpdaterSettings with 6 elements"},
        Case{"WrongTypeAtAPosition", R"(["no", false, false, [], "K"])",
             "error: invalid type: string \"no\", expected a boolean"},
        Case{"WindowsArrayTooLong", R"([false, false, false, [], "K", [[], "quiet", 1]])",
             "error: invalid length 3, expected struct WindowsSettings with 2 elements"},
        Case{"WindowsArrayBadMode", R"([false, false, false, [], "K", [[], "Passive"]])",
             "error: " + bad_install_mode}),
    [](const auto& info) { return info.param.name; });

// A key given twice under the same spelling: nlohmann::json keeps one of them, so only the
// text reader can see these.
class UpdaterSettingsTextOnly : public ::testing::TestWithParam<Case> {};

// Only the text reader sees a key repeated under the same spelling, since nlohmann::json keeps one
// value per key.
TEST_P(UpdaterSettingsTextOnly, FromText) {
  EXPECT_EQ(outcome(read_updater_settings_text(GetParam().text)), GetParam().expected);
}

// Each table key listed here is refused when repeated, windows included even when one occurrence
// is null. The IgnoredKey row shows that the duplicate check applies only to known keys.
INSTANTIATE_TEST_SUITE_P(
    SameKeyTwice, UpdaterSettingsTextOnly,
    ::testing::Values(
        Case{"Pubkey", R"({"pubkey": "K", "pubkey": "L"})", "error: duplicate field `pubkey`"},
        Case{"Endpoints", R"({"endpoints": [], "pubkey": "K", "endpoints": []})",
             "error: duplicate field `endpoints`"},
        Case{"InstallMode", R"({"pubkey": "K", "windows": {"installMode": "quiet", "installMode": "quiet"}})",
             "error: duplicate field `installMode`"},
        Case{"Windows", R"({"pubkey": "K", "windows": null, "windows": {}})", "error: duplicate field `windows`"},
        // Keys outside the table may repeat: they are ignored.
        Case{"IgnoredKey", R"({"pubkey": "K", "x": 1, "x": 2})", "ok: endpoints=[] pubkey=K args=[] mode=passive"}),
    [](const auto& info) { return info.param.name; });

// Compares the whole struct with operator==. The expected value therefore pins every field not set
// here (the three switches false, the installer args empty) to UpdaterSettings' defaults.
TEST(UpdaterSettings, BuiltLikeTheConfigurationSection) {
  // The way the context assembles the section: insert by insert into an nlohmann object.
  nlohmann::json section = nlohmann::json::object();
  // The port is kept, and the https rule still passes with a non-default port.
  section["endpoints"] = nlohmann::json::array({"https://127.0.0.1:8443/indir/surum.json"});
  section["pubkey"] = "UFVCS0VZ";
  nlohmann::json windows = nlohmann::json::object();
  windows["installMode"] = "passive";
  section["windows"] = windows;
  auto r = read_updater_settings(section);
  ASSERT_TRUE(r) << r.error();
  UpdaterSettings expected;
  expected.endpoints = {parsed("https://127.0.0.1:8443/indir/surum.json")};
  expected.pubkey = "UFVCS0VZ";
  expected.windows.install_mode = InstallMode::passive;
  EXPECT_EQ(*r, expected);
}

// The trailing comma is reported with its position. Counting characters in {"pubkey": "K",} puts
// the closing brace at column 16, so the error points at the brace, not at the comma. Only the
// message prefix is fixed; the rest is left free.
TEST(UpdaterSettings, TextThatIsNotJson) {
  auto r = read_updater_settings_text(R"({"pubkey": "K",})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("parse error at line 1, column 16: ", 0), 0u) << r.error();
}

// The same reader accepts the framework's own json document, and the dash-case alias for the
// install mode is recognised there too.
TEST(UpdaterSettings, FromAnOrderKeepingDocument) {
  auto doc = json::parse(R"({"pubkey": "K", "windows": {"install-mode": "quiet"}})");
  ASSERT_TRUE(doc);
  auto r = read_updater_settings(*doc);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->windows.install_mode, InstallMode::quiet);
}

}  // namespace
}  // namespace kabuk::fw::updater
