#include "crypto/base64.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <sstream>

#include "support/case_text.h"
#include "tool_fixture.h"

namespace kabuk::crypto::base64 {
namespace {

using fixture::run;
using fixture::shell_quote;
using fixture::TempFolder;

struct ErrorCase {
  std::string input;
  std::string error;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << kabuk::testing::case_text(c.input); }

class Base64Error : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(Base64Error, GivesExactText) {
  const auto& c = GetParam();
  auto r = decode(c.input);
  ASSERT_FALSE(r.has_value()) << "accepted " << c.input;
  EXPECT_EQ(r.error(), c.error);
  auto s = decode_to_string(c.input);
  ASSERT_FALSE(s.has_value());
  EXPECT_EQ(s.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Base64Error,
    ::testing::Values(
        // Bytes outside the alphabet, at their offset, first one wins.
        ErrorCase{"AAA!", "Invalid symbol 33, offset 3."}, ErrorCase{"!AAA", "Invalid symbol 33, offset 0."},
        ErrorCase{"AA-A", "Invalid symbol 45, offset 2."}, ErrorCase{"AA_A", "Invalid symbol 95, offset 2."},
        ErrorCase{"AAAA AAA", "Invalid symbol 32, offset 4."}, ErrorCase{"AAAA\nAAAA", "Invalid symbol 10, offset 4."},
        ErrorCase{"AAAA\xff", "Invalid symbol 255, offset 4."}, ErrorCase{std::string("AA\0A", 4), "Invalid symbol 0, offset 2."},
        // An invalid byte is reported before a length or padding problem behind it.
        ErrorCase{"AAAA!", "Invalid symbol 33, offset 4."}, ErrorCase{"A!", "Invalid symbol 33, offset 1."},
        // "=" before data: never padding.
        ErrorCase{"A=AA", "Invalid symbol 61, offset 1."}, ErrorCase{"AA=A", "Invalid symbol 61, offset 2."},
        ErrorCase{"AAA=AAAA", "Invalid symbol 61, offset 3."}, ErrorCase{"AA==AAAA", "Invalid symbol 61, offset 2."},
        ErrorCase{"=AAA", "Invalid symbol 61, offset 0."},
        // A trailing "=" run that starts a quad or follows a single symbol.
        ErrorCase{"=", "Invalid symbol 61, offset 0."}, ErrorCase{"====", "Invalid symbol 61, offset 0."},
        ErrorCase{"AAAA=", "Invalid symbol 61, offset 4."}, ErrorCase{"AAAA====", "Invalid symbol 61, offset 4."},
        ErrorCase{"A===", "Invalid symbol 61, offset 1."}, ErrorCase{"AAAAA=", "Invalid symbol 61, offset 5."},
        // A length no padding can fix.
        ErrorCase{"A", "Invalid input length: 1"}, ErrorCase{"AAAAA", "Invalid input length: 5"},
        ErrorCase{"AAAAAAAAA", "Invalid input length: 9"},
        // Padding missing, short or too long.
        ErrorCase{"AA", "Invalid padding"}, ErrorCase{"AAA", "Invalid padding"}, ErrorCase{"AA=", "Invalid padding"},
        ErrorCase{"AA===", "Invalid padding"}, ErrorCase{"AAA==", "Invalid padding"},
        ErrorCase{"AAAAAA", "Invalid padding"}, ErrorCase{"AAAAAAA", "Invalid padding"},
        // Unused bits of the last symbol must be zero.
        ErrorCase{"AB==", "Invalid last symbol 66, offset 1."}, ErrorCase{"AAB=", "Invalid last symbol 66, offset 2."},
        ErrorCase{"AAAAZh==", "Invalid last symbol 104, offset 5."}, ErrorCase{"AA/=", "Invalid last symbol 47, offset 2."},
        ErrorCase{"A/==", "Invalid last symbol 47, offset 1."}));

struct GoodCase {
  std::string input;
  std::string bytes;
};

void PrintTo(const GoodCase& c, std::ostream* os) { *os << kabuk::testing::case_text(c.input); }

class Base64Good : public ::testing::TestWithParam<GoodCase> {};

TEST_P(Base64Good, Decodes) {
  auto r = decode_to_string(GetParam().input);
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_EQ(*r, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Table, Base64Good,
                         ::testing::Values(GoodCase{"", ""}, GoodCase{"Zg==", "f"}, GoodCase{"Zm8=", "fo"},
                                           GoodCase{"Zm9v", "foo"}, GoodCase{"Zm9vYg==", "foob"},
                                           GoodCase{"Zm9vYmE=", "fooba"}, GoodCase{"Zm9vYmFy", "foobar"},
                                           GoodCase{"+/+/", "\xfb\xff\xbf"}, GoodCase{"AA==", std::string(1, '\0')}));

// Random bytes of every length near the quad boundaries, encoded by python3 and by
// coreutils: both must equal our encoding, and our decoder must give the bytes back.
TEST(Base64, RoundTripsWithPythonAndCoreutils) {
  TempFolder dir;
  std::mt19937 rng(12345);
  const std::vector<std::size_t> lengths = {0, 1, 2, 3, 4, 5, 31, 32, 33, 255, 4096, 10001};
  std::vector<std::string> data;
  std::string file_args;
  for (std::size_t len : lengths) {
    std::string bytes(len, '\0');
    for (auto& c : bytes) c = static_cast<char>(rng());
    const auto file = dir / ("data" + std::to_string(len));
    fixture::write_file(file, bytes);
    data.push_back(bytes);
    file_args += " " + shell_quote(file.string());
  }
  // One python run for all files: one encoding per line.
  const auto py = run(fixture::python3() + " -c 'import base64,sys\nfor f in sys.argv[1:]: print(base64.b64encode(open(f,\"rb\").read()).decode())'" +
                      file_args);
  ASSERT_EQ(py.exit_code, 0);
  std::istringstream py_lines(py.output);
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    std::string py_text;
    ASSERT_TRUE(std::getline(py_lines, py_text));
    const auto core = run("base64 -w0 " + shell_quote((dir / ("data" + std::to_string(lengths[i]))).string()));
    ASSERT_EQ(core.exit_code, 0);
    const auto ours = encode(fixture::bytes_of(data[i]));
    EXPECT_EQ(ours, py_text) << lengths[i];
    EXPECT_EQ(ours, core.output) << lengths[i];
    auto back = decode_to_string(py_text);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, data[i]);
    auto back_bytes = decode(core.output);
    ASSERT_TRUE(back_bytes.has_value());
    EXPECT_EQ(std::string(back_bytes->begin(), back_bytes->end()), data[i]);
  }
}

// Every short text over a small alphabet, judged by python's strict decoder too: what we
// accept it accepts with the same bytes; what it accepts and we refuse has non-zero unused
// bits in its last symbol or surplus padding (python checks neither).
TEST(Base64, AgreesWithPythonStrictModeOnShortTexts) {
  const std::string symbols = "AB/=";
  std::vector<std::string> inputs;
  std::vector<std::string> current{""};
  for (int len = 0; len <= 6; ++len) {
    inputs.insert(inputs.end(), current.begin(), current.end());
    std::vector<std::string> next;
    for (const auto& s : current)
      for (char c : symbols) next.push_back(s + c);
    current = std::move(next);
  }
  TempFolder dir;
  std::ostringstream list;
  for (const auto& s : inputs) list << s << '\n';
  fixture::write_file(dir / "inputs", list.str());
  fixture::write_file(dir / "judge.py",
                   "import binascii, sys\n"
                   "for line in open(sys.argv[1]).read().split('\\n')[:-1]:\n"
                   "    try:\n"
                   "        print(binascii.a2b_base64(line.encode(), strict_mode=True).hex())\n"
                   "    except Exception:\n"
                   "        print('-')\n");
  const auto judged = run(fixture::python3() + " " + shell_quote((dir / "judge.py").string()) + " " + shell_quote((dir / "inputs").string()));
  ASSERT_EQ(judged.exit_code, 0);
  std::istringstream lines(judged.output);
  std::size_t accepted = 0;
  for (const auto& s : inputs) {
    std::string verdict;
    ASSERT_TRUE(std::getline(lines, verdict));
    auto ours = decode(s);
    if (ours) {
      ++accepted;
      static constexpr char kHex[] = "0123456789abcdef";
      std::string hex;
      for (auto b : *ours) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
      }
      EXPECT_EQ(verdict, hex) << "input '" << s << "'";
    } else if (verdict != "-") {
      // Python also lets a run of "=" follow complete quads; we do not.
      const std::size_t data_end = s.find_last_not_of('=') + 1;
      const bool surplus_padding = data_end % 4 == 0 && data_end < s.size() &&
                                   ours.error() == "Invalid symbol 61, offset " + std::to_string(data_end) + ".";
      const bool unused_bits = ours.error().rfind("Invalid last symbol ", 0) == 0;
      EXPECT_TRUE(surplus_padding || unused_bits) << "input '" << s << "': " << ours.error();
    }
  }
  EXPECT_GT(accepted, 50u);
}

}  // namespace
}  // namespace kabuk::crypto::base64
