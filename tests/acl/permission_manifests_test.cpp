// The permission catalogue, checked against the catalogue as written out here.
#include "context/permission_manifests.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kabuk::context::build_permission_manifests;

// Whitespace-separated words of text; empty text gives an empty vector, which is how "core" gets
// no commands.
std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Converts a command to the dashed form used in entry identifiers, e.g. "emit_to" becomes
// "emit-to"; the parameter is a copy, so the caller's string is unchanged.
std::string dashed(std::string command) {
  for (char& c : command)
    if (c == '_') c = '-';
  return command;
}

// The entries count is twice the command count for every row except core (0, no commands) and
// dialog (10 for 3 commands, because of the ask and confirm entries); e.g. core:event has 4
// commands and 8 entries.
struct Expected {
  std::string name;
  std::string commands;  // in the key order of their entries
  std::string defaults;  // default set members, as commands (or references for "core")
  std::size_t entries;
  std::size_t members;
};

// Written from the catalogue's description, not from the production data.
const std::vector<Expected>& catalogue() {
  // Built once on first call; rows follow the manifest names in the same sorted order, and their
  // entries and members columns sum to the totals checked in CountsPerManifestAndInTotal (344 and
  // 108).
  static const std::vector<Expected> c = {
      {"core", "",
       "core:path:default core:event:default core:window:default core:webview:default "
       "core:app:default core:image:default core:resources:default core:menu:default "
       "core:tray:default",
       0, 9},
      {"core:app",
       "app_hide app_show bundle_type default_window_icon fetch_data_store_identifiers identifier "
       "kabuk_version name register_listener remove_data_store remove_listener set_app_theme "
       "set_dock_visibility supports_multiple_windows version",
       "version name kabuk_version identifier bundle_type register_listener remove_listener "
       "supports_multiple_windows",
       30, 8},
      {"core:event", "emit emit_to listen unlisten", "listen unlisten emit emit_to", 8, 4},
      {"core:image", "from_bytes from_path new rgba size", "new from_bytes from_path rgba size", 10, 5},
      {"core:menu",
       "append create_default get insert is_checked is_enabled items new popup prepend remove "
       "remove_at set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu "
       "set_as_windows_menu_for_nsapp set_checked set_enabled set_icon set_text text",
       "new append prepend insert remove remove_at items get popup create_default set_as_app_menu "
       "set_as_window_menu text set_text is_enabled set_enabled set_accelerator "
       "set_as_windows_menu_for_nsapp set_as_help_menu_for_nsapp is_checked set_checked set_icon",
       44, 22},
      {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
       "resolve_directory resolve normalize join dirname extname basename is_absolute", 16, 8},
      {"core:resources", "close", "close", 2, 1},
      {"core:tray",
       "get_by_id new remove_by_id set_icon set_icon_as_template set_icon_with_as_template set_menu "
       "set_show_menu_on_left_click set_temp_dir_path set_title set_tooltip set_visible",
       "new get_by_id remove_by_id set_icon set_menu set_tooltip set_title set_visible "
       "set_temp_dir_path set_icon_as_template set_icon_with_as_template set_show_menu_on_left_click",
       24, 12},
      {"core:webview",
       "clear_all_browsing_data create_webview create_webview_window get_all_webviews "
       "internal_toggle_devtools print reparent set_webview_auto_resize set_webview_background_color "
       "set_webview_focus set_webview_position set_webview_size set_webview_zoom webview_close "
       "webview_hide webview_position webview_show webview_size",
       "get_all_webviews webview_position webview_size internal_toggle_devtools", 36, 4},
      {"core:window",
       "activity_name available_monitors center close create current_monitor cursor_position "
       "destroy get_all_windows hide inner_position inner_size internal_toggle_maximize "
       "is_always_on_top is_closable is_decorated is_enabled is_focused is_fullscreen "
       "is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible maximize "
       "minimize monitor_from_point outer_position outer_size primary_monitor "
       "request_user_attention scale_factor scene_identifier set_always_on_bottom "
       "set_always_on_top set_background_color set_badge_count set_badge_label set_closable "
       "set_content_protected set_cursor_grab set_cursor_icon set_cursor_position "
       "set_cursor_visible set_decorations set_effects set_enabled set_focus set_focusable "
       "set_fullscreen set_icon set_ignore_cursor_events set_max_size set_maximizable "
       "set_min_size set_minimizable set_overlay_icon set_position set_progress_bar set_resizable "
       "set_shadow set_simple_fullscreen set_size set_size_constraints set_skip_taskbar set_theme "
       "set_title set_title_bar_style set_visible_on_all_workspaces show start_dragging "
       "start_resize_dragging theme title toggle_maximize unmaximize unminimize",
       "get_all_windows scale_factor inner_position outer_position inner_size outer_size "
       "is_fullscreen is_minimized is_maximized is_focused is_decorated is_resizable "
       "is_maximizable is_minimizable is_closable is_visible is_enabled title current_monitor "
       "primary_monitor monitor_from_point available_monitors cursor_position theme "
       "is_always_on_top activity_name scene_identifier internal_toggle_maximize",
       156, 28},
      {"dialog", "message open save", "message save open", 10, 3},
      {"updater", "check download download_and_install install",
       "check download install download_and_install", 8, 4},
  };
  return c;
}

