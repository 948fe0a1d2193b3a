/*
 * Tests reading minisign public keys and signatures, and verifying a payload with them, using keys
 * and signatures made by fixture helpers in a temporary folder. Each test signs one fixed payload
 * and may then change a line of the signature or key file. Lines are split on newlines, and a
 * line's bytes are edited through a base64 decode and encode. The whole file text is then wrapped
 * in base64 again, the form that read_public_key, read_signature and verify take, and the test
 * checks for success or for one exact error text.
 */
#include "crypto/minisign.h"

#include <gtest/gtest.h>

#include "crypto/base64.h"
#include "tool_fixture.h"

namespace kabuk::crypto::minisign {
namespace {

using fixture::bytes_of;
using fixture::read_file;
using fixture::TempFolder;
using fixture::write_file;

// Wraps a whole file text in base64, the outer encoding every reader here expects.
std::string b64(const std::string& text) { return base64::encode(bytes_of(text)); }

// Splits on "\n" without keeping an empty piece after a final newline. "a\nb\n" gives {"a", "b"}
// and "a\n\nb" gives {"a", "", "b"}. A "\r" stays in its line, and an empty text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// Ends every line with "\n", so texts that end in a newline come back unchanged from split_lines.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// Decodes a base64 line, lets `edit` change the bytes, encodes it again.
template <typename Edit>
std::string edit_line(const std::string& line, Edit edit) {
  // The line must be valid base64; the edit works on its raw bytes.
  auto bytes = base64::decode(line);
  EXPECT_TRUE(bytes.has_value());
  edit(*bytes);
  return base64::encode(*bytes);
}

class Minisign : public ::testing::Test {
 protected:
  // The two keys live in the same folder under different names. The payload is a 21-byte header
  // followed by 70000 bytes, so tampering at the start, middle and end falls in different parts of
  // it.
  void SetUp() override {
    key_ = fixture::make_minisign_key(dir_, "release");
    other_ = fixture::make_minisign_key(dir_, "other");
    payload_ = "MZ pretend installer\n";
    payload_.append(70000, '\x5a');
    payload_file_ = dir_ / "payload.exe";
    write_file(payload_file_, payload_);
  }

  // Returns the signature file's text. legacy selects the signature made over the payload itself
  // rather than over its hash.
  std::string sign(const fixture::MinisignKey& key, bool legacy, const std::string& comment = "") {
    const auto sig = fixture::minisign_sign(key, payload_file_, legacy, comment);
    return read_file(sig);
  }

  TempFolder dir_;
  fixture::MinisignKey key_, other_;
  std::string payload_;
  std::filesystem::path payload_file_;
};

TEST_F(Minisign, AcceptsPrehashedAndLegacySignatures) {
  for (bool legacy : {false, true}) {
    const std::string sig_text = sign(key_, legacy);
    auto sig = read_signature(b64(sig_text));
    ASSERT_TRUE(sig.has_value()) << sig.error();
    EXPECT_EQ(sig->prehashed, !legacy);
    // Here the signature is read from the file on disk rather than rebuilt from its text, so both
    // ways of supplying it are covered.
    auto r = verify(bytes_of(payload_), key_.public_key_base64(), fixture::base64_of_file(payload_file_.string() + ".minisig"));
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error()) << " legacy=" << legacy;
  }
}

TEST_F(Minisign, ReadsKeyIdAndTrustedComment) {
  const std::string sig_text = sign(key_, false, "timestamp:1 file:payload.exe");
  auto key = read_public_key(key_.public_key_base64());
  ASSERT_TRUE(key.has_value()) << key.error();
  auto sig = read_signature(b64(sig_text));
  ASSERT_TRUE(sig.has_value()) << sig.error();
  EXPECT_EQ(sig->key_id, key->key_id);
  EXPECT_EQ(sig->trusted_comment, "timestamp:1 file:payload.exe");
}

TEST_F(Minisign, RefusesATamperedPayloadInBothForms) {
  for (bool legacy : {false, true}) {
    const std::string sig_text = sign(key_, legacy);
    // Flipping the lowest bit at the first, middle and last byte, and then appending one byte,
    // each fail the check while the key ids still match.
    for (std::size_t pos : {std::size_t{0}, payload_.size() / 2, payload_.size() - 1}) {
      std::string tampered = payload_;
      tampered[pos] ^= 0x01;
      auto r = verify(bytes_of(tampered), key_.public_key_base64(), b64(sig_text));
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error(), kVerificationFailed);
    }
    std::string longer = payload_ + "x";
    auto r = verify(bytes_of(longer), key_.public_key_base64(), b64(sig_text));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kVerificationFailed);
  }
}

