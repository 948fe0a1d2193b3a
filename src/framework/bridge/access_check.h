// Judging a page's call against the access tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "framework/bridge/acl.h"
#include "url/url.h"

namespace kabuk::fw::bridge {

// The framework's own content: the scheme and host the built-in assets are served at,
// which is also where the application's own content lives.
inline constexpr std::string_view kOwnContentScheme = "kabuk";
inline constexpr std::string_view kOwnContentHost = "localhost";
inline constexpr std::string_view kAppContentUrl = "kabuk://localhost/";

// The bridge's internal data fetch of the channel plug-in: never judged.
inline constexpr std::string_view kChannelFetchCommand = "plugin:__kabuk|fetch_channel_data";
inline constexpr std::string_view kPluginPrefix = "plugin:";

inline constexpr std::string_view kRefusalStart = "Command ";
inline constexpr std::string_view kRefusalEnd = " not allowed by ACL";

// Where the calling page comes from. A remote page keeps its URL, serialised; one whose
// URL does not parse has none, and no remote grant fits it.
struct PageOrigin {
  bool local = false;
  std::optional<std::string> url;
};

PageOrigin classify_page(std::string_view page_url);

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
