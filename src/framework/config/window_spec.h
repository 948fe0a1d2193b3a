// One window with its web view, as the configuration describes it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "url/url.h"

namespace kabuk::fw {

// Where a window's page comes from.
struct ExternalUrl {  // http or https: loaded as it is
  url::Url url;
  bool operator==(const ExternalUrl&) const = default;
};
struct AppPath {  // served from the built-in assets
  std::string path;
  bool operator==(const AppPath&) const = default;
};
struct CustomProtocolUrl {  // any other scheme: through that scheme's handler
  url::Url url;
  bool operator==(const CustomProtocolUrl&) const = default;
};
using WindowUrl = std::variant<ExternalUrl, AppPath, CustomProtocolUrl>;

struct Color {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  bool operator==(const Color&) const = default;
};
struct OverflowMargin {
  double width = 0, height = 0;
  bool operator==(const OverflowMargin&) const = default;
};
using PreventOverflow = std::variant<bool, OverflowMargin>;
enum class Theme { light, dark };
enum class TitleBarStyle { visible, transparent, overlay };
struct LogicalPosition {
  double x = 0, y = 0;
  bool operator==(const LogicalPosition&) const = default;
};
struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};
enum class BackgroundThrottling { disabled, suspend, throttle };
enum class ScrollBarStyle { default_style, fluent_overlay };

// Fields in declaration order; the comments give the JSON keys.
struct WindowSpec {
  std::string label = "main";                               // label
  bool create = true;                                       // create
  WindowUrl url = AppPath{"index.html"};                    // url
  std::optional<std::string> user_agent;                    // userAgent
  bool drag_drop_enabled = true;                            // dragDropEnabled
  bool center = false;                                      // center
  std::optional<double> x;                                  // x
  std::optional<double> y;                                  // y
  double width = 800.0;                                     // width
  double height = 600.0;                                    // height
  std::optional<double> min_width;                          // minWidth
  std::optional<double> min_height;                         // minHeight
  std::optional<double> max_width;                          // maxWidth
  std::optional<double> max_height;                         // maxHeight
  std::optional<PreventOverflow> prevent_overflow;          // preventOverflow
  bool resizable = true;                                    // resizable
  bool maximizable = true;                                  // maximizable
  bool minimizable = true;                                  // minimizable
  bool closable = true;                                     // closable
  std::string title = default_title();                      // title
  bool fullscreen = false;                                  // fullscreen
  bool focus = true;                                        // focus
  bool focusable = true;                                    // focusable
  bool transparent = false;                                 // transparent
  bool maximized = false;                                   // maximized
  bool visible = true;                                      // visible
  bool decorations = true;                                  // decorations
  bool always_on_bottom = false;                            // alwaysOnBottom
  bool always_on_top = false;                               // alwaysOnTop
  bool visible_on_all_workspaces = false;                   // visibleOnAllWorkspaces
  bool content_protected = false;                           // contentProtected
  bool skip_taskbar = false;                                // skipTaskbar
  std::optional<std::string> window_classname;              // windowClassname
  std::optional<Theme> theme;                               // theme
  TitleBarStyle title_bar_style = TitleBarStyle::visible;   // titleBarStyle
  std::optional<LogicalPosition> traffic_light_position;    // trafficLightPosition
  bool hidden_title = false;                                // hiddenTitle
  bool accept_first_mouse = false;                          // acceptFirstMouse
  std::optional<std::string> tabbing_identifier;            // tabbingIdentifier
  std::optional<std::string> additional_browser_args;       // additionalBrowserArgs
  bool shadow = true;                                       // shadow
  std::optional<WindowEffects> window_effects;              // windowEffects
  bool incognito = false;                                   // incognito
  std::optional<std::string> parent;                        // parent
  std::optional<url::Url> proxy_url;                        // proxyUrl
  bool zoom_hotkeys_enabled = false;                        // zoomHotkeysEnabled
  bool browser_extensions_enabled = false;                  // browserExtensionsEnabled
  bool use_https_scheme = false;                            // useHttpsScheme
  std::optional<bool> devtools;                             // devtools
  std::optional<Color> background_color;                    // backgroundColor
  std::optional<BackgroundThrottling> background_throttling;  // backgroundThrottling
  bool javascript_disabled = false;                         // javascriptDisabled
  bool allow_link_preview = true;                           // allowLinkPreview
  bool disable_input_accessory_view = false;                // disableInputAccessoryView
  std::optional<std::string> data_directory;                // dataDirectory
  std::optional<std::array<std::uint8_t, 16>> data_store_identifier;  // dataStoreIdentifier
  ScrollBarStyle scroll_bar_style = ScrollBarStyle::default_style;    // scrollBarStyle
  std::optional<std::string> activity_name;                 // activityName
  std::optional<std::string> created_by_activity_name;      // createdByActivityName
  std::optional<std::string> requested_by_scene_identifier;  // requestedBySceneIdentifier
  bool general_autofill_enabled = true;                     // generalAutofillEnabled

  // The framework's own title for a window whose description names none.
  static std::string default_title() { return "Kabuk"; }

  bool operator==(const WindowSpec&) const = default;
};

}  // namespace kabuk::fw
