/*
 * Turns constant tables into the permission catalogue, one manifest per ManifestData row, keyed by
 * the row's name. Each command yields an allow entry and a deny entry. The entry name is the
 * command with underscores turned into hyphens, prefixed with "allow-" or "deny-". Rows may add
 * extra pairs whose names do not come from a command. Each manifest's default set lists allow
 * identifiers built the same way, so its members always match real entries. The "core" row has no
 * commands at all: its default set only names other manifests' default sets, verbatim. The spans
 * in the rows view namespace-scope arrays, which outlive every call.
 */
#include "context/permission_manifests.h"

#include <array>
#include <span>
#include <string_view>

namespace kabuk::context {

namespace {

using Names = std::span<const std::string_view>;

// An entry whose identifier does not follow from its command's name.
struct ExtraEntry {
  std::string_view name;     // the identifier without "allow-" / "deny-"
  std::string_view command;  // the command the pair allows and denies
};

// One row per manifest. An empty span, written `{}`, means the row has nothing of that kind.
struct ManifestData {
  std::string_view name;
  Names commands;               // each gets an allow and a deny entry
  std::span<const ExtraEntry> extra_entries;
  Names default_commands;       // allow entries in the default set, by command name
  Names default_references;     // "core" only: other manifests' default sets
};

// Both prefixes are joined directly to an entry name, with no separator added.
constexpr std::string_view kAllowPrefix = "allow-";
constexpr std::string_view kDenyPrefix = "deny-";
// Every manifest's default set gets this identifier and the empty description.
constexpr std::string_view kDefaultSetIdentifier = "default";
constexpr std::string_view kDefaultSetDescription = "";

// These names are copied into core's default set as they stand, with no prefix and no conversion.
// There is one per core group in kManifests.
constexpr std::array<std::string_view, 9> kCoreDefault = {
    "core:path:default",  "core:event:default", "core:window:default",
    "core:webview:default", "core:app:default", "core:image:default",
    "core:resources:default", "core:menu:default", "core:tray:default"};

// Each array's declared size must equal the number of names given. Otherwise std::array fills the
// rest with empty views, and those would become bare "allow-"/"deny-" entries. Only eight of the
// fifteen app commands are in the default set. For example, "app_hide" gets its pair but is not in
// the default set.
constexpr std::array<std::string_view, 15> kAppCommands = {
    "app_hide", "app_show", "bundle_type", "default_window_icon", "fetch_data_store_identifiers",
    "identifier", "kabuk_version", "name", "register_listener", "remove_data_store",
    "remove_listener", "set_app_theme", "set_dock_visibility", "supports_multiple_windows",
    "version"};
// The order here, not the command order, becomes the member order of the default set.
constexpr std::array<std::string_view, 8> kAppDefault = {
    "version", "name", "kabuk_version", "identifier", "bundle_type", "register_listener",
    "remove_listener", "supports_multiple_windows"};

// All four event commands are also in the default set.
constexpr std::array<std::string_view, 4> kEventCommands = {"emit", "emit_to", "listen", "unlisten"};
constexpr std::array<std::string_view, 4> kEventDefault = {"listen", "unlisten", "emit", "emit_to"};

constexpr std::array<std::string_view, 5> kImageCommands = {"from_bytes", "from_path", "new", "rgba",
                                                            "size"};
constexpr std::array<std::string_view, 5> kImageDefault = {"new", "from_bytes", "from_path", "rgba",
                                                           "size"};

constexpr std::array<std::string_view, 22> kMenuCommands = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
    "set_checked", "set_enabled", "set_icon", "set_text", "text"};
constexpr std::array<std::string_view, 22> kMenuDefault = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup",
    "create_default", "set_as_app_menu", "set_as_window_menu", "text", "set_text",
    "is_enabled", "set_enabled", "set_accelerator", "set_as_windows_menu_for_nsapp",
    "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"};

constexpr std::array<std::string_view, 8> kPathCommands = {
    "basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
    "resolve_directory"};
constexpr std::array<std::string_view, 8> kPathDefault = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
    "is_absolute"};

// A single-command group: "close" becomes the entries "allow-close" and "deny-close".
constexpr std::array<std::string_view, 1> kResourcesCommands = {"close"};
constexpr std::array<std::string_view, 1> kResourcesDefault = {"close"};

constexpr std::array<std::string_view, 12> kTrayCommands = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
    "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
    "set_title", "set_tooltip", "set_visible"};
constexpr std::array<std::string_view, 12> kTrayDefault = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
    "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template",
    "set_show_menu_on_left_click"};

constexpr std::array<std::string_view, 18> kWebviewCommands = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "get_all_webviews",
    "internal_toggle_devtools", "print", "reparent", "set_webview_auto_resize",
    "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_position",
    "webview_show", "webview_size"};
// Only four of the eighteen webview commands are allowed by default.
constexpr std::array<std::string_view, 4> kWebviewDefault = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};

