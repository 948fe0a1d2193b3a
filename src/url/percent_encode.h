// Percent-encoding and percent-decoding of the WHATWG URL Standard.
// https://url.spec.whatwg.org/#percent-encoded-bytes
#pragma once

#include <string>
#include <string_view>

namespace kabuk::url {

// The standard's percent-encode sets; each later set contains the ones it is built from.
enum class EncodeSet : unsigned char {
  c0_control,
  fragment,
  query,
  special_query,
  path,
  userinfo,
  component,
  form_urlencoded,
};

// Whether the byte `c` is in `set`. Bytes from 0x80 up are in every set, so UTF-8
// percent-encoding a code point is percent-encoding each of its bytes.
bool in_encode_set(unsigned char c, EncodeSet set);

// https://url.spec.whatwg.org/#string-utf-8-percent-encode, appending to `out`.
// `space_as_plus` is the application/x-www-form-urlencoded serialiser's variant.
// NOTE: works on the UTF-8 bytes of `input` rather than on code points: the result is the
// same, and the parser hands it only valid UTF-8.
void utf8_percent_encode(std::string_view input, EncodeSet set, std::string& out,
                         bool space_as_plus = false);
std::string utf8_percent_encode(std::string_view input, EncodeSet set,
                                bool space_as_plus = false);

// https://url.spec.whatwg.org/#percent-decode
std::string percent_decode(std::string_view input);

}  // namespace kabuk::url
