/*
 * Computes 128-bit SipHash-1-3. The state starts as the two key words mixed with the four SipHash
 * constants, with an extra 0xee in v1 for the 128-bit form. Each 8-byte little-endian word goes
 * through one compression round. A final block carries the leftover bytes and the length, then two
 * finalisations produce the two output words.
 */
#include "crypto/siphash.h"

namespace kabuk::crypto {
namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }

  // Each message word goes into v3 before the round and into v0 after it.
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }

  std::uint64_t finalise() {
    round();
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t m = 0;
  // Reads from p[7] down to p[0], so p[0] ends up in the lowest byte whatever the host's byte
  // order.
  for (int i = 7; i >= 0; --i) m = (m << 8) | p[i];
  return m;
}

}  // namespace

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data) noexcept {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};

  const std::size_t n = data.size();
  const std::uint8_t* p = data.data();
  // n rounded down to a multiple of 8. For n = 13 this is 8: one whole block, and 5 bytes remain.
  const std::size_t whole = n & ~static_cast<std::size_t>(7);
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(p + i));

  // Last block: the remaining 0..7 bytes, with the length's low byte on top.
  std::uint64_t last = static_cast<std::uint64_t>(n & 0xff) << 56;
  // With n = 13, bytes 8 to 12 fill bits 0 to 39, and 13 sits in the top byte.
  for (std::size_t i = 0; i < (n & 7); ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  s.compress(last);

  SipHash128 out;
  s.v2 ^= 0xee;
  out.first = s.finalise();
  // The second word continues from the state the first finalisation left, after 0xdd is mixed into
  // v1.
  s.v1 ^= 0xdd;
  out.second = s.finalise();
  return out;
}

SipHash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::string_view text) noexcept {
  return siphash13_128(k0, k1,
                       std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace kabuk::crypto
