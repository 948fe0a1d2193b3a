// The URL conformance cases of the web-platform-tests suite, one test per case.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace {

using kabuk::url::Url;

// Cases where the data expects success but domain to ASCII must fail, checked for failure
// instead. Each holds an "xn--" label, which UTS #46 ToASCII decodes and validates:
// - "xn--pokxncvks" decodes to U+3253 U+32CE U+32CD U+32D3 U+32D5 U+32D8, code points
//   that UTS #46 maps (to "23", "ev", "erg" and katakana), so they cannot stand in a label
//   decoded from Punycode and the label fails the validity criteria.
// - "xn--" has nothing after the prefix. UTS #46 processing with the Unicode data on this
//   system (ICU 72) refuses such a label as an invalid A-label.
constexpr const char* must_fail[] = {
    "http://10.0.0.xn--pokxncvks",
    "http://a.b.c.Xn--pokxncvks",
    "http://10.0.0.xN--pokxncvks",
    "https://xn--/",
};

struct Case {
  std::size_t index;
  nlohmann::json data;
};

std::vector<Case> load_cases() {
  std::ifstream file(KABUK_SOURCE_DIR "/tests/data/wpt/urltestdata.json");
  std::vector<Case> cases;
  if (!file) return cases;
  const auto all = nlohmann::json::parse(file, nullptr, false);
  if (!all.is_array()) return cases;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].is_object()) cases.push_back({i, all[i]});
  }
  return cases;
}

const std::vector<Case>& cases() {
  static const std::vector<Case> loaded = load_cases();
  return loaded;
}

// The input in a heap block of exactly its size, so an over-read hits the sanitizer.
class ExactBuffer {
 public:
  explicit ExactBuffer(std::string_view text) : size_(text.size()), data_(new char[size_]) {
    std::memcpy(data_.get(), text.data(), size_);
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

std::optional<Url> parse_exact(std::string_view input, const Url* base) {
  ExactBuffer buffer(input);
  return kabuk::url::parse(buffer.view(), base);
}

bool must_fail_against_data(const std::string& input) {
  return std::find(std::begin(must_fail), std::end(must_fail), input) != std::end(must_fail);
}

// Named after the case's index in the data file; this prints its input as ASCII JSON, so a
// control character in it cannot break the test list that CTest reads.
void PrintTo(const Case& c, std::ostream* os) {
  *os << "#" << c.index << " " << c.data.at("input").dump(-1, ' ', true);
}

class UrlConformance : public testing::TestWithParam<Case> {};

TEST(UrlConformanceData, IsLoaded) {
  // Guards the parameterised suite against silently running no cases.
  EXPECT_GT(cases().size(), 400u);
}

TEST(UrlConformanceData, EveryListedCaseExists) {
  // A listed input that no longer occurs in the data would hide nothing and mislead.
  std::vector<std::string> inputs;
  for (const auto& c : cases()) inputs.push_back(c.data.at("input").get<std::string>());
  const auto present = [&inputs](const char* input) {
    return std::find(inputs.begin(), inputs.end(), input) != inputs.end();
  };
  for (const char* input : must_fail) EXPECT_TRUE(present(input)) << input;
}

TEST_P(UrlConformance, Parses) {
  const auto& data = GetParam().data;
  const std::string input = data.at("input").get<std::string>();
  SCOPED_TRACE("input: " + input);

  std::optional<Url> base;
  if (data.contains("base") && !data.at("base").is_null()) {
    const std::string base_text = data.at("base").get<std::string>();
    base = parse_exact(base_text, nullptr);
    ASSERT_TRUE(base.has_value()) << "base does not parse: " << base_text;
  }
  const auto url = parse_exact(input, base ? &*base : nullptr);
  if (data.value("failure", false) || must_fail_against_data(input)) {
    EXPECT_FALSE(url.has_value()) << "parsed to " << (url ? url->href() : "");
    return;
  }
  ASSERT_TRUE(url.has_value()) << "expected " << data.at("href").get<std::string>();
  const auto expect = [&data](const char* field, const std::string& actual) {
    if (!data.contains(field)) return;
    EXPECT_EQ(actual, data.at(field).get<std::string>()) << field;
  };
  expect("href", url->href());
  expect("protocol", url->protocol());
  expect("username", url->username);
  expect("password", url->password);
  expect("host", url->host_text());
  expect("hostname", url->hostname());
  expect("port", url->port_text());
  expect("pathname", url->pathname());
  expect("search", url->search());
  expect("hash", url->hash());
  expect("origin", url->origin());

  // The serialisation parses back to itself.
  const auto again = parse_exact(url->href(), nullptr);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->href(), url->href());
}

std::string case_name(const testing::TestParamInfo<Case>& info) {
  return "case_" + std::to_string(info.param.index);
}

INSTANTIATE_TEST_SUITE_P(Wpt, UrlConformance, testing::ValuesIn(cases()), case_name);

}  // namespace
