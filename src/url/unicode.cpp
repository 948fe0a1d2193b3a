#include "url/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kabuk::url::encoding {
namespace {

// Length of the well-formed UTF-8 sequence at input[i], or 0 if there is none there.
// Follows the maximal-subpart rule through the caller: on 0, one byte is replaced.
std::size_t sequence_length(std::string_view input, std::size_t i, std::size_t* bad_length) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(input[k]); };
  const unsigned char lead = at(i);
  std::size_t need;
  unsigned char low = 0x80, high = 0xbf;
  if (lead < 0x80) return 1;
  if (lead >= 0xc2 && lead <= 0xdf) {
    need = 1;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    need = 2;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    need = 3;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    *bad_length = 1;
    return 0;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= input.size()) break;
    const unsigned char c = at(i + k);
    if (c < low || c > high) break;
    low = 0x80;
    high = 0xbf;
  }
  if (k > need) return need + 1;
  *bad_length = k;  // the lead and the continuation bytes that fitted
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view input) {
  for (std::size_t i = 0; i < input.size();) {
    if (static_cast<unsigned char>(input[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t bad = 0;
    const std::size_t n = sequence_length(input, i, &bad);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_replace_invalid(std::string_view input) {
  std::string out;
  out.reserve(input.size() + 8);
  for (std::size_t i = 0; i < input.size();) {
    std::size_t bad = 0;
    const std::size_t n = sequence_length(input, i, &bad);
    if (n == 0) {
      out.append("\xEF\xBF\xBD");
      i += bad;
      continue;
    }
    out.append(input.substr(i, n));
    i += n;
  }
  return out;
}

bool is_ascii(std::string_view input) {
  // Eight bytes at a time: URLs are mostly ASCII and this runs over every input.
  std::size_t i = 0;
  for (; i + 8 <= input.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, input.data() + i, 8);
    if (word & 0x8080808080808080ull) return false;
  }
  for (; i < input.size(); ++i) {
    if (static_cast<unsigned char>(input[i]) >= 0x80) return false;
  }
  return true;
}

}  // namespace kabuk::url::encoding