// Seventy-eight window commands each get a pair. Only the twenty-eight in kWindowDefault enter the
// default set.
constexpr std::array<std::string_view, 78> kWindowCommands = {
    "activity_name", "available_monitors", "center", "close", "create", "current_monitor",
    "cursor_position", "destroy", "get_all_windows", "hide", "inner_position", "inner_size",
    "internal_toggle_maximize", "is_always_on_top", "is_closable", "is_decorated", "is_enabled",
    "is_focused", "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable",
    "is_minimized", "is_resizable", "is_visible", "maximize", "minimize", "monitor_from_point",
    "outer_position", "outer_size", "primary_monitor", "request_user_attention", "scale_factor",
    "scene_identifier", "set_always_on_bottom", "set_always_on_top", "set_background_color",
    "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
    "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible",
    "set_decorations", "set_effects", "set_enabled", "set_focus", "set_focusable",
    "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size", "set_maximizable",
    "set_min_size", "set_minimizable", "set_overlay_icon", "set_position", "set_progress_bar",
    "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size", "set_size_constraints",
    "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "theme",
    "title", "toggle_maximize", "unmaximize", "unminimize"};
// Mostly queries, plus internal_toggle_maximize. Changes such as set_title or close need their
// allow entry granted some other way.
constexpr std::array<std::string_view, 28> kWindowDefault = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size",
    "outer_size", "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated",
    "is_resizable", "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled",
    "title", "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors",
    "cursor_position", "theme", "is_always_on_top", "activity_name", "scene_identifier",
    "internal_toggle_maximize"};

constexpr std::array<std::string_view, 3> kDialogCommands = {"message", "open", "save"};
// Asking and confirming are message dialogs with other buttons.
constexpr std::array<ExtraEntry, 2> kDialogExtraEntries = {{{"ask", "message"}, {"confirm", "message"}}};
// Only the command-named entries are in the default set. The extra "ask" and "confirm" entries are
// not.
constexpr std::array<std::string_view, 3> kDialogDefault = {"message", "save", "open"};

constexpr std::array<std::string_view, 4> kUpdaterCommands = {"check", "download",
                                                              "download_and_install", "install"};
constexpr std::array<std::string_view, 4> kUpdaterDefault = {"check", "download", "install",
                                                             "download_and_install"};

// Rows are inserted in this order, "core" first and "updater" last. All twelve names are distinct,
// so no row replaces another.
const std::array<ManifestData, 12> kManifests = {{
    {"core", {}, {}, {}, kCoreDefault},
    {"core:app", kAppCommands, {}, kAppDefault, {}},
    {"core:event", kEventCommands, {}, kEventDefault, {}},
    {"core:image", kImageCommands, {}, kImageDefault, {}},
    {"core:menu", kMenuCommands, {}, kMenuDefault, {}},
    {"core:path", kPathCommands, {}, kPathDefault, {}},
    {"core:resources", kResourcesCommands, {}, kResourcesDefault, {}},
    {"core:tray", kTrayCommands, {}, kTrayDefault, {}},
    {"core:webview", kWebviewCommands, {}, kWebviewDefault, {}},
    {"core:window", kWindowCommands, {}, kWindowDefault, {}},
    {"dialog", kDialogCommands, kDialogExtraEntries, kDialogDefault, {}},
    {"updater", kUpdaterCommands, {}, kUpdaterDefault, {}},
}};

// "set_title" -> "set-title"
std::string entry_name(std::string_view command) {
  // The copy is rewritten in place, for example "is_always_on_top" becomes "is-always-on-top".
  // Other characters are kept as they are.
  std::string out(command);
  for (char& c : out)
    if (c == '_') c = '-';
  return out;
}

// Both add_pair and the default-set members use this, so a default member and its entry are
// spelled the same.
std::string allow_identifier(std::string_view name) {
  return std::string(kAllowPrefix) + std::string(name);
}

// The identifier is both the map key and the entry's own field. A second pair with the same name
// replaces the first.
void add_pair(fw::PermissionManifest& manifest, const std::string& name, std::string_view command) {
  fw::PermissionEntry allow;
  allow.identifier = allow_identifier(name);
  allow.commands_allow.emplace_back(command);
  // allow is used again after this call only through its identifier, which is read before
  // insertion.
  manifest.permissions.insert_or_assign(allow.identifier, allow);

  fw::PermissionEntry deny;
  deny.identifier = std::string(kDenyPrefix) + name;
  deny.commands_deny.emplace_back(command);
  manifest.permissions.insert_or_assign(deny.identifier, deny);
}

fw::PermissionManifest build_manifest(const ManifestData& data) {
  fw::PermissionManifest manifest;

  fw::PermissionSet default_set;
  default_set.identifier = std::string(kDefaultSetIdentifier);
  default_set.description = std::string(kDefaultSetDescription);
  // References come before command members. Only "core" has references and no default commands, so
  // its set holds nothing else.
  for (auto reference : data.default_references) default_set.members.emplace_back(reference);
  // Example: "set_title" becomes the member "allow-set-title".
  for (auto command : data.default_commands) default_set.members.push_back(allow_identifier(entry_name(command)));
  manifest.default_set = std::move(default_set);

  // `entry_name(command)` is a temporary bound to add_pair's const reference for the length of the
  // call.
  for (auto command : data.commands) add_pair(manifest, entry_name(command), command);
  // Extras come after the commands. {"ask", "message"} yields "allow-ask", which allows "message",
  // and "deny-ask", which denies it.
  for (const auto& extra : data.extra_entries) add_pair(manifest, std::string(extra.name), extra.command);
  return manifest;
}

}  // namespace

// Each row is built independently and inserted under its name.
fw::PermissionManifests build_permission_manifests() {
  fw::PermissionManifests manifests;
  for (const auto& data : kManifests) manifests.insert_or_assign(std::string(data.name), build_manifest(data));
  return manifests;
}

}  // namespace kabuk::context
