/*
 * Tests the semver parser and ordering. parse must split valid versions into their parts and print
 * them back unchanged, and it must reject invalid text with a non-empty message. compare must give
 * a strict total order, including over build metadata. must_parse turns text into a Version for
 * the ordering tests while still failing the test on bad input.
 */
#include "semver/semver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kabuk::semver {
namespace {

// On a parse failure the test is marked failed and a default Version comes back. The caller's loop
// keeps running and reports every bad row instead of stopping at the first.
Version must_parse(const std::string& text) {
  auto v = parse(text);
  // error() is read only when there is no value; the ternary keeps the successful case from
  // touching it.
  EXPECT_TRUE(v.has_value()) << text << ": " << (v ? "" : v.error());
  return v ? *v : Version{};
}

TEST(SemverParse, AcceptsValidVersionsAndPrintsThemBack) {
  struct Case {
    std::string text;
    // Numeric parts are std::uint64_t, so 18446744073709551615 in the last case is the largest
    // accepted; one more appears in the rejected list.
    std::uint64_t major, minor, patch;
    std::vector<std::string> pre, build;
  };
  const std::vector<Case> cases = {
      {"0.4.0", 0, 4, 0, {}, {}},
      {"1.2.3", 1, 2, 3, {}, {}},
      {"10.20.30", 10, 20, 30, {}, {}},
      {"1.0.0-rc.1", 1, 0, 0, {"rc", "1"}, {}},
      {"1.0.0-0", 1, 0, 0, {"0"}, {}},
      {"1.0.0-0a", 1, 0, 0, {"0a"}, {}},
      {"1.0.0-x-y-z.--", 1, 0, 0, {"x-y-z", "--"}, {}},
      {"1.0.0+build.5", 1, 0, 0, {}, {"build", "5"}},
      {"1.0.0+001", 1, 0, 0, {}, {"001"}},
      {"1.0.0-alpha+20130313144700", 1, 0, 0, {"alpha"}, {"20130313144700"}},
      {"1.0.0-beta.11+exp.sha.5114f85", 1, 0, 0, {"beta", "11"}, {"exp", "sha", "5114f85"}},
      {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text << ": " << v.error();
    EXPECT_EQ(v->major, c.major) << c.text;
    EXPECT_EQ(v->minor, c.minor) << c.text;
    EXPECT_EQ(v->patch, c.patch) << c.text;
    EXPECT_EQ(v->pre, c.pre) << c.text;
    EXPECT_EQ(v->build, c.build) << c.text;
    // The round trip must give back the exact text, so "001" in build metadata and the "--"
    // pre-release identifier survive parsing.
    EXPECT_EQ(v->to_string(), c.text);
  }
}

TEST(SemverParse, RejectsInvalidVersionsWithAMessage) {
  // Leading zeros are rejected in the three numbers and in numeric pre-release identifiers, while
  // "1.0.0+001" above is accepted, so build identifiers are exempt. Surrounding spaces, empty
  // identifiers, non-ASCII bytes, underscores and a fourth number are all errors.
  const std::vector<std::string> bad = {
      "",
      "v1.0.0",
      "1",
      "1.0",
      "1.0.",
      "1..0",
      ".1.0",
      "01.0.0",
      "1.00.0",
      "1.0.00",
      "1.0.0-",
      "1.0.0-01",
      "1.0.0-rc.01",
      "1.0.0-rc..1",
      "1.0.0-rc.",
      "1.0.0+",
      "1.0.0+a..b",
      "1.0.0+a+b",
      "1.0.0-ü",
      "1.0.0 ",
      " 1.0.0",
      "1.0.0_1",
      "1.0.0.0",
      "-1.0.0",
      "a.b.c",
      "18446744073709551616.0.0",
      "1.0.0-rc_1",
      std::string("1.0.0\0", 6),
  };
  // The six-byte std::string entry keeps its trailing NUL, which a plain literal would drop, so
  // the parser must see that byte and refuse it.
  for (const auto& text : bad) {
    auto v = parse(text);
    ASSERT_FALSE(v.has_value()) << "accepted: " << text;
    EXPECT_FALSE(v.error().empty()) << text;
  }
}

TEST(SemverParse, MessagesNameTheProblem) {
  EXPECT_EQ(parse("01.0.0").error(), "invalid leading zero in major version number");
  EXPECT_EQ(parse("1.0.0-01").error(), "invalid leading zero in pre-release identifier");
  EXPECT_EQ(parse("1.0").error(), "unexpected end of input while parsing patch version number");
  EXPECT_EQ(parse("").error(), "empty string, expected a semver version");
}

// Every pair (a, b) of the table must compare as a < b, and consistently the other way.
TEST(SemverCompare, OrderingTable) {
  // Numeric identifiers compare by value even beyond 64 bits ("99999999999999999999" is below
  // "100000000000000000000"). Numbers sort below alphanumerics, and letters go by ASCII, so "A" is
  // below "a". Build metadata only breaks ties once the rest is equal, as "1.0.0+zzz" below
  // "1.0.1" shows.
  const std::vector<std::pair<std::string, std::string>> less = {
      {"0.4.0", "0.4.1"},
      {"0.4.0", "0.5.0"},
      {"0.4.0", "1.0.0"},
      {"0.9.0", "0.10.0"},
      {"0.4.0-rc.1", "0.4.0"},
      {"0.4.0", "0.4.1-rc.1"},
      {"0.4.0", "0.4.0+1"},
      {"0.4.0", "0.4.0+build.2"},
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},
      {"1.0.0-alpha.beta", "1.0.0-beta"},
      {"1.0.0-beta", "1.0.0-beta.2"},
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-beta.11", "1.0.0-rc.1"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-2", "1.0.0-10"},
      {"1.0.0-99999999999999999999", "1.0.0-100000000000000000000"},
      {"1.0.0-999", "1.0.0-a"},
      {"1.0.0-A", "1.0.0-a"},
      {"1.0.0-rc.1+zzz", "1.0.0"},
      {"1.0.0-rc.1", "1.0.0-rc.1+1"},
      // build metadata: digits below others, numerically, then the longer text is greater
      {"1.0.0+2", "1.0.0+10"},
      {"1.0.0+1", "1.0.0+01"},
      {"1.0.0+01", "1.0.0+001"},
      {"1.0.0+01", "1.0.0+2"},
      {"1.0.0+9", "1.0.0+a"},
      {"1.0.0+B", "1.0.0+a"},
      {"1.0.0+build", "1.0.0+build.1"},
      {"1.0.0+build.2", "1.0.0+build.10"},
      {"1.0.0+build.999", "1.0.0+build.x"},
      {"1.0.0+zzz", "1.0.1"},
  };
  for (const auto& [a, b] : less) {
    Version va = must_parse(a), vb = must_parse(b);
    // Both directions are checked, so an ordering that answers less for both a-b and b-a fails.
    EXPECT_TRUE(compare(va, vb) == std::strong_ordering::less) << a << " < " << b;
    EXPECT_TRUE(compare(vb, va) == std::strong_ordering::greater) << b << " > " << a;
  }
}

