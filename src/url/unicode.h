// UTF-8 checks that the URL parser needs at its edges (namespace `encoding` keeps them
// apart from the other UTF-8 helpers of this library).
#pragma once

#include <string>
#include <string_view>

namespace kabuk::url::encoding {

bool is_valid_utf8(std::string_view input);

// https://encoding.spec.whatwg.org/#utf-8-decode-without-bom, kept in UTF-8: every
// ill-formed sequence becomes U+FFFD, as the UTF-8 decoder does.
std::string utf8_replace_invalid(std::string_view input);

bool is_ascii(std::string_view input);

}  // namespace kabuk::url::encoding
