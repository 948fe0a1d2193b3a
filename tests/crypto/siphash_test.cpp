/*
 * Checks the SipHash-1-3 routine with 128-bit output, siphash13_128, against vectors printed by a
 * Python script that the test runs. Each output line of the script becomes a Vector. The script's
 * own SipHash-2-4 lines are compared first with fixed published digests, so that its 1-3 lines can
 * be relied on. The 1-3 lines are then checked against the byte overload, the text overload and an
 * input that does not start on an aligned address. The parsed vectors are read once and shared by
 * every test in the process.
 */
#include "crypto/siphash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kabuk::crypto::SipHash128;
using kabuk::crypto::siphash13_128;

// One line of the script's output: variant, digest size in bits, the two key words, the message
// and the expected digest as lowercase hex.
struct Vector {
  std::string variant;  // "1-3" or "2-4"
  int bits = 0;
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
  std::vector<std::uint8_t> message;
  std::string digest_hex;
};

// Turns hex pairs into bytes, and "-" into an empty message; a trailing odd digit is dropped, so
// "0a1" gives {0x0a}.
std::vector<std::uint8_t> from_hex(const std::string& hex) {
  std::vector<std::uint8_t> out;
  if (hex == "-") return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Writes first and then second, each word low byte first, so a first of 0x0102 gives
// "0201000000000000" before the second word's sixteen digits.
std::string digest_hex(const SipHash128& h) {
  std::string out;
  char buf[3];
  for (std::uint64_t word : {h.first, h.second}) {
    for (int i = 0; i < 8; ++i) {
      std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned>((word >> (8 * i)) & 0xff));
      out += buf;
    }
  }
  return out;
}

// Runs the independent reference script and reads its vectors.
std::vector<Vector> reference_vectors() {
  const std::string cmd = std::string("python3 ") + KABUK_SOURCE_DIR + "/tests/crypto/siphash_vectors.py";
  // The pipe is closed with pclose when the pointer goes; if popen fails, the list comes back
  // empty and the tests below fail on their found and count checks.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
  std::vector<Vector> out;
  if (!pipe) return out;
  std::string text;
  std::array<char, 4096> buf{};
  while (std::fgets(buf.data(), static_cast<int>(buf.size()), pipe.get()) != nullptr) text += buf.data();
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    Vector v;
    std::string k0, k1, msg;
    // Fields are space-separated in this order; k0 and k1 are hex without a prefix, and msg is hex
    // or "-".
    fields >> v.variant >> v.bits >> k0 >> k1 >> msg >> v.digest_hex;
    v.k0 = std::stoull(k0, nullptr, 16);
    v.k1 = std::stoull(k1, nullptr, 16);
    v.message = from_hex(msg);
    out.push_back(std::move(v));
  }
  return out;
}

const std::vector<Vector>& vectors() {
  // A function-local static, so the script runs at most once, however many tests ask.
  static const std::vector<Vector> v = reference_vectors();
  return v;
}

// The script's SipHash-2-4 output must equal the algorithm's published vectors (key
// 00..0f, message 00..n-1); only then do its 1-3 vectors mean anything.
TEST(SipHashReference, ScriptReproducesPublishedVectors) {
  struct Published {
    int bits;
    std::size_t length;
    const char* digest;
  };
  const Published published[] = {
      {64, 0, "310e0edd47db6f72"},
      {64, 15, "e545be4961ca29a1"},
      {64, 63, "724506eb4c328a95"},
      {128, 0, "a3817f04ba25a8e66df67214c7550293"},
  };
  for (const auto& p : published) {
    bool found = false;
    for (const auto& v : vectors()) {
      // Every matching line is checked, not just the first; found only records that there was at
      // least one.
      if (v.variant == "2-4" && v.bits == p.bits && v.message.size() == p.length) {
        EXPECT_EQ(v.digest_hex, p.digest) << "bits " << p.bits << " length " << p.length;
        found = true;
      }
    }
    EXPECT_TRUE(found) << "script printed no 2-4 vector of " << p.bits << " bits, length " << p.length;
  }
}

TEST(SipHash13, MatchesReferenceVectors) {
  std::size_t checked = 0;
  for (const auto& v : vectors()) {
    if (v.variant != "1-3") continue;
    // Only 128-bit 1-3 vectors are expected; any other size stops this test at once.
    ASSERT_EQ(v.bits, 128);
    // An exact-size heap copy, so a sanitizer build sees any read past the end.
    auto copy = std::make_unique<std::uint8_t[]>(v.message.size());
    std::copy(v.message.begin(), v.message.end(), copy.get());
    // The span covers exactly the heap copy, so reading one byte too far leaves the allocation.
    const SipHash128 h = siphash13_128(v.k0, v.k1, std::span<const std::uint8_t>(copy.get(), v.message.size()));
    EXPECT_EQ(digest_hex(h), v.digest_hex) << "k0 " << std::hex << v.k0 << " k1 " << v.k1 << std::dec
                                            << " length " << v.message.size();
    ++checked;
  }
  // Lengths 0..64 and the text cases: every tail length and several whole blocks.
  EXPECT_GE(checked, 65u + 8u);
}

TEST(SipHash13, TextAndByteOverloadsAgree) {
  for (const auto& v : vectors()) {
    if (v.variant != "1-3") continue;
    const std::string text(v.message.begin(), v.message.end());
    // The same bytes go through the text overload and the byte overload, and the two digests must
    // be equal.
    EXPECT_EQ(siphash13_128(v.k0, v.k1, std::string_view(text)), siphash13_128(v.k0, v.k1, v.message));
  }
}

TEST(SipHash13, UnalignedInputGivesSameDigest) {
  std::vector<std::uint8_t> buffer(80);
  // A fixed, non-repeating byte pattern; only the first 40 of the 80 bytes are used.
  for (std::size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const std::span<const std::uint8_t> aligned(buffer.data(), 40);
  for (std::size_t offset = 1; offset < 8; ++offset) {
    std::vector<std::uint8_t> shifted(offset + 40);
    // The 40 bytes are placed offset bytes into a fresh vector, so the hashed span starts 1 to 7
    // bytes past the vector's start; 40 bytes are five whole 8-byte blocks with no tail.
    std::copy(aligned.begin(), aligned.end(), shifted.begin() + static_cast<std::ptrdiff_t>(offset));
    EXPECT_EQ(siphash13_128(1, 2, std::span<const std::uint8_t>(shifted.data() + offset, 40)),
              siphash13_128(1, 2, aligned));
  }
}

}  // namespace
