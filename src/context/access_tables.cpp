/*
 * Builds the table of commands that pages may call. Each of the five granted commands gets three
 * grants in a fixed order: local pages, the development server pattern, and the application URL
 * followed by "*". Each grant may be used from any window, matched by the wildcard "*". The
 * helpers compile their patterns and pass any compile error up through expected, and the first
 * failure abandons the whole table. Each grant compiles its own patterns, and a remote grant holds
 * its compiled pattern through a shared_ptr to const.
 */
#include "context/access_tables.h"

#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace kabuk::context {

namespace {

constexpr std::array<std::string_view, 5> kGrantedCommands = {
    "plugin:app|version", "plugin:window|close", "plugin:window|minimize",
    "plugin:window|start_dragging", "plugin:window|toggle_maximize"};

constexpr std::string_view kAnyWindow = "*";
constexpr std::string_view kPatternSuffix = "*";

// Keeps the source text "*" beside its compiled form.
expected<std::vector<fw::WildcardPattern>, std::string> any_window() {
  auto compiled = url::compile_wildcard(kAnyWindow);
  if (!compiled) return unexpected(std::move(compiled).error());
  std::vector<fw::WildcardPattern> patterns;
  patterns.push_back(fw::WildcardPattern{std::string(kAnyWindow), std::move(compiled).value()});
  return patterns;
}

expected<fw::CommandGrant, std::string> local_grant() {
  auto windows = any_window();
  if (!windows) return unexpected(std::move(windows).error());
  fw::CommandGrant grant;
  grant.window_patterns = std::move(windows).value();
  grant.context = fw::LocalContext{};
  return grant;
}

// The access pattern is compiled before the window pattern, so when both fail the access pattern's
// error is the one returned.
expected<fw::CommandGrant, std::string> remote_grant(const std::string& pattern_text) {
  auto pattern = url::compile_access_pattern(pattern_text);
  if (!pattern) return unexpected(std::move(pattern).error());
  auto windows = any_window();
  if (!windows) return unexpected(std::move(windows).error());
  fw::CommandGrant grant;
  grant.window_patterns = std::move(windows).value();
  grant.context = fw::RemoteContext{
      pattern_text, std::make_shared<const url::UrlPattern>(std::move(pattern).value())};
  return grant;
}

}  // namespace

expected<fw::AccessTables, std::string> build_access_tables(std::string_view app_url_text) {
  const std::string dev_pattern(kDevServerPattern);
  const std::string app_pattern = std::string(app_url_text) + std::string(kPatternSuffix);

  fw::AccessTables tables;
  for (auto command : kGrantedCommands) {
    std::vector<fw::CommandGrant> grants;
    grants.reserve(3);
    // Every grant compiles its own patterns: no two keys share one.
    auto local = local_grant();
    if (!local) return unexpected(std::move(local).error());
    grants.push_back(std::move(local).value());
    auto dev = remote_grant(dev_pattern);
    if (!dev) return unexpected(std::move(dev).error());
    grants.push_back(std::move(dev).value());
    auto app = remote_grant(app_pattern);
    if (!app) return unexpected(std::move(app).error());
    grants.push_back(std::move(app).value());
    // insert_or_assign replaces the entry for a repeated name. The five command names are
    // distinct, so each one ends up with its own three grants.
    tables.allowed_commands.insert_or_assign(std::string(command), std::move(grants));
  }
  return tables;
}

}  // namespace kabuk::context
