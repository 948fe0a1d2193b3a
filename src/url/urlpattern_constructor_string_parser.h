// URL Pattern: splitting a pattern written as one string into its components.
// https://urlpattern.spec.whatwg.org/#constructor-string-parsing
#pragma once

#include <string>
#include <string_view>

#include "base/expected.h"
#include "url/urlpattern_init.h"

namespace kabuk::url {

// https://urlpattern.spec.whatwg.org/#parse-a-constructor-string. The error is the
// TypeError's message.
expected<UrlPatternInit, std::string> parse_a_constructor_string(std::string_view input);

}  // namespace kabuk::url
