/*
 * Base64 with the standard "+/" alphabet and required "=" padding. Decoding checks the whole text
 * before it writes anything: every symbol, where the padding is and how long it is, the length,
 * and the unused low bits of the last symbol. Only after that does it append bytes. decode and
 * decode_to_string share one template that writes into a byte vector or a string. Encoding always
 * pads its output to a multiple of four characters.
 */
#include "crypto/base64.h"

#include <array>

namespace kabuk::crypto::base64 {
namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotSymbol = 0xFF;
constexpr char kPad = '=';

// Each byte maps to its 6-bit value, and any byte outside the alphabet maps to kNotSymbol. This is
// why "=" counts as invalid anywhere except in the stripped trailing run.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kNotSymbol;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return t;
}
constexpr std::array<std::uint8_t, 256> kTable = make_table();

// The message is built as prefix, the byte's decimal value, kOffset, the offset, then a full stop.
std::string symbol_error(std::string_view prefix, unsigned char byte, std::size_t offset) {
  std::string s(prefix);
  s += std::to_string(static_cast<unsigned>(byte));
  s += kOffset;
  s += std::to_string(offset);
  s += '.';
  return s;
}

// Checks `text` and, when it is valid, appends the decoded bytes to `out`.
template <typename Out>
expected<void, std::string> decode_impl(std::string_view text, Out& out) {
  const std::size_t len = text.size();
  std::size_t data_end = len;
  while (data_end > 0 && text[data_end - 1] == kPad) --data_end;
  const std::size_t pad_count = len - data_end;

  for (std::size_t i = 0; i < data_end; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (kTable[byte] == kNotSymbol) return unexpected(symbol_error(kInvalidSymbol, byte, i));
  }
  // rest is 0 for whole groups, 2 for one trailing byte and 3 for two. A rest of 1 carries too few
  // bits for any byte.
  const std::size_t rest = data_end % 4;
  // Padding after whole groups, or after a single symbol, is reported as a bad "=" at the first
  // padding position. For example "QUJD=" fails at offset 4.
  if (pad_count > 0 && rest < 2) return unexpected(symbol_error(kInvalidSymbol, kPad, data_end));
  if (rest == 1) return unexpected(std::string(kInvalidLength) + std::to_string(len));
  // Padding is required and must be exact. "QQ" with no padding and "QQ=" with one "=" both fail
  // here.
  if (rest != 0 && pad_count != 4 - rest) return unexpected(std::string(kInvalidPadding));
  if (rest != 0) {
    const auto last = static_cast<unsigned char>(text[data_end - 1]);
    // Two symbols give 12 bits for one byte and three give 18 bits for two, so the low 4 or 2 bits
    // must be zero. For example "QR==" is rejected but "QQ==" decodes to the single byte 65.
    const std::uint8_t unused_mask = rest == 2 ? 0x0F : 0x03;
    if ((kTable[last] & unused_mask) != 0) return unexpected(symbol_error(kInvalidLastSymbol, last, data_end - 1));
  }

  // This reserves exactly the number of bytes that will be appended.
  out.reserve(out.size() + data_end / 4 * 3 + (rest == 0 ? 0 : rest - 1));
  std::size_t i = 0;
  auto sym = [&](std::size_t k) { return static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(text[k])]); };
  for (; i + 4 <= data_end; i += 4) {
    // Four 6-bit symbols make 24 bits, which are written as three bytes, high byte first.
    const std::uint32_t v = sym(i) << 18 | sym(i + 1) << 12 | sym(i + 2) << 6 | sym(i + 3);
    out.push_back(static_cast<typename Out::value_type>(v >> 16));
    out.push_back(static_cast<typename Out::value_type>((v >> 8) & 0xFF));
    out.push_back(static_cast<typename Out::value_type>(v & 0xFF));
  }
  if (rest >= 2) {
    std::uint32_t v = sym(i) << 18 | sym(i + 1) << 12;
    if (rest == 3) v |= sym(i + 2) << 6;
    out.push_back(static_cast<typename Out::value_type>(v >> 16));
    if (rest == 3) out.push_back(static_cast<typename Out::value_type>((v >> 8) & 0xFF));
  }
  // The empty braces select the void specialization's success state.
  return {};
}

}  // namespace

expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
  std::vector<std::uint8_t> out;
  auto r = decode_impl(text, out);
  if (!r) return unexpected(std::move(r).error());
  return out;
}

expected<std::string, std::string> decode_to_string(std::string_view text) {
  std::string out;
  auto r = decode_impl(text, out);
  if (!r) return unexpected(std::move(r).error());
  return out;
}

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // (n+2)/3*4 is the exact padded length, for example 4 bytes give 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    // One leftover byte gives two symbols and "==". Two leftover bytes give three symbols and "=".
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : kPad;
    out += kPad;
  }
  return out;
}

}  // namespace kabuk::crypto::base64