// The key ids differ, so verification stops with a key mismatch rather than a failed signature
// check.
TEST_F(Minisign, RefusesAnotherKeysSignature) {
  const std::string sig_text = sign(other_, false);
  auto r = verify(bytes_of(payload_), key_.public_key_base64(), b64(sig_text));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), kKeyMismatch);
}

TEST_F(Minisign, RefusesAForeignSignatureCarryingOurKeyId) {
  // Another key's signature relabelled with our key id must still fail verification.
  const auto ours = split_lines(sign(key_, false));
  auto lines = split_lines(sign(other_, false));
  auto our_id = base64::decode(ours[1]);
  ASSERT_TRUE(our_id.has_value());
  // Bytes 2 to 9 of the signature line hold the key id after the two algorithm bytes. Copying ours
  // in gets past the key-id check, so the signature check itself must refuse it.
  lines[1] = edit_line(lines[1], [&](std::vector<std::uint8_t>& b) { std::copy_n(our_id->begin() + 2, 8, b.begin() + 2); });
  auto r = verify(bytes_of(payload_), key_.public_key_base64(), b64(join_lines(lines)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), kVerificationFailed);
}

TEST_F(Minisign, RefusesATamperedTrustedComment) {
  for (const char* replacement : {"trusted comment: timestamp:2", "trusted comment: ", "trusted comment:  x"}) {
    auto lines = split_lines(sign(key_, false, "timestamp:1"));
    ASSERT_GE(lines.size(), 4u);
    lines[2] = replacement;
    auto r = verify(bytes_of(payload_), key_.public_key_base64(), b64(join_lines(lines)));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kVerificationFailed) << replacement;
  }
}

TEST_F(Minisign, RefusesATamperedGlobalSignature) {
  auto lines = split_lines(sign(key_, true));
  lines[3] = edit_line(lines[3], [](std::vector<std::uint8_t>& b) { b[10] ^= 0x80; });
  auto r = verify(bytes_of(payload_), key_.public_key_base64(), b64(join_lines(lines)));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), kVerificationFailed);
}

TEST_F(Minisign, AcceptsWindowsLineEndings) {
  auto lines = split_lines(sign(key_, false));
  std::string crlf;
  for (const auto& l : lines) crlf += l + "\r\n";
  auto key_lines = split_lines(read_file(key_.public_key));
  std::string key_crlf;
  for (const auto& l : key_lines) key_crlf += l + "\r\n";
  // Both the key and the signature file are given with CRLF line endings.
  auto r = verify(bytes_of(payload_), b64(key_crlf), b64(crlf));
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error());
}

TEST_F(Minisign, AlgorithmBytes) {
  struct Case {
    std::string bytes;
    bool ok_in_key;
    bool ok_in_signature;
  };
  // Only an upper-case "E" followed by "d" or "D" is accepted, in keys and in signatures alike.
  // Any other pair is reported as an unsupported algorithm.
  const Case cases[] = {{"Ed", true, true}, {"ED", true, true}, {"ed", false, false}, {"EE", false, false},
                        {"eD", false, false}, {"XX", false, false}, {std::string("\0\0", 2), false, false}};
  const std::string sig_text = sign(key_, false);
  const std::string key_text = read_file(key_.public_key);
  for (const auto& c : cases) {
    auto key_lines = split_lines(key_text);
    key_lines[1] = edit_line(key_lines[1], [&](std::vector<std::uint8_t>& b) { b[0] = c.bytes[0]; b[1] = c.bytes[1]; });
    auto key = read_public_key(b64(join_lines(key_lines)));
    EXPECT_EQ(key.has_value(), c.ok_in_key) << c.bytes;
    if (!key) {
      EXPECT_EQ(key.error(), kUnsupportedAlgorithm);
    }

    auto sig_lines = split_lines(sig_text);
    sig_lines[1] = edit_line(sig_lines[1], [&](std::vector<std::uint8_t>& b) { b[0] = c.bytes[0]; b[1] = c.bytes[1]; });
    auto sig = read_signature(b64(join_lines(sig_lines)));
    EXPECT_EQ(sig.has_value(), c.ok_in_signature) << c.bytes;
    if (!sig) {
      EXPECT_EQ(sig.error(), kUnsupportedAlgorithm);
    }
  }
  // A prehashed signature relabelled as over the payload itself (and back) no longer verifies.
  for (bool legacy : {false, true}) {
    auto lines = split_lines(sign(key_, legacy));
    // A legacy "Ed" signature becomes "ED" and a prehashed "ED" becomes "Ed". Each then claims the
    // other hashing mode, so the signature is checked over the wrong message.
    lines[1] = edit_line(lines[1], [&](std::vector<std::uint8_t>& b) { b[1] = legacy ? 'D' : 'd'; });
    auto r = verify(bytes_of(payload_), key_.public_key_base64(), b64(join_lines(lines)));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), kVerificationFailed);
  }
}

