// Access control of page calls: the permission catalogue and the resolved tables that
// the bridge judges every call by.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "url/urlpattern.h"
#include "url/wildcard.h"

namespace kabuk::fw {

// --- permission catalogue -------------------------------------------------------------

struct PermissionSet {
  std::string identifier;
  std::string description;
  std::vector<std::string> members;  // kept in listed order
  // Defaulted equality compares member by member, so the same members in a different order make
  // two sets unequal.
  bool operator==(const PermissionSet&) const = default;
};

struct PermissionEntry {
  std::string identifier;  // "allow-..." or "deny-..."
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::uint8_t>> platforms;
  std::optional<std::uint64_t> version;
  bool operator==(const PermissionEntry&) const = default;
};

struct PermissionManifest {
  std::optional<PermissionSet> default_set;
  // Keyed by string in a std::map, so iteration runs in key order whatever order the manifest
  // listed them in.
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionSet> named_sets;
  std::optional<nlohmann::json> scope_schema;
  // Defaulted equality compares every member, down to each entry's lists in their order and the
  // JSON values they hold.
  bool operator==(const PermissionManifest&) const = default;
};

using PermissionManifests = std::map<std::string, PermissionManifest>;

// --- resolved tables --------------------------------------------------------------------

struct WildcardPattern {
  std::string text;
  url::Wildcard compiled;
};

struct LocalContext {};
struct RemoteContext {
  std::string pattern_text;
  std::shared_ptr<const url::UrlPattern> url_pattern;
};
using GrantContext = std::variant<LocalContext, RemoteContext>;

struct CommandGrant {
  std::optional<std::uint64_t> scope_id;
  std::vector<WildcardPattern> window_patterns;
  std::vector<WildcardPattern> webview_patterns;
  // Holds either a LocalContext, which carries nothing, or a RemoteContext with a pattern's text
  // and its shared, immutable compiled form.
  GrantContext context;
};

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct AccessTables {
  // Each key maps to a vector, so one key can carry several grants, each with its own scope id,
  // patterns and context.
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  std::map<std::uint64_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues> global_scopes;
};

// A state store for scopes: a hash map behind a lock of its own. Nothing here fills it.
struct ScopeStateStore {
  // mutable lets the lock be taken through a const reference to the store.
  mutable std::mutex lock;
  std::unordered_map<std::string, nlohmann::json> values;
};

struct AccessControl {
  PermissionManifests permission_manifests;
  AccessTables tables;
  // Stores are held by pointer because std::mutex can be neither copied nor moved; the pointer
  // keeps this map and AccessControl movable.
  std::map<std::uint64_t, std::unique_ptr<ScopeStateStore>> command_scope_cache;
  // Allocated with every AccessControl, so it starts non-null, unlike the per-id stores above,
  // which exist only once inserted.
  std::unique_ptr<ScopeStateStore> global_scope_cache = std::make_unique<ScopeStateStore>();
  bool app_commands_declared = false;
};

}  // namespace kabuk::fw
