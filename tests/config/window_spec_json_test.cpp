/*
 * Checks read_window_spec, the JSON reader for a window description, against a table of its 61
 * fields. Each field has a sample value that differs from its default and a pair of member
 * comparisons. A naming rule derives each camel-case key's aliases, and the keys plus aliases, in
 * table order, give the full key list in the order the reader's "unknown field" message uses. The
 * tests check that every key and alias sets only its own field, that a field given twice under any
 * of its keys is a duplicate, and that refused inputs yield exact error texts. They also check how
 * URLs, themes, colours and other values are read; read_ok and read_error wrap the reader so that
 * a wrong outcome still lets the test continue.
 */
#include "framework/config/window_spec_json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "framework/config/url_value.h"
#include "support/case_text.h"

namespace kabuk::fw {
namespace {

// Parses a URL for use as an expected value; a failed parse is recorded with its text and falls
// back to a default url::Url so the table can still be built.
url::Url parsed(std::string_view text) {
  auto u = url::parse(text);
  EXPECT_TRUE(u) << text;
  return u.value_or(url::Url{});
}

// Every field of the window description, in declaration order, with a value that differs
// from the default and what it must read as. The aliases are not listed: they follow
// from the key by the naming rule (see aliases_of).
struct FieldRow {
  // The camel-case key; aliases_of derives the other accepted keys from it.
  std::string key;
  std::string sample;  // JSON text
  // True when this row's member equals the value the sample must read as.
  std::function<bool(const WindowSpec&)> holds_sample;
  // Compares only this row's member of two specs; the tests use it to show that reading one key
  // left every other field at its default.
  std::function<bool(const WindowSpec&, const WindowSpec&)> same;
};

// Expands to a FieldRow whose lambdas name the member directly; expected is wrapped in parentheses
// so an expression keeps its grouping in the comparison, and it is evaluated afresh on each call.
#define ROW(key, member, sample, expected)                                             \
  FieldRow {                                                                           \
    key, sample, [](const WindowSpec& s) { return s.member == (expected); },           \
        [](const WindowSpec& a, const WindowSpec& b) { return a.member == b.member; } \
  }

const std::vector<FieldRow>& rows() {
  using Id = std::array<std::uint8_t, 16>;
  // Built once on first use and kept for the run. Row order matters: it fixes the order of keys in
  // the expected unknown-field message. Each sample must differ from the WindowSpec default, which
  // EachKeyAndAliasSetsOnlyItsOwnField checks.
  static const std::vector<FieldRow> table = {
      ROW("label", label, R"("w")", "w"),
      ROW("create", create, "false", false),
      ROW("url", url, R"("https://example.com/")", WindowUrl(ExternalUrl{parsed("https://example.com/")})),
      ROW("userAgent", user_agent, R"("UA")", std::optional<std::string>("UA")),
      ROW("dragDropEnabled", drag_drop_enabled, "false", false),
      ROW("center", center, "true", true),
      ROW("x", x, "10", std::optional<double>(10.0)),
      ROW("y", y, "20.5", std::optional<double>(20.5)),
      ROW("width", width, "1280", 1280.0),
      ROW("height", height, "800", 800.0),
      ROW("minWidth", min_width, "960", std::optional<double>(960.0)),
      ROW("minHeight", min_height, "600", std::optional<double>(600.0)),
      ROW("maxWidth", max_width, "2000", std::optional<double>(2000.0)),
      ROW("maxHeight", max_height, "1500", std::optional<double>(1500.0)),
      ROW("preventOverflow", prevent_overflow, "true", std::optional<PreventOverflow>(true)),
      ROW("resizable", resizable, "false", false),
      ROW("maximizable", maximizable, "false", false),
      ROW("minimizable", minimizable, "false", false),
      ROW("closable", closable, "false", false),
      ROW("title", title, R"("T")", "T"),
      ROW("fullscreen", fullscreen, "true", true),
      ROW("focus", focus, "false", false),
      ROW("focusable", focusable, "false", false),
      ROW("transparent", transparent, "true", true),
      ROW("maximized", maximized, "true", true),
      ROW("visible", visible, "false", false),
      ROW("decorations", decorations, "false", false),
      ROW("alwaysOnBottom", always_on_bottom, "true", true),
      ROW("alwaysOnTop", always_on_top, "true", true),
      ROW("visibleOnAllWorkspaces", visible_on_all_workspaces, "true", true),
      ROW("contentProtected", content_protected, "true", true),
      ROW("skipTaskbar", skip_taskbar, "true", true),
      ROW("windowClassname", window_classname, R"("cls")", std::optional<std::string>("cls")),
      ROW("theme", theme, R"("dark")", std::optional<Theme>(Theme::dark)),
      ROW("titleBarStyle", title_bar_style, R"("overlay")", TitleBarStyle::overlay),
      ROW("trafficLightPosition", traffic_light_position, R"({"x": 1, "y": 2})",
          std::optional<LogicalPosition>(LogicalPosition{1, 2})),
      ROW("hiddenTitle", hidden_title, "true", true),
      ROW("acceptFirstMouse", accept_first_mouse, "true", true),
      ROW("tabbingIdentifier", tabbing_identifier, R"("tab")", std::optional<std::string>("tab")),
      ROW("additionalBrowserArgs", additional_browser_args, R"("--a")", std::optional<std::string>("--a")),
      ROW("shadow", shadow, "false", false),
      ROW("windowEffects", window_effects, R"({"effects": ["blur"]})",
          std::optional<WindowEffects>(WindowEffects{{"blur"}, {}, {}, {}})),
      ROW("incognito", incognito, "true", true),
      ROW("parent", parent, R"("ana")", std::optional<std::string>("ana")),
      ROW("proxyUrl", proxy_url, R"("http://127.0.0.1:3128/")",
          std::optional<url::Url>(parsed("http://127.0.0.1:3128/"))),
      ROW("zoomHotkeysEnabled", zoom_hotkeys_enabled, "true", true),
      ROW("browserExtensionsEnabled", browser_extensions_enabled, "true", true),
      ROW("useHttpsScheme", use_https_scheme, "true", true),
      ROW("devtools", devtools, "true", std::optional<bool>(true)),
      ROW("backgroundColor", background_color, R"("#ff0000")", std::optional<Color>(Color{255, 0, 0, 255})),
      ROW("backgroundThrottling", background_throttling, R"("suspend")",
          std::optional<BackgroundThrottling>(BackgroundThrottling::suspend)),
      ROW("javascriptDisabled", javascript_disabled, "true", true),
      ROW("allowLinkPreview", allow_link_preview, "false", false),
      ROW("disableInputAccessoryView", disable_input_accessory_view, "true", true),
      ROW("dataDirectory", data_directory, R"("/tmp/d")", std::optional<std::string>("/tmp/d")),
      ROW("dataStoreIdentifier", data_store_identifier,
          "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255]",
          std::optional<Id>(Id{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 255})),
      ROW("scrollBarStyle", scroll_bar_style, R"("fluentOverlay")", ScrollBarStyle::fluent_overlay),
      ROW("activityName", activity_name, R"("a")", std::optional<std::string>("a")),
      ROW("createdByActivityName", created_by_activity_name, R"("b")", std::optional<std::string>("b")),
      ROW("requestedBySceneIdentifier", requested_by_scene_identifier, R"("c")",
          std::optional<std::string>("c")),
      ROW("generalAutofillEnabled", general_autofill_enabled, "false", false),
  };
  return table;
}

#undef ROW

// The naming rule: a key of several words also has its hyphenated lower-case form,
// except windowClassname; disableInputAccessoryView also has its underscore form.
std::vector<std::string> aliases_of(const std::string& key) {
  // This key gets no alias at all, so its hyphenated and underscore forms are refused like any
  // unknown key.
  if (key == "windowClassname") return {};
  // Rewrites each upper-case letter as sep followed by its lower-case form: "userAgent" with '-'
  // gives "user-agent", and "disableInputAccessoryView" with '_' gives
  // "disable_input_accessory_view".
  auto joined = [&](char sep) {
    std::string out;
    for (char c : key) {
      if (std::isupper(static_cast<unsigned char>(c))) {
        out += sep;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else {
        out += c;
      }
    }
    return out;
  };
  std::string hyphenated = joined('-');
  // A one-word key such as "label" has no capital, so the rewrite returns it unchanged and it has
  // no alias.
  if (hyphenated == key) return {};
  std::vector<std::string> out{hyphenated};
  if (key == "disableInputAccessoryView") out.push_back(joined('_'));
  return out;
}

// For each row in table order, the key and its aliases are sorted among themselves by byte value
// and then appended. Since '-' (0x2D) sorts before capitals and '_' (0x5F) after them,
// "user-agent" precedes "userAgent", and the three disableInputAccessoryView keys run hyphen,
// camel, underscore.
std::vector<std::string> all_keys_in_error_order() {
  std::vector<std::string> keys;
  for (const auto& row : rows()) {
    std::vector<std::string> own{row.key};
    for (auto& a : aliases_of(row.key)) own.push_back(a);
    std::sort(own.begin(), own.end());
    keys.insert(keys.end(), own.begin(), own.end());
  }
  return keys;
}

// Builds the exact text the reader must give for an unknown key: the key, then every known key in
// backticks joined by ", ", so the list starts "`label`, `create`".
std::string expected_unknown_field(const std::string& key) {
  std::string text = "unknown field `" + key + "`, expected one of ";
  auto keys = all_keys_in_error_order();
  for (std::size_t i = 0; i < keys.size(); ++i) text += (i ? ", `" : "`") + keys[i] + "`";
  return text;
}

// Returns the reader's error, or "<accepted>" when the reader accepts, so a wrongly accepted input
// shows up as a mismatch against the expected error.
std::string read_error(const std::string& text) {
  auto r = read_window_spec(std::string_view(text));
  return r ? std::string("<accepted>") : r.error();
}

// Returns the parsed spec; on failure it records the error with the input and returns the
// defaults, so the test's later checks still run.
WindowSpec read_ok(const std::string& text) {
  auto r = read_window_spec(std::string_view(text));
  EXPECT_TRUE(r) << text << ": " << (r ? "" : r.error());
  return r ? *r : WindowSpec{};
}

// ---- The key table ------------------------------------------------------------------------

TEST(WindowSpecKeys, SixtyOneFieldsAndNinetySevenKeysInErrorOrder) {
  // The 61 rows plus 36 aliases give 97 keys; the reader's own list must match element by element,
  // and the index of any mismatch is reported.
  ASSERT_EQ(rows().size(), 61u);
  auto expected = all_keys_in_error_order();
  ASSERT_EQ(expected.size(), 97u);
  auto actual = window_spec_keys();
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << i;
  // label, create and url are single words with no alias; userAgent follows with its hyphenated
  // form first, by the byte order above.
  EXPECT_EQ(std::vector<std::string>(expected.begin(), expected.begin() + 5),
            (std::vector<std::string>{"label", "create", "url", "user-agent", "userAgent"}));
  // The only key with three forms, which appear in the order hyphen, camel, underscore.
  auto at = std::find(expected.begin(), expected.end(), "disable-input-accessory-view");
  ASSERT_NE(at, expected.end());
  EXPECT_EQ(*(at + 1), "disableInputAccessoryView");
  EXPECT_EQ(*(at + 2), "disable_input_accessory_view");
}

// Upper-cases one letter at a time: index 0 gives "WindowClassname", and index 6, already the
// capital C, gives the key back unchanged and is skipped. Each variant must be refused with the
// message listing all keys, so keys are matched case-sensitively.
TEST(WindowSpecKeys, EveryCaseVariantOfWindowClassnameIsRefusedListingAllKeys) {
  const std::string key = "windowClassname";
  for (std::size_t i = 0; i < key.size(); ++i) {
    std::string variant = key;
    variant[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(variant[i])));
    if (variant == key) continue;
    EXPECT_EQ(read_error("{\"" + variant + "\": \"c\"}"), expected_unknown_field(variant)) << variant;
  }
  // The exempt key has neither a hyphenated nor an underscore alias.
  EXPECT_EQ(read_error(R"({"window-classname": "c"})"), expected_unknown_field("window-classname"));
  EXPECT_EQ(read_error(R"({"window_classname": "c"})"), expected_unknown_field("window_classname"));
}

// rfind from position 0 can only match at the start, so this checks that the message begins with
// the first five keys in order.
TEST(WindowSpecKeys, UnknownKeyMessageBeginsWithTheFirstFields) {
  auto error = read_error(R"({"windowClassName": "c"})");
  EXPECT_EQ(error.rfind("unknown field `windowClassName`, expected one of `label`, `create`, `url`, "
                        "`user-agent`, `userAgent`, ",
                        0),
            0u)
      << error;
}

// Case changes, an underscore where the rule gives a hyphen, mixed separators, a missing
// separator, the empty key and a leading space must all be reported as unknown.
TEST(WindowSpecKeys, OtherFormsOfKnownKeysAreUnknown) {
  for (std::string key : {"Label", "min_width", "minwidth", "MIN-WIDTH", "user_agent", "", " label",
                          "drag-dropEnabled", "disable_input-accessory-view"})
    EXPECT_EQ(read_error("{\"" + key + "\": 1}"), expected_unknown_field(key)) << key;
}

// ---- Each field under each of its keys ------------------------------------------------------

TEST(WindowSpecFields, EachKeyAndAliasSetsOnlyItsOwnField) {
  // Each key and alias of each row is read alone with the row's sample. The sample must read as
  // expected, it must differ from the default, and every other row's member must still equal the
  // default.
  const WindowSpec defaults;
  for (const auto& row : rows()) {
    std::vector<std::string> keys{row.key};
    for (auto& a : aliases_of(row.key)) keys.push_back(a);
    for (const auto& key : keys) {
      SCOPED_TRACE(key);
      WindowSpec s = read_ok("{\"" + key + "\": " + row.sample + "}");
      EXPECT_TRUE(row.holds_sample(s));
      // Guards the table itself: a sample equal to the default would let the first check pass
      // without the key doing anything.
      EXPECT_FALSE(row.holds_sample(defaults)) << "sample equals the default";
      for (const auto& other : rows())
        if (&other != &row) {
          EXPECT_TRUE(other.same(s, defaults)) << "also changed " << other.key;
        }
    }
  }
}

// Both orders of every pair of keys, a key paired with itself included, must be refused as a
// duplicate, and the message names the row's camel-case key whichever alias was used.
TEST(WindowSpecFields, AFieldUnderTwoOfItsKeysIsADuplicateNamingTheKey) {
  for (const auto& row : rows()) {
    std::vector<std::string> keys{row.key};
    for (auto& a : aliases_of(row.key)) keys.push_back(a);
    for (const auto& first : keys)
      for (const auto& second : keys) {
        std::string text = "{\"" + first + "\": " + row.sample + ", \"" + second + "\": " + row.sample + "}";
        EXPECT_EQ(read_error(text), "duplicate field `" + row.key + "`") << text;
      }
  }
}

TEST(WindowSpecFields, AllFieldsTogether) {
  std::string text = "{";
  // The first entry gets no leading comma: text.size() exceeds 1 only once something follows the
  // opening brace.
  for (const auto& row : rows()) text += (text.size() > 1 ? ", \"" : "\"") + row.key + "\": " + row.sample;
  text += "}";
  // All 61 fields set in one object must each hold their sample.
  WindowSpec s = read_ok(text);
  for (const auto& row : rows()) EXPECT_TRUE(row.holds_sample(s)) << row.key;
}

// Either order gives the same message, naming minWidth rather than the alias, and the alias alone
// sets the field.
TEST(WindowSpecFields, MinWidthUnderBothKeysNamesMinWidth) {
  EXPECT_EQ(read_error(R"({"min-width": 500, "minWidth": 600})"), "duplicate field `minWidth`");
  EXPECT_EQ(read_error(R"({"minWidth": 600, "min-width": 500})"), "duplicate field `minWidth`");
  WindowSpec s = read_ok(R"({"min-width": 500})");
  ASSERT_TRUE(s.min_width.has_value());
  EXPECT_EQ(*s.min_width, 500.0);
}

TEST(WindowSpecFields, DisableInputAccessoryViewWithUnderscores) {
  EXPECT_TRUE(read_ok(R"({"disable_input_accessory_view": true})").disable_input_accessory_view);
  EXPECT_EQ(read_error(R"({"disable_input_accessory_view": true, "disable-input-accessory-view": false})"),
            "duplicate field `disableInputAccessoryView`");
}

// An empty object leaves every field at its default: label "main", an 800 by 600 window at the app
// path index.html, create true and the default title.
TEST(WindowSpecFields, EmptyObjectGivesTheDefaults) {
  WindowSpec s = read_ok("{}");
  EXPECT_EQ(s, WindowSpec{});
  EXPECT_EQ(s.label, "main");
  EXPECT_EQ(s.width, 800.0);
  EXPECT_EQ(s.height, 600.0);
  EXPECT_EQ(s.url, WindowUrl(AppPath{"index.html"}));
  EXPECT_TRUE(s.create);
  EXPECT_EQ(s.title, WindowSpec::default_title());
}

// Lists the rows whose member differs from the default. Exactly these ten must differ, in table
// order, and x and y stay unset because the entry does not give them.
TEST(WindowSpecFields, MainWindowEntryDiffersFromTheDefaultInTenFields) {
  WindowSpec ana = read_ok(R"({
    "label": "ana", "create": false, "url": "https://app.example.com/", "center": true,
    "width": 1280, "height": 800, "minWidth": 960, "minHeight": 600,
    "title": "Orrinby Kelvatch", "decorations": false})");
  std::vector<std::string> differing;
  for (const auto& row : rows())
    if (!row.same(ana, WindowSpec{})) differing.push_back(row.key);
  EXPECT_EQ(differing, (std::vector<std::string>{"label", "create", "url", "center", "width", "height",
                                                 "minWidth", "minHeight", "title", "decorations"}));
  EXPECT_EQ(ana.url, WindowUrl(ExternalUrl{parsed("https://app.example.com/")}));
  EXPECT_FALSE(ana.x.has_value());
  EXPECT_FALSE(ana.y.has_value());
}

// ---- Value forms ------------------------------------------------------------------------------

struct RefusedCase {
  std::string text;
  // The whole error text the reader must return.
  std::string error;
};

// gtest calls PrintTo to show a parameter in failure output; here a case is shown by its JSON text
// through case_text.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << kabuk::testing::case_text(c.text); }

class WindowSpecRefused : public ::testing::TestWithParam<RefusedCase> {};

// Each case is read alone, and its error is compared as a whole string.
TEST_P(WindowSpecRefused, WithTheValueReadersError) {
  EXPECT_EQ(read_error(GetParam().text), GetParam().error) << GetParam().text;
}

// Covers type errors for each kind of value, unknown enum variants matched case-sensitively,
// malformed colours, missing members of nested objects, out-of-range or fractional bytes, bad
// proxy URLs and errors in the whole document. "#1234" has four digits, a length the Colours test
// never accepts, so it fails on length, while "#ggg" has an allowed length and fails on its
// digits.
INSTANTIATE_TEST_SUITE_P(
    Values, WindowSpecRefused,
    ::testing::Values(
        RefusedCase{R"({"width": null})", "invalid type: null, expected f64"},
        RefusedCase{R"({"height": "600"})", "invalid type: string \"600\", expected f64"},
        RefusedCase{R"({"center": 1})", "invalid type: integer `1`, expected a boolean"},
        RefusedCase{R"({"create": null})", "invalid type: null, expected a boolean"},
        RefusedCase{R"({"resizable": "true"})", "invalid type: string \"true\", expected a boolean"},
        RefusedCase{R"({"label": null})", "invalid type: null, expected a string"},
        RefusedCase{R"({"title": 5})", "invalid type: integer `5`, expected a string"},
        RefusedCase{R"({"x": true})", "invalid type: boolean `true`, expected f64"},
        RefusedCase{R"({"devtools": "yes"})", "invalid type: string \"yes\", expected a boolean"},
        RefusedCase{R"({"userAgent": []})", "invalid type: sequence, expected a string"},
        RefusedCase{R"({"url": 5})", "invalid type: integer `5`, expected a URL or a path"},
        RefusedCase{R"({"url": null})", "invalid type: null, expected a URL or a path"},
        RefusedCase{R"({"url": {}})", "invalid type: map, expected a URL or a path"},
        RefusedCase{R"({"theme": 1})", "invalid type: integer `1`, expected a string"},
        RefusedCase{R"({"titleBarStyle": null})", "invalid type: null, expected a string"},
        RefusedCase{R"({"scrollBarStyle": "Default"})",
                    "unknown variant `Default`, expected `default` or `fluentOverlay`"},
        RefusedCase{R"({"scrollBarStyle": "fluentoverlay"})",
                    "unknown variant `fluentoverlay`, expected `default` or `fluentOverlay`"},
        RefusedCase{R"({"scrollBarStyle": null})", "invalid type: null, expected a string"},
        RefusedCase{R"({"backgroundThrottling": "Suspend"})",
                    "unknown variant `Suspend`, expected one of `disabled`, `suspend`, `throttle`"},
        RefusedCase{R"({"backgroundThrottling": ""})",
                    "unknown variant ``, expected one of `disabled`, `suspend`, `throttle`"},
        RefusedCase{R"({"backgroundColor": "#1234"})", std::string(invalid_hex_color_length)},
        RefusedCase{R"({"backgroundColor": "#"})", std::string(invalid_hex_color_length)},
        RefusedCase{R"({"backgroundColor": "#123456789"})", std::string(invalid_hex_color_length)},
        RefusedCase{R"({"backgroundColor": "#ggg"})", std::string(invalid_hex_color_digit)},
        RefusedCase{R"({"backgroundColor": "#12345z"})", std::string(invalid_hex_color_digit)},
        RefusedCase{R"({"backgroundColor": {"red": 1, "green": 2, "blue": 3}})", "missing field `alpha`"},
        RefusedCase{R"({"backgroundColor": {"red": 256, "green": 2, "blue": 3, "alpha": 4}})",
                    "invalid value: integer `256`, expected u8"},
        RefusedCase{R"({"backgroundColor": 5})",
                    "invalid type: integer `5`, expected a colour: \"#\" and hex digits, or red, green, "
                    "blue and alpha"},
        RefusedCase{R"({"backgroundColor": "fff"})",
                    "invalid type: string \"fff\", expected a colour: \"#\" and hex digits, or red, "
                    "green, blue and alpha"},
        RefusedCase{R"({"preventOverflow": "x"})", "invalid type: string \"x\", expected a boolean or a margin"},
        RefusedCase{R"({"preventOverflow": {"width": 1}})", "missing field `height`"},
        RefusedCase{R"({"trafficLightPosition": {"x": 1}})", "missing field `y`"},
        RefusedCase{R"({"trafficLightPosition": [1, 2]})",
                    "invalid type: sequence, expected struct LogicalPosition"},
        RefusedCase{R"({"windowEffects": {}})", "missing field `effects`"},
        RefusedCase{R"({"windowEffects": {"effects": [1]}})", "invalid type: integer `1`, expected a string"},
        RefusedCase{R"({"dataStoreIdentifier": [1, 2]})", "invalid length 2, expected an array of length 16"},
        RefusedCase{R"({"dataStoreIdentifier": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,256]})",
                    "invalid value: integer `256`, expected u8"},
        RefusedCase{R"({"dataStoreIdentifier": [0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1.5]})",
                    "invalid type: floating point `1.5`, expected u8"},
        RefusedCase{R"({"dataStoreIdentifier": "abc"})", "invalid type: string \"abc\", expected an array of length 16"},
        RefusedCase{R"({"proxyUrl": "127.0.0.1:3128"})",
                    "invalid value: string \"127.0.0.1:3128\", expected relative URL without a base"},
        RefusedCase{R"({"proxyUrl": "http://"})", "invalid value: string \"http://\", expected invalid URL"},
        RefusedCase{R"({"proxyUrl": 1})", "invalid type: integer `1`, expected a string"},
        RefusedCase{R"({"dataDirectory": 1})", "invalid type: integer `1`, expected a string"},
        // The first error ends reading.
        RefusedCase{R"({"width": "x", "bogus": 1})", "invalid type: string \"x\", expected f64"},
        RefusedCase{R"({"bogus": 1, "width": "x"})", expected_unknown_field("bogus")},
        RefusedCase{R"({"label": "a", "label": "b"})", "duplicate field `label`"},
        RefusedCase{R"([])", "invalid type: sequence, expected struct WindowSpec"},
        RefusedCase{R"(null)", "invalid type: null, expected struct WindowSpec"},
        RefusedCase{R"({"label": )",
                    "parse error at line 1, column 11: syntax error while parsing value - unexpected "
                    "end of input; expected '[', '{', or a literal"}));

// null for an optional number leaves it unset, so the result equals the defaults; "max-height"
// shows that an alias takes null too, and a negative x is kept.
TEST(WindowSpecValues, OptionalNumbersTakeNullAsAbsent) {
  WindowSpec s = read_ok(R"({"x": null, "y": null, "minWidth": null, "max-height": null})");
  EXPECT_EQ(s, WindowSpec{});
  EXPECT_EQ(read_ok(R"({"x": -5})").x, std::optional<double>(-5.0));
}

// Every optional field, including structured ones such as preventOverflow and backgroundColor,
// takes null as absent and leaves the spec equal to the defaults.
TEST(WindowSpecValues, NullMeansAbsentForEveryOptionalField) {
  for (std::string key : {"userAgent", "x", "y", "minWidth", "minHeight", "maxWidth", "maxHeight",
                          "preventOverflow", "windowClassname", "theme", "trafficLightPosition",
                          "tabbingIdentifier", "additionalBrowserArgs", "windowEffects", "parent",
                          "proxyUrl", "devtools", "backgroundColor", "backgroundThrottling",
                          "dataDirectory", "dataStoreIdentifier", "activityName",
                          "createdByActivityName", "requestedBySceneIdentifier"})
    EXPECT_EQ(read_ok("{\"" + key + "\": null}"), WindowSpec{}) << key;
}

struct UrlCase {
  std::string input;
  // The kind of URL the text must read as, compared together with its contents.
  WindowUrl expected;
};

// http and https URLs become ExternalUrl, normalised by the parser: an upper-case scheme and host
// are lower-cased and a missing path becomes "/". Any other scheme, file, mailto and httpx
// included, becomes CustomProtocolUrl. Text that is not an absolute URL, the empty string
// included, is kept verbatim as an AppPath.
TEST(WindowSpecValues, UrlForms) {
  const std::vector<UrlCase> cases = {
      {"https://example.com/", ExternalUrl{parsed("https://example.com/")}},
      {"http://127.0.0.1:8080/a?b#c", ExternalUrl{parsed("http://127.0.0.1:8080/a?b#c")}},
      {"HTTPS://EXAMPLE.COM", ExternalUrl{parsed("https://example.com/")}},
      {"kabuk://localhost/page", CustomProtocolUrl{parsed("kabuk://localhost/page")}},
      {"file:///tmp/a.html", CustomProtocolUrl{parsed("file:///tmp/a.html")}},
      {"httpx://host/", CustomProtocolUrl{parsed("httpx://host/")}},
      {"mailto:someone@example.com", CustomProtocolUrl{parsed("mailto:someone@example.com")}},
      {"index.html", AppPath{"index.html"}},
      {"/", AppPath{"/"}},
      {"sub/page.html?x=1", AppPath{"sub/page.html?x=1"}},
      {"", AppPath{""}},
      // Not an absolute URL (the host is bad), so a path of the built-in assets.
      {"http://exa mple.com/", AppPath{"http://exa mple.com/"}},
  };
  for (const auto& c : cases) {
    // Dumping through nlohmann::json quotes and escapes the input, so inputs with spaces or quotes
    // still form valid JSON.
    WindowSpec s = read_ok("{\"url\": " + nlohmann::json(c.input).dump() + "}");
    EXPECT_EQ(s.url, c.expected) << c.input;
  }
}

// Only a lower-cased match of "dark" gives dark. Anything else, such as "", "night" or "dark "
// with its trailing space, gives light, and only null leaves the theme unset.
TEST(WindowSpecValues, ThemeComparedAfterLowerCasing) {
  const std::vector<std::pair<std::string, std::optional<Theme>>> cases = {
      {R"("DARK")", Theme::dark},     {R"("dark")", Theme::dark},   {R"("Dark")", Theme::dark},
      {R"("DAR\u212A")", Theme::dark},  // the Kelvin sign lower-cases to "k"
      {R"("light")", Theme::light},   {R"("Light")", Theme::light}, {R"("dark ")", Theme::light},
      {R"("")", Theme::light},        {R"("night")", Theme::light}, {"null", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(read_ok("{\"theme\": " + text + "}").theme, expected) << text;
}

// After lower-casing, "overlay" and "transparent" are recognised; any other text, "hidden", "" and
// a leading space included, reads as visible. The camel-case and hyphenated keys behave alike.
TEST(WindowSpecValues, TitleBarStyleComparedAfterLowerCasing) {
  const std::vector<std::pair<std::string, TitleBarStyle>> cases = {
      {"Overlay", TitleBarStyle::overlay},         {"overlay", TitleBarStyle::overlay},
      {"TRANSPARENT", TitleBarStyle::transparent}, {"transparent", TitleBarStyle::transparent},
      {"visible", TitleBarStyle::visible},         {"hidden", TitleBarStyle::visible},
      {"", TitleBarStyle::visible},                {" overlay", TitleBarStyle::visible},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(read_ok("{\"titleBarStyle\": \"" + name + "\"}").title_bar_style, expected) << name;
    EXPECT_EQ(read_ok("{\"title-bar-style\": \"" + name + "\"}").title_bar_style, expected) << name;
  }
}

// Unlike theme and titleBarStyle, these enums match exactly; the refused cases above reject
// "Default" and "fluentoverlay".
TEST(WindowSpecValues, VariantsComparedExactly) {
  EXPECT_EQ(read_ok(R"({"scrollBarStyle": "default"})").scroll_bar_style, ScrollBarStyle::default_style);
  EXPECT_EQ(read_ok(R"({"scroll-bar-style": "fluentOverlay"})").scroll_bar_style,
            ScrollBarStyle::fluent_overlay);
  EXPECT_EQ(read_ok(R"({"backgroundThrottling": "disabled"})").background_throttling,
            BackgroundThrottling::disabled);
  EXPECT_EQ(read_ok(R"({"backgroundThrottling": "throttle"})").background_throttling,
            BackgroundThrottling::throttle);
  EXPECT_FALSE(read_ok(R"({"backgroundThrottling": null})").background_throttling.has_value());
}

// Three hex digits each double: "#0a9" gives 0x00, 0xaa, 0x99. Three or six digits give alpha 255,
// eight give it explicitly, and the case of the hex digits does not matter. The object form takes
// its four members in any order and ignores extra ones such as "other".
TEST(WindowSpecValues, Colours) {
  const std::vector<std::pair<std::string, Color>> cases = {
      {R"("#fff")", {255, 255, 255, 255}},
      {R"("#0a9")", {0x00, 0xaa, 0x99, 255}},
      {R"("#123456")", {0x12, 0x34, 0x56, 255}},
      {R"("#AbCdEf")", {0xab, 0xcd, 0xef, 255}},
      {R"("#12345678")", {0x12, 0x34, 0x56, 0x78}},
      {R"({"red": 1, "green": 2, "blue": 3, "alpha": 4})", {1, 2, 3, 4}},
      {R"({"alpha": 0, "blue": 255, "green": 0, "red": 9, "other": true})", {9, 0, 255, 0}},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(read_ok("{\"backgroundColor\": " + text + "}").background_color, expected) << text;
}

// preventOverflow takes either a boolean or a width/height margin. windowEffects may give null for
// state, radius and color, which reads as the empty WindowEffects. The data-store identifier keeps
// its 16 bytes in order, 255 included.
TEST(WindowSpecValues, PreventOverflowTrafficLightsEffectsAndDataStore) {
  EXPECT_EQ(read_ok(R"({"preventOverflow": false})").prevent_overflow, std::optional<PreventOverflow>(false));
  EXPECT_EQ(read_ok(R"({"prevent-overflow": {"width": 10, "height": 20.5}})").prevent_overflow,
            std::optional<PreventOverflow>(OverflowMargin{10, 20.5}));
  EXPECT_EQ(read_ok(R"({"traffic-light-position": {"x": -1.5, "y": 3}})").traffic_light_position,
            std::optional<LogicalPosition>(LogicalPosition{-1.5, 3}));
  WindowEffects effects{{"mica", "blur"}, "active", 8.0, Color{0, 0, 0, 255}};
  EXPECT_EQ(read_ok(R"({"windowEffects": {"effects": ["mica", "blur"], "state": "active",
                                          "radius": 8, "color": "#000"}})")
                .window_effects,
            std::optional<WindowEffects>(effects));
  EXPECT_EQ(read_ok(R"({"windowEffects": {"effects": [], "state": null, "radius": null, "color": null}})")
                .window_effects,
            std::optional<WindowEffects>(WindowEffects{}));
  auto id = read_ok(R"({"data-store-identifier": [255,254,253,252,251,250,249,248,0,0,0,0,0,0,0,7]})")
                .data_store_identifier;
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ((*id)[0], 255);
  EXPECT_EQ((*id)[15], 7);
}

// A socks5 proxy URL is accepted, and a relative data directory is kept as written.
TEST(WindowSpecValues, ProxyUrlAndDataDirectory) {
  EXPECT_EQ(read_ok(R"({"proxy-url": "socks5://127.0.0.1:1080"})").proxy_url,
            std::optional<url::Url>(parsed("socks5://127.0.0.1:1080")));
  EXPECT_EQ(read_ok(R"({"data-directory": "rel/dir"})").data_directory, std::optional<std::string>("rel/dir"));
}

// The overload that takes an already parsed JSON document reads the same fields as the text
// overload.
TEST(WindowSpecValues, ReadsFromAnAlreadyParsedDocument) {
  auto doc = json::parse(R"({"label": "a", "width": 1})");
  ASSERT_TRUE(doc);
  auto s = read_window_spec(*doc);
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(s->label, "a");
  EXPECT_EQ(s->width, 1.0);
}

TEST(UrlValue, FailureReasons) {
  EXPECT_EQ(url_failure_reason("index.html"), url_error_relative_without_base);
  EXPECT_EQ(url_failure_reason("/a"), url_error_relative_without_base);
  EXPECT_EQ(url_failure_reason("1a:b"), url_error_relative_without_base);
  EXPECT_EQ(url_failure_reason(""), url_error_relative_without_base);
  EXPECT_EQ(url_failure_reason("http://"), url_error_invalid);
  EXPECT_EQ(url_failure_reason("  h\ttp://[::"), url_error_invalid);
}

}  // namespace
}  // namespace kabuk::fw