TEST(PermissionManifests, IteratesTheTwelveNamesInOrder) {
  // The expected list is in sorted key order, so "core" precedes "core:app" as its prefix.
  auto manifests = build_permission_manifests();
  std::vector<std::string> names;
  for (const auto& [name, manifest] : manifests) names.push_back(name);
  EXPECT_EQ(names, words("core core:app core:event core:image core:menu core:path core:resources "
                         "core:tray core:webview core:window dialog updater"));
}

TEST(PermissionManifests, CountsPerManifestAndInTotal) {
  auto manifests = build_permission_manifests();
  // Totals across all rows: 0+30+8+10+44+16+2+24+36+156+10+8 gives 344 entries, and the member
  // counts give 9+8+4+5+22+8+1+12+4+28+3+4 = 108.
  std::size_t entries = 0, allows = 0, denies = 0, members = 0;
  for (const auto& e : catalogue()) {
    SCOPED_TRACE(e.name);
    auto it = manifests.find(e.name);
    // An ASSERT inside the loop ends the whole test, so one missing manifest stops all later rows
    // from being checked.
    ASSERT_NE(it, manifests.end());
    EXPECT_EQ(it->second.permissions.size(), e.entries);
    // The default set is optional, so this must hold before the dereference on the next line.
    ASSERT_TRUE(it->second.default_set.has_value());
    EXPECT_EQ(it->second.default_set->members.size(), e.members);
    entries += it->second.permissions.size();
    members += it->second.default_set->members.size();
    for (const auto& [id, entry] : it->second.permissions) {
      // Entries are counted by identifier prefix; an identifier with neither prefix would show up
      // as allows plus denies falling short of entries.
      if (id.starts_with("allow-")) ++allows;
      if (id.starts_with("deny-")) ++denies;
    }
  }
  EXPECT_EQ(entries, 344u);
  EXPECT_EQ(allows, 172u);
  EXPECT_EQ(denies, 172u);
  EXPECT_EQ(members, 108u);
}