TEST_F(Minisign, MalformedFilesAreInvalidEncoding) {
  const auto sig_lines = split_lines(sign(key_, false));
  const auto key_lines = split_lines(read_file(key_.public_key));
  ASSERT_EQ(sig_lines.size(), 4u);
  ASSERT_EQ(key_lines.size(), 2u);

  // The bad keys are: an empty text, a comment line alone, a comment line with a newline, a
  // truncated key line, a key line that is not base64, a key line that decodes too short, and a
  // key line with symbols appended. Each must give kInvalidEncoding.
  const std::vector<std::string> bad_keys = {
      "", key_lines[0], key_lines[0] + "\n", key_lines[0] + "\n" + key_lines[1].substr(0, 20) + "\n",
      key_lines[0] + "\nnot base64!\n", key_lines[0] + "\n" + base64::encode(bytes_of("Ed123")) + "\n",
      key_lines[0] + "\n" + key_lines[1] + "AAAA\n"};
  for (const auto& text : bad_keys) {
    auto r = read_public_key(b64(text));
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), kInvalidEncoding) << text;
  }

  std::vector<std::string> bad_sigs;
  // Keeps only the first 0 to 3 lines of the four-line signature file.
  for (std::size_t keep = 0; keep < 4; ++keep)
    bad_sigs.push_back(join_lines(std::vector<std::string>(sig_lines.begin(), sig_lines.begin() + keep)));
  {
    auto l = sig_lines;
    // Removing four symbols shortens the signature line by three bytes.
    l[1] = l[1].substr(0, l[1].size() - 4);
    bad_sigs.push_back(join_lines(l));
  }
  {
    auto l = sig_lines;
    l[2] = "untrusted comment: x";
    bad_sigs.push_back(join_lines(l));
  }
  {
    auto l = sig_lines;
    // "trusted comment:" without the following space is refused, just like an untrusted-comment
    // line in that place.
    l[2] = "trusted comment:x";
    bad_sigs.push_back(join_lines(l));
  }
  {
    auto l = sig_lines;
    l[3] = l[3].substr(4);
    bad_sigs.push_back(join_lines(l));
  }
  {
    auto l = sig_lines;
    l[3] = "%%%%";
    bad_sigs.push_back(join_lines(l));
  }
  for (const auto& text : bad_sigs) {
    auto r = read_signature(b64(text));
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error(), kInvalidEncoding) << text;
  }
}

// Errors in the outer base64 come back as the decoder's own texts, unlike errors inside the file,
// which become kInvalidEncoding.
TEST_F(Minisign, OuterBase64ErrorsPassThrough) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {{"not base64", "Invalid symbol 32, offset 3."}, {"AAAAA", "Invalid input length: 5"},
                        {"AA", "Invalid padding"}, {"AB==", "Invalid last symbol 66, offset 1."}};
  const std::string good_sig = b64(sign(key_, false));
  for (const auto& c : cases) {
    auto k = read_public_key(c.text);
    ASSERT_FALSE(k.has_value());
    EXPECT_EQ(k.error(), c.error);
    auto s = read_signature(c.text);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), c.error);
    auto v = verify(bytes_of(payload_), c.text, good_sig);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), c.error);
  }
}

TEST_F(Minisign, NotUtf8TextNamesTheBase64) {
  // The lines decode from base64 but are not UTF-8: a lone 0xff, an overlong form, a UTF-16
  // surrogate and a code point above U+10FFFF. The error embeds the caller's base64 text between
  // the prefix and the suffix.
  for (const std::string& raw : {std::string("untrusted comment: \xff\n"), std::string("\xc0\xaf\n"),
                                std::string("\xed\xa0\x80"), std::string("ok\xf4\x90\x80\x80")}) {
    const std::string text = b64(raw);
    const std::string expected = std::string(kNotTextPrefix) + text + std::string(kNotTextSuffix);
    auto s = read_signature(text);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), expected);
    auto k = read_public_key(text);
    ASSERT_FALSE(k.has_value());
    EXPECT_EQ(k.error(), expected);
  }
  // Only the first 67 characters of the suffix are fixed here.
  EXPECT_EQ(kNotTextSuffix.substr(0, 67), " could not be decoded, please check if it is a valid base64 string.");
}

TEST_F(Minisign, KeyIsReadBeforeSignature) {
  // The signature text alone would give "Invalid symbol 32, offset 4.", so symbol 33 shows that
  // the key was read and refused first.
  auto r = verify(bytes_of(payload_), "AAAA!", "also bad");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error(), "Invalid symbol 33, offset 4.");
}

}  // namespace
}  // namespace kabuk::crypto::minisign
