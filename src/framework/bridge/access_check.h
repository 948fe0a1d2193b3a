// Judging a page's call against the access tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "framework/core/acl.h"
#include "framework/core/own_content.h"
#include "url/url.h"

namespace kabuk::fw::bridge {

// The framework's own content, which is also where the application's own content lives.
inline constexpr std::string_view kOwnContentScheme = fw::kOwnContentScheme;
inline constexpr std::string_view kOwnContentHost = fw::kOwnContentHost;
inline constexpr std::string_view kAppContentUrl = fw::kOwnContentUrl;

// The bridge's internal data fetch of the channel plug-in: never judged.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__kabuk|fetch_channel_data";
inline constexpr std::string_view kPluginPrefix = "plugin:";

inline constexpr std::string_view kRefusalStart = "Command ";
inline constexpr std::string_view kRefusalEnd = " not allowed by ACL";

// A URL as URL Pattern matching sees it: its components, each in its serialised form.
struct UrlComponents {
  std::string protocol, username, password, hostname, port, pathname, search, hash;
};

// Where the calling page comes from. A remote page keeps its URL, serialised, and its
// components; one whose URL does not parse has neither, and no remote grant fits it.
struct PageOrigin {
  bool local = false;
  std::optional<std::string> url;
  std::optional<UrlComponents> components;
};

PageOrigin classify_page(std::string_view page_url);

// The address a call is judged by, from what the engine says of its sender: the web
// view's address when the calling frame has that page's origin, otherwise the frame's own
// origin as the address "<origin>/". An opaque origin ("null") stays "null", which fits no
// grant. nullopt when the engine named no origin: such a call is refused, not guessed.
std::optional<std::string> caller_address(std::string_view view_url, std::optional<std::string_view> origin);

// Whether `pattern` matches the URL with these components: the URL Pattern "test" of the
// URL, without parsing it again for every grant. A match that cannot finish (a regular
// expression out of steps) is no match.
bool pattern_matches(const url::UrlPattern& pattern, const UrlComponents& components);

// Whether the access tables decide the call at all.
bool is_subject_to_check(std::string_view command, const PageOrigin& page, bool app_commands_declared);

struct Judgement {
  bool checked = false;               // false: exempt from the check
  std::vector<CommandGrant> grants;   // the fitting grants, in table order (when checked)
};

// "Command " + command + " not allowed by ACL"
std::string refusal_text(std::string_view command);

// The check itself; the caller holds the access-control lock. The error is the refusal.
expected<Judgement, std::string> judge_call(const AccessControl& access, const std::string& command,
                                            const std::string& window_label,
                                            const std::string& webview_label, const PageOrigin& page);

}  // namespace kabuk::fw::bridge
