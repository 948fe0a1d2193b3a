/*
 * Decides whether a calling page is local or remote, and judges one command call against the
 * access tables. classify_page parses the caller's address once. A local page is one on the
 * own-content origin, under the application content URL, or on a custom protocol. A remote page
 * keeps its serialised URL and its URL Pattern components, so every grant's pattern is tested
 * without parsing again. judge_call uses is_subject_to_check to decide whether the call is
 * checked. It then reads the deny table and the allow table, and keeps the grants whose context
 * fits the page and whose label patterns match.
 */
#include "framework/bridge/access_check.h"

#include <variant>

#include "framework/core/page_bridge.h"

namespace kabuk::fw::bridge {

namespace {

constexpr std::string_view kCustomProtocols[] = {kOwnContentScheme};

bool has_own_content_origin(const url::Url& page) {
  return page.scheme == kOwnContentScheme && page.host && *page.host == kOwnContentHost;
}

bool lies_under(const url::Url& page, const url::Url& base) {
  // The path test is a plain text prefix, not a segment match. A URL with an opaque path never
  // lies under a base.
  return page.scheme == base.scheme && page.host == base.host && page.port == base.port &&
         !page.has_opaque_path() && page.pathname().starts_with(base.pathname());
}

bool served_by_custom_protocol(const url::Url& page) {
  for (auto name : kCustomProtocols)
    if (page.scheme == name && page.host && *page.host == kOwnContentHost) return true;
  return false;
}

const url::Url* app_content_url() {
  // Parsed once, on the first call. If the constant does not parse, this is null and only the
  // other two tests can make a page local.
  static const std::optional<url::Url> parsed = url::parse(kAppContentUrl);
  return parsed ? &*parsed : nullptr;
}

bool any_matches(const std::vector<WildcardPattern>& patterns, const std::string& label) {
  for (const auto& pattern : patterns)
    if (pattern.compiled.matches(label)) return true;
  return false;
}

bool context_fits(const GrantContext& context, const PageOrigin& page) {
  // A local grant fits only local pages. A remote grant needs a remote page with a parsed URL and
  // components, and a pattern of its own; a remote context without a pattern fits nothing.
  if (std::holds_alternative<LocalContext>(context)) return page.local;
  if (page.local || !page.url) return false;
  const auto& remote = std::get<RemoteContext>(context);
  return remote.url_pattern && page.components && pattern_matches(*remote.url_pattern, *page.components);
}

}  // namespace

PageOrigin classify_page(std::string_view page_url) {
  PageOrigin origin;
  auto parsed = url::parse(page_url);
  // An unparsable address stays not local and has no URL, so context_fits refuses it every grant,
  // local or remote.
  if (!parsed) return origin;
  const url::Url* app = app_content_url();
  origin.local = has_own_content_origin(*parsed) || (app && lies_under(*parsed, *app)) ||
                 served_by_custom_protocol(*parsed);
  if (!origin.local) {
    origin.url = parsed->href();
    // https://urlpattern.spec.whatwg.org/#url-pattern-match: the components of the parsed
    // input URL.
    origin.components = UrlComponents{parsed->scheme,           parsed->username,
                                      parsed->password,         parsed->hostname(),
                                      parsed->port_text(),      parsed->pathname(),
                                      parsed->query.value_or(""), parsed->fragment.value_or("")};
  }
  return origin;
}

std::optional<std::string> caller_address(std::string_view view_url, std::optional<std::string_view> origin) {
  if (!origin || origin->empty()) return std::nullopt;
  // Kept as "null" rather than given a trailing slash, so it can never parse into an address a
  // grant matches.
  if (*origin == kOpaqueOrigin) return std::string(kOpaqueOrigin);
  // The top page itself, or a frame of its origin: the page's full address.
  if (auto view_origin = address_origin(view_url); view_origin && *view_origin == *origin)
    return std::string(view_url);
  std::string address(*origin);
  address.push_back('/');
  return address;
}

namespace {

bool component_matches(const url::UrlPatternComponent& component, std::string_view value) {
  auto result = component.match(value);
  // If the outer result is empty or the inner one holds no match, this counts as no match, so a
  // match that cannot finish fails the pattern.
  return result.has_value() && result->has_value();
}

}  // namespace

bool pattern_matches(const url::UrlPattern& pattern, const UrlComponents& u) {
  // Every component must match; the ones that tell origins apart go first.
  return component_matches(pattern.protocol_component(), u.protocol) &&
         component_matches(pattern.hostname_component(), u.hostname) &&
         component_matches(pattern.port_component(), u.port) &&
         component_matches(pattern.username_component(), u.username) &&
         component_matches(pattern.password_component(), u.password) &&
         component_matches(pattern.pathname_component(), u.pathname) &&
         component_matches(pattern.search_component(), u.search) &&
         component_matches(pattern.hash_component(), u.hash);
}

// Order matters. The channel fetch is exempt even for remote pages, and any plug-in command is
// checked even for local ones. A local page's other commands are checked only when the application
// declared its commands.
bool is_subject_to_check(std::string_view command, const PageOrigin& page, bool app_commands_declared) {
  if (command == kChannelFetchCommand) return false;
  if (command.starts_with(kPluginPrefix)) return true;
  if (!page.local) return true;
  return app_commands_declared;
}

std::string refusal_text(std::string_view command) {
  std::string text;
  text.reserve(kRefusalStart.size() + command.size() + kRefusalEnd.size());
  text.append(kRefusalStart).append(command).append(kRefusalEnd);
  return text;
}

expected<Judgement, std::string> judge_call(const AccessControl& access, const std::string& command,
                                            const std::string& window_label,
                                            const std::string& webview_label, const PageOrigin& page) {
  Judgement judgement;
  if (!is_subject_to_check(command, page, access.app_commands_declared)) return judgement;
  judgement.checked = true;

  const auto& tables = access.tables;
  // A deny entry wins over any allow entry for the same command.
  if (tables.denied_commands.find(command) != tables.denied_commands.end())
    return unexpected(refusal_text(command));
  auto it = tables.allowed_commands.find(command);
  if (it == tables.allowed_commands.end()) return unexpected(refusal_text(command));

  for (const auto& grant : it->second) {
    if (!context_fits(grant.context, page)) continue;
    // Either label suffices: a webview pattern or a window pattern that matches admits the grant.
    if (any_matches(grant.webview_patterns, webview_label) || any_matches(grant.window_patterns, window_label))
      judgement.grants.push_back(grant);
  }
  // Checked, with commands listed but no grant fitting this page and these labels: refused like an
  // unlisted command.
  if (judgement.grants.empty()) return unexpected(refusal_text(command));
  return judgement;
}

}  // namespace kabuk::fw::bridge