// Every manifest but "dialog": the allow entries, then the deny entries, each pair for the
// commands in the listed order, each entry naming its command alone.
TEST(PermissionManifests, EntriesFollowTheNamingRuleInKeyOrder) {
  auto manifests = build_permission_manifests();
  for (const auto& e : catalogue()) {
    // Dialog is skipped because ask and confirm map to the message command, which breaks the
    // one-entry-per-command pattern; it has its own test.
    if (e.name == "dialog") continue;
    SCOPED_TRACE(e.name);
    const auto& permissions = manifests.at(e.name).permissions;
    auto commands = words(e.commands);
    std::vector<std::string> expected_ids;
    // All allow identifiers come before all deny identifiers because "allow-" sorts before
    // "deny-", and within each half the commands keep their listed key order.
    for (const auto& c : commands) expected_ids.push_back("allow-" + dashed(c));
    for (const auto& c : commands) expected_ids.push_back("deny-" + dashed(c));
    std::vector<std::string> ids;
    for (const auto& [id, entry] : permissions) ids.push_back(id);
    EXPECT_EQ(ids, expected_ids);

    std::size_t i = 0;
    for (const auto& [id, entry] : permissions) {
      // The modulo maps the deny half back onto the same commands, e.g. in core:event i = 5 is
      // deny-emit-to with "emit_to"; for "core" commands is empty but so is permissions, so this
      // line never runs.
      const auto& command = commands[i % commands.size()];
      EXPECT_EQ(entry.identifier, id);
      if (i < commands.size()) {
        EXPECT_EQ(entry.commands_allow, std::vector<std::string>{command}) << id;
        EXPECT_TRUE(entry.commands_deny.empty()) << id;
      } else {
        EXPECT_EQ(entry.commands_deny, std::vector<std::string>{command}) << id;
        EXPECT_TRUE(entry.commands_allow.empty()) << id;
      }
      ++i;
    }
  }
}

TEST(PermissionManifests, DialogHasTheAskAndConfirmExceptions) {
  auto manifests = build_permission_manifests();
  const auto& dialog = manifests.at("dialog");
  struct Row {
    const char* id;
    const char* allows;
    const char* denies;
  };
  // Rows in key order; a null pointer means that command list must be empty.
  const Row rows[] = {
      {"allow-ask", "message", nullptr},     {"allow-confirm", "message", nullptr},
      {"allow-message", "message", nullptr}, {"allow-open", "open", nullptr},
      {"allow-save", "save", nullptr},       {"deny-ask", nullptr, "message"},
      {"deny-confirm", nullptr, "message"},  {"deny-message", nullptr, "message"},
      {"deny-open", nullptr, "open"},        {"deny-save", nullptr, "save"},
  };
  // Asserting the size first keeps the iterator walk below from passing the end.
  ASSERT_EQ(dialog.permissions.size(), std::size(rows));
  auto it = dialog.permissions.begin();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(it->first, row.id);
    EXPECT_EQ(it->second.identifier, row.id);
    EXPECT_EQ(it->second.commands_allow, row.allows ? std::vector<std::string>{row.allows} : std::vector<std::string>{});
    EXPECT_EQ(it->second.commands_deny, row.denies ? std::vector<std::string>{row.denies} : std::vector<std::string>{});
    ++it;
  }
  // Neither ask nor confirm is in the default set, and its order differs from key order.
  EXPECT_EQ(dialog.default_set->members, words("allow-message allow-save allow-open"));
}

TEST(PermissionManifests, DefaultSetsInListedOrder) {
  auto manifests = build_permission_manifests();
  for (const auto& e : catalogue()) {
    SCOPED_TRACE(e.name);
    const auto& set = manifests.at(e.name).default_set;
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(set->identifier, "default");
    EXPECT_EQ(set->description, "");
    std::vector<std::string> expected;
    // Core members are references kept as written; others become entry identifiers, e.g.
    // "kabuk_version" becomes "allow-kabuk-version".
    for (const auto& w : words(e.defaults)) expected.push_back(e.name == "core" ? w : "allow-" + dashed(w));
    EXPECT_EQ(set->members, expected);
    // Every member of a group's default set is one of its own allow entries.
    if (e.name != "core") {
      // Core is excluded because its members name other manifests' sets and it has no entries of
      // its own.
      for (const auto& m : set->members) EXPECT_TRUE(manifests.at(e.name).permissions.contains(m)) << m;
    }
  }
}

