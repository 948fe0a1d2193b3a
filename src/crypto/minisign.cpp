/*
 * Parses minisign public-key and signature files and checks a payload against them with
 * libsodium's Ed25519. Each file arrives as base64 of its whole text. decode_file_text removes
 * that outer layer and requires UTF-8, next_line walks the lines, and decode_line decodes one
 * inner base64 line to an exact byte count. The two verify overloads check that the key ids match,
 * then check the signature over the payload or its digest, then check the global signature over
 * the signature and the trusted comment.
 */
#include "crypto/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/base64.h"

namespace kabuk::crypto::minisign {
namespace {

// A decoded key line: a 2-byte algorithm tag, an 8-byte key id, then the 32-byte Ed25519 public
// key.
constexpr std::size_t kKeyBytes = 2 + 8 + 32;
// A signature line: the same tag and key id, then the 64-byte Ed25519 signature.
constexpr std::size_t kSignatureBytes = 2 + 8 + 64;
constexpr std::size_t kGlobalSignatureBytes = 64;
// The length of the BLAKE2b digest that a prehashed signature signs.
constexpr std::size_t kDigestBytes = 64;

// The result lives in a function-local static, so a failed initialisation stays failed for the
// rest of the process.
bool sodium_ready() {
  // sodium_init is safe to call from several threads and more than once.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = p[i];
    if (c < 0x80) { ++i; continue; }
    std::size_t len;
    // The lead byte sets the length and the range allowed for the second byte: E0 needs A0..BF (no
    // overlong forms), ED allows at most 9F (no surrogates), F0 needs 90 or more, and F4 allows at
    // most 8F (nothing above U+10FFFF).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) { len = 3; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
    else if (c >= 0xF0 && c <= 0xF4) { len = 4; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
    else return false;
    // A sequence cut off by the end of the input.
    if (n - i < len) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k)
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    i += len;
  }
  return true;
}

// The outer layer: base64 of the file's whole text, which must be UTF-8.
expected<std::string, std::string> decode_file_text(std::string_view base64_text) {
  // The base64 decoder's own error text is passed on unchanged.
  auto bytes = base64::decode_to_string(base64_text);
  if (!bytes) return unexpected(std::move(bytes).error());
  if (!is_utf8(*bytes)) {
    // The message quotes the caller's base64 text, not the decoded bytes.
    std::string msg(kNotTextPrefix);
    msg += base64_text;
    msg += kNotTextSuffix;
    return unexpected(std::move(msg));
  }
  return std::move(bytes).value();
}

// Splits off the next line (without "\n" or "\r\n"); false when no line is left.
bool next_line(std::string_view& rest, std::string_view& line) {
  // A final "\n" leaves rest empty, so "a\n" gives the single line "a" and no trailing empty line.
  if (rest.empty()) return false;
  const std::size_t nl = rest.find('\n');
  line = rest.substr(0, nl);
  rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(nl + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return true;
}

std::string_view trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const std::size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  // For example, "  ab \n" gives b = 2 and a last non-space at 3, so the length is 2 and the
  // result is "ab".
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// A base64 line inside a minisign file that must hold exactly `size` bytes.
expected<std::vector<std::uint8_t>, std::string> decode_line(std::string_view line, std::size_t size) {
  auto bytes = base64::decode(trim(line));
  // Both a decoding error and a wrong length give kInvalidEncoding, and the base64 error text is
  // dropped.
  if (!bytes || bytes->size() != size) return unexpected(std::string(kInvalidEncoding));
  return std::move(bytes).value();
}

}  // namespace

expected<PublicKey, std::string> read_public_key(std::string_view base64_file_text) {
  auto text = decode_file_text(base64_file_text);
  if (!text) return unexpected(std::move(text).error());
  std::string_view rest = *text, untrusted, key_line;
  // The first line, the untrusted comment, must be present, but its content is never read.
  if (!next_line(rest, untrusted) || !next_line(rest, key_line)) return unexpected(std::string(kInvalidEncoding));
  auto bin = decode_line(key_line, kKeyBytes);
  if (!bin) return unexpected(std::move(bin).error());
  const auto& b = *bin;
  // The second tag byte may be 'd' or 'D'; a key accepts both.
  if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D')) return unexpected(std::string(kUnsupportedAlgorithm));
  PublicKey key;
  std::copy_n(b.begin() + 2, key.key_id.size(), key.key_id.begin());
  std::copy_n(b.begin() + 10, key.key.size(), key.key.begin());
  return key;
}

expected<Signature, std::string> read_signature(std::string_view base64_file_text) {
  auto text = decode_file_text(base64_file_text);
  if (!text) return unexpected(std::move(text).error());
  std::string_view rest = *text, untrusted, sig_line, comment_line, global_line;
  if (!next_line(rest, untrusted) || !next_line(rest, sig_line) || !next_line(rest, comment_line) ||
      !next_line(rest, global_line))
    return unexpected(std::string(kInvalidEncoding));
  auto bin = decode_line(sig_line, kSignatureBytes);
  if (!bin) return unexpected(std::move(bin).error());
  const auto& b = *bin;
  Signature sig;
  if (b[0] != 'E' || (b[1] != 'd' && b[1] != 'D')) return unexpected(std::string(kUnsupportedAlgorithm));
  // 'D' means the signature covers the payload's digest rather than the payload itself.
  sig.prehashed = b[1] == 'D';
  std::copy_n(b.begin() + 2, sig.key_id.size(), sig.key_id.begin());
  std::copy_n(b.begin() + 10, sig.signature.size(), sig.signature.begin());
  // The comment line has only had a trailing "\r" removed. Everything after the prefix is kept
  // byte for byte, because the global signature covers exactly those bytes.
  if (comment_line.substr(0, kTrustedCommentPrefix.size()) != kTrustedCommentPrefix)
    return unexpected(std::string(kInvalidEncoding));
  sig.trusted_comment = std::string(comment_line.substr(kTrustedCommentPrefix.size()));
  auto global = decode_line(global_line, kGlobalSignatureBytes);
  if (!global) return unexpected(std::move(global).error());
  std::copy_n(global->begin(), sig.global_signature.size(), sig.global_signature.begin());
  return sig;
}

expected<void, std::string> verify(std::span<const std::uint8_t> payload, const PublicKey& key,
                                   const Signature& signature) {
  // The key ids are compared before libsodium is touched, so a mismatch gives kKeyMismatch even if
  // initialisation would fail.
  if (signature.key_id != key.key_id) return unexpected(std::string(kKeyMismatch));
  if (!sodium_ready()) return unexpected(std::string(kVerificationFailed));
  const std::uint8_t* signed_data = payload.data();
  std::size_t signed_size = payload.size();
  std::array<std::uint8_t, kDigestBytes> digest{};
  // An unkeyed 64-byte BLAKE2b of the whole payload replaces the payload as the signed message.
  if (signature.prehashed) {
    // Hashed in place: the payload is already whole in memory and is not copied.
    if (crypto_generichash(digest.data(), digest.size(), payload.data(), payload.size(), nullptr, 0) != 0)
      return unexpected(std::string(kVerificationFailed));
    signed_data = digest.data();
    signed_size = digest.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), signed_data, signed_size, key.key.data()) != 0)
    return unexpected(std::string(kVerificationFailed));

  // The global message is the 64 signature bytes followed by the trusted comment's bytes, so
  // changing the comment breaks this check.
  std::vector<std::uint8_t> global_message(signature.signature.begin(), signature.signature.end());
  global_message.insert(global_message.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global_message.data(), global_message.size(),
                                  key.key.data()) != 0)
    return unexpected(std::string(kVerificationFailed));
  return {};
}

expected<void, std::string> verify(std::span<const std::uint8_t> payload, std::string_view base64_public_key,
                                   std::string_view base64_signature) {
  // Parses the key first, then the signature, and returns the first error met.
  auto key = read_public_key(base64_public_key);
  if (!key) return unexpected(std::move(key).error());
  auto sig = read_signature(base64_signature);
  if (!sig) return unexpected(std::move(sig).error());
  return verify(payload, *key, *sig);
}

}  // namespace kabuk::crypto::minisign
