/*
 * Reads a WindowSpec from JSON through one table of field rows. Each row pairs a key and its
 * alternate spellings with a setter built from assign, which runs one reader and stores its result
 * in one member. read_window_spec passes that table to json::read_object and refuses unknown keys
 * at the top level. Nested colours, margins, positions and effects go through read_nested, which
 * ignores unknown keys. window_spec_keys lists the accepted keys from the same table, so a row
 * added there is both read and listed.
 */
#include "framework/config/window_spec_json.h"

#include <span>

#include "framework/config/url_value.h"

namespace kabuk::fw {

namespace {

using json::Error;
using json::Value;
using Field = json::Field<WindowSpec>;

// Every reader returns its value or a json::Error, and assign passes that error on unchanged.
template <typename R>
using Read = expected<R, Error>;

// Names of the expected shapes, put into error texts when a value has the wrong type or length.
constexpr std::string_view wanted_struct = "struct WindowSpec";
constexpr std::string_view wanted_color_struct = "struct Color";
constexpr std::string_view wanted_margin_struct = "struct OverflowMargin";
constexpr std::string_view wanted_position_struct = "struct LogicalPosition";
constexpr std::string_view wanted_effects_struct = "struct WindowEffects";
constexpr std::string_view wanted_url = "a URL or a path";
constexpr std::string_view wanted_color = "a colour: \"#\" and hex digits, or red, green, blue and alpha";
constexpr std::string_view wanted_overflow = "a boolean or a margin";
constexpr std::string_view wanted_data_store = "an array of length 16";

// These names go to json::read_variant as they stand; unlike theme and title bar style, they are
// not passed through lower_for_compare first.
constexpr json::VariantName<BackgroundThrottling> throttling_names[] = {
    {"disabled", BackgroundThrottling::disabled},
    {"suspend", BackgroundThrottling::suspend},
    {"throttle", BackgroundThrottling::throttle},
};
constexpr json::VariantName<ScrollBarStyle> scroll_bar_names[] = {
    {"default", ScrollBarStyle::default_style},
    {"fluentOverlay", ScrollBarStyle::fluent_overlay},
};

// Lower case as a Unicode lower-casing would give it for the names we compare against:
// ASCII letters, and the Kelvin sign, whose lower case is a plain "k".
std::string lower_for_compare(std::string_view s) {
  std::string out;
  // The output is never longer than the input: each byte gives one byte, and the three Kelvin
  // bytes give one.
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = s[i];
    if (c >= 'A' && c <= 'Z') {
      // ASCII letters move by a fixed offset, e.g. 'D' (0x44) becomes 'd' (0x64).
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x84 &&
               static_cast<unsigned char>(s[i + 2]) == 0xAA) {
      // These three bytes are the Kelvin sign in UTF-8; they become a single 'k', and i += 2 skips
      // the two trailing bytes so they are not copied as well.
      out += 'k';
      i += 2;
    } else {
      // Every other byte, including the rest of any multi-byte character, is copied unchanged, so
      // valid UTF-8 input gives valid UTF-8 output.
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Text that parses as a URL is kept as a URL: http and https load directly and any other scheme
// goes to its handler. Text that does not parse, such as a relative path, becomes an app path, so
// no string is refused.
Read<WindowUrl> read_window_url(const Value& v) {
  if (!v.is_string()) return unexpected(json::invalid_type(v, wanted_url));
  if (auto parsed = url::parse(v.string)) {
    if (parsed->scheme == "https" || parsed->scheme == "http")
      return WindowUrl(ExternalUrl{std::move(*parsed)});
    return WindowUrl(CustomProtocolUrl{std::move(*parsed)});
  }
  return WindowUrl(AppPath{v.string});
}

Read<std::optional<Theme>> read_theme(const Value& v) {
  // Null leaves the theme unset, which differs from choosing light.
  if (v.is_null()) return std::optional<Theme>{};
  if (!v.is_string()) return unexpected(json::invalid_type(v, json::wanted_string));
  // Any string is accepted. Only "dark" in any case gives dark, e.g. "DARK" gives dark and "blue"
  // gives light.
  return std::optional<Theme>(lower_for_compare(v.string) == "dark" ? Theme::dark : Theme::light);
}

Read<TitleBarStyle> read_title_bar_style(const Value& v) {
  if (!v.is_string()) return unexpected(json::invalid_type(v, json::wanted_string));
  auto lower = lower_for_compare(v.string);
  if (lower == "transparent") return TitleBarStyle::transparent;
  if (lower == "overlay") return TitleBarStyle::overlay;
  // An unknown name falls back to visible instead of failing; the comparison ignores case, as with
  // the theme.
  return TitleBarStyle::visible;
}

Read<std::optional<BackgroundThrottling>> read_background_throttling(const Value& v) {
  // Null means unset; any other value must match one of throttling_names, and read_variant's error
  // is passed up.
  if (v.is_null()) return std::optional<BackgroundThrottling>{};
  auto r = json::read_variant<BackgroundThrottling>(v, throttling_names);
  if (!r) return unexpected(std::move(r).error());
  return std::optional<BackgroundThrottling>(*r);
}

Read<ScrollBarStyle> read_scroll_bar_style(const Value& v) {
  // The member is not optional, so null is not accepted here as it is for throttling.
  return json::read_variant<ScrollBarStyle>(v, scroll_bar_names);
}

// Returns -1 for a non-hex character, which read_hex_color turns into the digit error.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Read<Color> read_hex_color(std::string_view text) {
  // Callers pass only text that starts with '#', and substr(1) drops it.
  std::string_view digits = text.substr(1);
  // Three digits are the short form, six are RGB and eight are RGBA; any other count is refused
  // before any digit is read.
  if (digits.size() != 3 && digits.size() != 6 && digits.size() != 8)
    return unexpected(std::string(invalid_hex_color_length));
  // Eight slots fit the longest length the check above allows.
  int d[8] = {};
  for (std::size_t i = 0; i < digits.size(); ++i)
    if ((d[i] = hex_digit(digits[i])) < 0) return unexpected(std::string(invalid_hex_color_digit));
  // Joins two digits into one byte, e.g. "ff" gives 15 * 16 + 15 = 255.
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(d[i] * 16 + d[i + 1]); };
  // The short form repeats each digit, d * 17, so #abc gives 170, 187, 204 with full alpha.
  if (digits.size() == 3)
    return Color{static_cast<std::uint8_t>(d[0] * 17), static_cast<std::uint8_t>(d[1] * 17),
                 static_cast<std::uint8_t>(d[2] * 17), 255};
  // Six digits leave alpha at 255; eight take it from the last pair, e.g. #11223380 gives alpha
  // 128.
  return Color{byte(0), byte(2), byte(4), digits.size() == 8 ? byte(6) : std::uint8_t{255}};
}

// The member is overwritten only after the reader succeeds, so a failing value leaves the default
// in place and its error is returned.
template <auto Member, auto ReadValue, typename T>
expected<void, Error> assign(const Value& v, T& out) {
  auto r = ReadValue(v);
  if (!r) return unexpected(std::move(r).error());
  out.*Member = std::move(*r);
  return {};
}

template <typename T>
expected<void, Error> read_nested(const Value& v, std::span<const json::Field<T>> fields,
                                  std::string_view wanted, T& out) {
  // Nested objects ignore keys they do not know; only the window description itself
  // refuses them.
  return json::read_object(v, fields, json::UnknownFields::ignore, wanted, out);
}

// Built once on first use and shared by every colour read, including the one nested in window
// effects.
const std::vector<json::Field<Color>>& color_fields() {
  static const std::vector<json::Field<Color>> fields = {
      {"red", {}, assign<&Color::red, json::read_u8, Color>, true},
      {"green", {}, assign<&Color::green, json::read_u8, Color>, true},
      {"blue", {}, assign<&Color::blue, json::read_u8, Color>, true},
      {"alpha", {}, assign<&Color::alpha, json::read_u8, Color>, true},
  };
  return fields;
}

Read<Color> read_color(const Value& v) {
  // Checking for an empty string first keeps v.string[0] in range; a string without '#' falls
  // through to the type error.
  if (v.is_string() && !v.string.empty() && v.string[0] == '#') return read_hex_color(v.string);
  if (v.is_object()) {
    Color c;
    // Each channel is read as a byte through read_u8; keys other than the four colours are
    // ignored.
    if (auto r = read_nested<Color>(v, color_fields(), wanted_color_struct, c); !r)
      return unexpected(std::move(r).error());
    return c;
  }
  return unexpected(json::invalid_type(v, wanted_color));
}

Read<std::optional<Color>> read_optional_color(const Value& v) {
  // Null leaves the colour unset; any other value must be a valid hex string or channel object.
  if (v.is_null()) return std::optional<Color>{};
  auto c = read_color(v);
  if (!c) return unexpected(std::move(c).error());
  return std::optional<Color>(*c);
}

Read<std::optional<PreventOverflow>> read_prevent_overflow(const Value& v) {
  static const std::vector<json::Field<OverflowMargin>> fields = {
      {"width", {}, assign<&OverflowMargin::width, json::read_f64, OverflowMargin>, true},
      {"height", {}, assign<&OverflowMargin::height, json::read_f64, OverflowMargin>, true},
  };
  // Null leaves the member unset, a boolean is kept as the variant's bool, and an object must be a
  // width and height margin.
  if (v.is_null()) return std::optional<PreventOverflow>{};
  if (v.is_boolean()) return std::optional<PreventOverflow>(v.boolean);
  if (!v.is_object()) return unexpected(json::invalid_type(v, wanted_overflow));
  OverflowMargin m;
  if (auto r = read_nested<OverflowMargin>(v, fields, wanted_margin_struct, m); !r)
    return unexpected(std::move(r).error());
  return std::optional<PreventOverflow>(m);
}

Read<std::optional<LogicalPosition>> read_position(const Value& v) {
  static const std::vector<json::Field<LogicalPosition>> fields = {
      {"x", {}, assign<&LogicalPosition::x, json::read_f64, LogicalPosition>, true},
      {"y", {}, assign<&LogicalPosition::y, json::read_f64, LogicalPosition>, true},
  };
  // Unlike read_prevent_overflow, this has no type check of its own: anything but null goes
  // straight to read_nested.
  if (v.is_null()) return std::optional<LogicalPosition>{};
  LogicalPosition p;
  if (auto r = read_nested<LogicalPosition>(v, fields, wanted_position_struct, p); !r)
    return unexpected(std::move(r).error());
  return std::optional<LogicalPosition>(p);
}

// The nested colour uses read_optional_color, so it takes the same hex or object forms as
// backgroundColor, and null.
Read<std::optional<WindowEffects>> read_window_effects(const Value& v) {
  static const std::vector<json::Field<WindowEffects>> fields = {
      {"effects", {}, assign<&WindowEffects::effects, json::read_string_list, WindowEffects>, true},
      {"state", {}, assign<&WindowEffects::state, json::read_optional_string, WindowEffects>},
      {"radius", {}, assign<&WindowEffects::radius, json::read_optional_f64, WindowEffects>},
      {"color", {}, assign<&WindowEffects::color, read_optional_color, WindowEffects>},
  };
  if (v.is_null()) return std::optional<WindowEffects>{};
  WindowEffects e;
  if (auto r = read_nested<WindowEffects>(v, fields, wanted_effects_struct, e); !r)
    return unexpected(std::move(r).error());
  // Moved out because the effects list and state own strings.
  return std::optional<WindowEffects>(std::move(e));
}

Read<std::optional<std::array<std::uint8_t, 16>>> read_data_store_identifier(const Value& v) {
  using Id = std::array<std::uint8_t, 16>;
  if (v.is_null()) return std::optional<Id>{};
  if (!v.is_array()) return unexpected(json::invalid_type(v, wanted_data_store));
  // The length is checked before the loop, so indexing 0 to 15 stays in range. Each element must
  // then pass read_u8, and the first one that fails ends the read with its error.
  if (v.array.size() != 16) return unexpected(json::invalid_length(v.array.size(), wanted_data_store));
  Id id{};
  for (std::size_t i = 0; i < 16; ++i) {
    auto b = json::read_u8(v.array[i]);
    if (!b) return unexpected(std::move(b).error());
    id[i] = *b;
  }
  return std::optional<Id>(id);
}

Read<std::optional<url::Url>> read_proxy_url(const Value& v) {
  if (v.is_null()) return std::optional<url::Url>{};
  // Unlike url, which falls back to an app path, the proxy must parse as an absolute URL. Relative
  // text is refused with "relative URL without a base".
  auto u = read_absolute_url(v);
  if (!u) return unexpected(std::move(u).error());
  return std::optional<url::Url>(std::move(*u));
}

// Fixes assign's target type to WindowSpec so each table row names only the member and the reader.
template <auto Member, auto ReadValue>
constexpr auto set = assign<Member, ReadValue, WindowSpec>;

// Short names for the shared scalar readers; the opt_ ones fill the std::optional members.
constexpr auto boolean = json::read_bool;
constexpr auto number = json::read_f64;
constexpr auto text = json::read_string;
constexpr auto opt_bool = json::read_optional_bool;
constexpr auto opt_number = json::read_optional_f64;
constexpr auto opt_text = json::read_optional_string;

using W = WindowSpec;

// One row per field, in declaration order.
const std::vector<Field>& fields() {
  // Each row gives the main key, its alternate spellings (mostly the kebab-case form) and its
  // setter. disableInputAccessoryView also takes a snake_case spelling. The table is built once
  // and then shared.
  static const std::vector<Field> table = {
      {"label", {}, set<&W::label, text>},
      {"create", {}, set<&W::create, boolean>},
      {"url", {}, set<&W::url, read_window_url>},
      {"userAgent", {"user-agent"}, set<&W::user_agent, opt_text>},
      {"dragDropEnabled", {"drag-drop-enabled"}, set<&W::drag_drop_enabled, boolean>},
      {"center", {}, set<&W::center, boolean>},
      {"x", {}, set<&W::x, opt_number>},
      {"y", {}, set<&W::y, opt_number>},
      {"width", {}, set<&W::width, number>},
      {"height", {}, set<&W::height, number>},
      {"minWidth", {"min-width"}, set<&W::min_width, opt_number>},
      {"minHeight", {"min-height"}, set<&W::min_height, opt_number>},
      {"maxWidth", {"max-width"}, set<&W::max_width, opt_number>},
      {"maxHeight", {"max-height"}, set<&W::max_height, opt_number>},
      {"preventOverflow", {"prevent-overflow"}, set<&W::prevent_overflow, read_prevent_overflow>},
      {"resizable", {}, set<&W::resizable, boolean>},
      {"maximizable", {}, set<&W::maximizable, boolean>},
      {"minimizable", {}, set<&W::minimizable, boolean>},
      {"closable", {}, set<&W::closable, boolean>},
      {"title", {}, set<&W::title, text>},
      {"fullscreen", {}, set<&W::fullscreen, boolean>},
      {"focus", {}, set<&W::focus, boolean>},
      {"focusable", {}, set<&W::focusable, boolean>},
      {"transparent", {}, set<&W::transparent, boolean>},
      {"maximized", {}, set<&W::maximized, boolean>},
      {"visible", {}, set<&W::visible, boolean>},
      {"decorations", {}, set<&W::decorations, boolean>},
      {"alwaysOnBottom", {"always-on-bottom"}, set<&W::always_on_bottom, boolean>},
      {"alwaysOnTop", {"always-on-top"}, set<&W::always_on_top, boolean>},
      {"visibleOnAllWorkspaces", {"visible-on-all-workspaces"}, set<&W::visible_on_all_workspaces, boolean>},
      {"contentProtected", {"content-protected"}, set<&W::content_protected, boolean>},
      {"skipTaskbar", {"skip-taskbar"}, set<&W::skip_taskbar, boolean>},
      {"windowClassname", {}, set<&W::window_classname, opt_text>},
      {"theme", {}, set<&W::theme, read_theme>},
      {"titleBarStyle", {"title-bar-style"}, set<&W::title_bar_style, read_title_bar_style>},
      {"trafficLightPosition", {"traffic-light-position"}, set<&W::traffic_light_position, read_position>},
      {"hiddenTitle", {"hidden-title"}, set<&W::hidden_title, boolean>},
      {"acceptFirstMouse", {"accept-first-mouse"}, set<&W::accept_first_mouse, boolean>},
      {"tabbingIdentifier", {"tabbing-identifier"}, set<&W::tabbing_identifier, opt_text>},
      {"additionalBrowserArgs", {"additional-browser-args"}, set<&W::additional_browser_args, opt_text>},
      {"shadow", {}, set<&W::shadow, boolean>},
      {"windowEffects", {"window-effects"}, set<&W::window_effects, read_window_effects>},
      {"incognito", {}, set<&W::incognito, boolean>},
      {"parent", {}, set<&W::parent, opt_text>},
      {"proxyUrl", {"proxy-url"}, set<&W::proxy_url, read_proxy_url>},
      {"zoomHotkeysEnabled", {"zoom-hotkeys-enabled"}, set<&W::zoom_hotkeys_enabled, boolean>},
      {"browserExtensionsEnabled", {"browser-extensions-enabled"}, set<&W::browser_extensions_enabled, boolean>},
      {"useHttpsScheme", {"use-https-scheme"}, set<&W::use_https_scheme, boolean>},
      {"devtools", {}, set<&W::devtools, opt_bool>},
      {"backgroundColor", {"background-color"}, set<&W::background_color, read_optional_color>},
      {"backgroundThrottling", {"background-throttling"}, set<&W::background_throttling, read_background_throttling>},
      {"javascriptDisabled", {"javascript-disabled"}, set<&W::javascript_disabled, boolean>},
      {"allowLinkPreview", {"allow-link-preview"}, set<&W::allow_link_preview, boolean>},
      {"disableInputAccessoryView", {"disable-input-accessory-view", "disable_input_accessory_view"},
       set<&W::disable_input_accessory_view, boolean>},
      {"dataDirectory", {"data-directory"}, set<&W::data_directory, opt_text>},
      {"dataStoreIdentifier", {"data-store-identifier"}, set<&W::data_store_identifier, read_data_store_identifier>},
      {"scrollBarStyle", {"scroll-bar-style"}, set<&W::scroll_bar_style, read_scroll_bar_style>},
      {"activityName", {"activity-name"}, set<&W::activity_name, opt_text>},
      {"createdByActivityName", {"created-by-activity-name"}, set<&W::created_by_activity_name, opt_text>},
      {"requestedBySceneIdentifier", {"requested-by-scene-identifier"}, set<&W::requested_by_scene_identifier, opt_text>},
      {"generalAutofillEnabled", {"general-autofill-enabled"}, set<&W::general_autofill_enabled, boolean>},
  };
  return table;
}

}  // namespace

// Starts from the WindowSpec defaults, so a key that is absent keeps its default and only the keys
// present are overwritten. Any key not in the table, alternate spellings included, fails the whole
// read.
expected<WindowSpec, std::string> read_window_spec(const json::Value& value) {
  WindowSpec spec;
  if (auto r = json::read_object<WindowSpec>(value, fields(), json::UnknownFields::refuse,
                                             wanted_struct, spec);
      !r)
    return unexpected(std::move(r).error());
  return spec;
}

// The text is parsed into a json::Value first; a syntax error is returned before any field is
// read.
expected<WindowSpec, std::string> read_window_spec(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return unexpected(std::move(value).error());
  return read_window_spec(*value);
}

std::vector<std::string_view> window_spec_keys() {
  // Derived from the same table as the reader, so the list stays in step with what
  // read_window_spec accepts.
  return json::accepted_keys<WindowSpec>(fields());
}

}  // namespace kabuk::fw
