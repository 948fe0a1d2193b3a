// The key and signature readers on arbitrary text, both as given (the outer base64) and
// wrapped in base64 (so the file parser itself sees the bytes). The input is split at its
// first NUL into a key part and a signature part; when both read, verification runs.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "crypto/base64.h"
#include "crypto/minisign.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kabuk::crypto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)minisign::read_public_key(text);
  (void)minisign::read_signature(text);

  const std::size_t split = text.find('\0');
  const std::string_view key_text = text.substr(0, split);
  const std::string_view sig_text = split == std::string_view::npos ? text : text.substr(split + 1);
  const std::string key_b64 = base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(key_text.data()), key_text.size()));
  const std::string sig_b64 = base64::encode(std::span(reinterpret_cast<const std::uint8_t*>(sig_text.data()), sig_text.size()));
  auto key = minisign::read_public_key(key_b64);
  auto sig = minisign::read_signature(sig_b64);
  if (key && sig) {
    static const std::uint8_t payload[] = "MZ payload";
    auto ok = minisign::verify(std::span(payload, sizeof payload - 1), *key, *sig);
    if (!ok && ok.error().empty()) std::abort();
  }
  auto combined = minisign::verify(std::span(data, size), key_b64, sig_b64);
  if (!combined && combined.error().empty()) std::abort();
  return 0;
}