TEST(SemverCompare, EqualVersionsCompareEqual) {
  // Each text is parsed twice into separate objects, so equality is tested on two distinct
  // Versions.
  for (const std::string text : {"0.4.0", "1.0.0-rc.1", "1.0.0+build.01", "1.0.0-a.1+b.2"}) {
    EXPECT_TRUE(compare(must_parse(text), must_parse(text)) == std::strong_ordering::equal)
        << text;
  }
}

// The ordering must be transitive over a mixed set: sort it and check every pair.
TEST(SemverCompare, IsAConsistentTotalOrder) {
  std::vector<std::string> texts = {"1.0.0+01", "1.0.0", "0.4.0-rc.1", "1.0.0+1", "0.4.0",
                                    "1.0.0-alpha", "1.0.0+a", "0.4.0+1", "1.0.0-1",
                                    "1.0.0-alpha.1", "1.0.0+10", "2.0.0-0"};
  std::vector<Version> vs;
  for (const auto& t : texts) vs.push_back(must_parse(t));
  // compare returns std::strong_ordering; comparing it with 0 gives the strict less-than that
  // std::sort needs.
  std::sort(vs.begin(), vs.end(), [](const Version& a, const Version& b) { return compare(a, b) < 0; });
  // Checking every later element, not only the neighbour, catches an order that is not transitive
  // or that calls two distinct texts equal.
  for (std::size_t i = 0; i < vs.size(); ++i) {
    for (std::size_t j = i + 1; j < vs.size(); ++j) {
      EXPECT_TRUE(compare(vs[i], vs[j]) == std::strong_ordering::less)
          << vs[i].to_string() << " vs " << vs[j].to_string();
    }
  }
  std::vector<std::string> sorted;
  for (const auto& v : vs) sorted.push_back(v.to_string());
  // Traced: "1.0.0-1" precedes "1.0.0-alpha" because a numeric identifier is below an alphanumeric
  // one. "+1" precedes "+01" because the values are equal and the longer text is greater. "+01"
  // precedes "+10" because 1 is below 10.
  const std::vector<std::string> expected = {"0.4.0-rc.1", "0.4.0", "0.4.0+1", "1.0.0-1",
                                             "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0",
                                             "1.0.0+1", "1.0.0+01", "1.0.0+10", "1.0.0+a",
                                             "2.0.0-0"};
  EXPECT_EQ(sorted, expected);
}

}  // namespace
}  // namespace kabuk::semver
