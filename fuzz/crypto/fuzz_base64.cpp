// The decoder is strict, so whatever it accepts must encode back to the very same text;
// and every byte string must survive encode then decode.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "crypto/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kabuk::crypto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = base64::decode(text);
  if (decoded) {
    if (base64::encode(*decoded) != text) std::abort();
  } else if (decoded.error().empty()) {
    std::abort();
  }
  const std::string encoded = base64::encode(std::span(data, size));
  auto back = base64::decode(encoded);
  if (!back || back->size() != size || !std::equal(back->begin(), back->end(), data)) std::abort();
  return 0;
}