TEST(PermissionManifests, CoreNamesNineOtherDefaultSets) {
  auto manifests = build_permission_manifests();
  const auto& core = manifests.at("core");
  EXPECT_TRUE(core.permissions.empty());
  ASSERT_EQ(core.default_set->members.size(), 9u);
  for (const auto& reference : core.default_set->members) {
    // Asserted so that the suffix strip below never cuts a name that lacks it.
    ASSERT_TRUE(reference.ends_with(":default")) << reference;
    // Strips the eight characters of ":default", e.g. "core:path:default" gives "core:path".
    auto manifest = reference.substr(0, reference.size() - std::string(":default").size());
    EXPECT_TRUE(manifests.contains(manifest)) << reference;
    EXPECT_TRUE(manifest.starts_with("core:")) << reference;
  }
}

TEST(PermissionManifests, FrameworkVersionIsThirdInTheAppDefaultSet) {
  auto manifests = build_permission_manifests();
  const auto& app = manifests.at("core:app");
  // Index 2 follows the catalogue's default order "version name kabuk_version ..."; at() throws on
  // a shorter set, which fails the test.
  EXPECT_EQ(app.default_set->members.at(2), "allow-kabuk-version");
  EXPECT_EQ(app.permissions.at("allow-kabuk-version").commands_allow, std::vector<std::string>{"kabuk_version"});
  EXPECT_EQ(app.permissions.at("deny-kabuk-version").commands_deny, std::vector<std::string>{"kabuk_version"});
}

TEST(PermissionManifests, WindowDefaultSetLeavesOutTheGrantedWindowCommands) {
  auto manifests = build_permission_manifests();
  const auto& members = manifests.at("core:window").default_set->members;
  // The vector is copied into a set only for membership lookups.
  std::set<std::string> set(members.begin(), members.end());
  EXPECT_TRUE(set.contains("allow-internal-toggle-maximize"));
  for (const char* id : {"allow-close", "allow-minimize", "allow-start-dragging", "allow-toggle-maximize"})
    EXPECT_FALSE(set.contains(id)) << id;
  // Of the five commands pages may call, only the version is in a default set.
  EXPECT_TRUE(std::set<std::string>(manifests.at("core:app").default_set->members.begin(),
                                    manifests.at("core:app").default_set->members.end())
                  .contains("allow-version"));
}

TEST(PermissionManifests, NoOptionalDataAnywhere) {
  auto manifests = build_permission_manifests();
  for (const auto& [name, manifest] : manifests) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(manifest.named_sets.empty());
    EXPECT_FALSE(manifest.scope_schema.has_value());
    for (const auto& [id, entry] : manifest.permissions) {
      EXPECT_FALSE(entry.description.has_value()) << id;
      EXPECT_FALSE(entry.scope_allow.has_value()) << id;
      EXPECT_FALSE(entry.scope_deny.has_value()) << id;
      EXPECT_FALSE(entry.platforms.has_value()) << id;
      EXPECT_FALSE(entry.version.has_value()) << id;
      // Each entry names exactly one command in total across both lists.
      EXPECT_EQ(entry.commands_allow.size() + entry.commands_deny.size(), 1u) << id;
    }
  }
}

TEST(PermissionManifests, CommandNamesAreLowerCaseWordsJoinedByUnderscores) {
  auto manifests = build_permission_manifests();
  for (const auto& [name, manifest] : manifests)
    for (const auto& [id, entry] : manifest.permissions)
      for (const auto* list : {&entry.commands_allow, &entry.commands_deny})
        for (const auto& command : *list) {
          EXPECT_FALSE(command.empty());
          EXPECT_NE(command.front(), '_') << command;
          EXPECT_NE(command.back(), '_') << command;
          EXPECT_EQ(command.find("__"), std::string::npos) << command;
          // Since commands hold only lowercase letters and single inner underscores, dashed() can
          // be undone, so each identifier maps back to one command.
          for (char c : command) EXPECT_TRUE((c >= 'a' && c <= 'z') || c == '_') << command;
        }
}

TEST(PermissionManifests, TwoBuildsAreEqual) {
  // Two independent builds compare equal with the map's operator==.
  EXPECT_EQ(build_permission_manifests(), build_permission_manifests());
}

}  // namespace
