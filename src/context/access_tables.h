// The resolved access tables: which commands pages may call, from which windows and from
// which page addresses.
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"
#include "framework/core/acl.h"

namespace kabuk::context {

// The pattern of the local development server's pages.
inline constexpr std::string_view kDevServerPattern = "http://localhost:3000/*";

// Five commands, each granted to local pages, to the development server and to the web
// application at `app_url_text` (the main window's URL, "https://host/"). A pattern that
// does not compile is returned as the error.
expected<fw::AccessTables, std::string> build_access_tables(std::string_view app_url_text);

}  // namespace kabuk::context
