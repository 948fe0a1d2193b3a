// The regular-expression engine: matching semantics, refused syntax and the step budget.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/case_text.h"
#include "url/regex.h"

namespace kabuk::url {
namespace {

constexpr std::optional<std::string> kUnset = std::nullopt;

struct MatchCase {
  const char* pattern;
  bool ignore_case;
  std::string input;
  bool matches;
  std::vector<std::optional<std::string>> captures;  // whole match first
};

// As a script writes it: /pattern/ with its flag, then the input.
void PrintTo(const MatchCase& c, std::ostream* os) {
  *os << "/" << kabuk::testing::case_text(c.pattern) << (c.ignore_case ? "/i on " : "/ on ")
      << kabuk::testing::case_text(c.input);
}

class RegexMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(RegexMatch, GivesTheCaptures) {
  const MatchCase& c = GetParam();
  auto re = Regex::compile(c.pattern, RegexOptions{c.ignore_case});
  ASSERT_TRUE(re.has_value()) << c.pattern << ": " << re.error();
  auto result = re->exec(c.input);
  ASSERT_TRUE(result.has_value()) << result.error();
  ASSERT_EQ(result->has_value(), c.matches) << c.pattern << " on " << c.input;
  if (c.matches) {
    EXPECT_EQ(**result, c.captures) << c.pattern << " on " << c.input;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Semantics, RegexMatch,
    ::testing::Values(
        // What URL Pattern generates.
        MatchCase{R"(^(?:\/([^\/]+?))$)", false, "/foo", true, {"/foo", "foo"}},
        MatchCase{R"(^(?:\/([^\/]+?))$)", false, "/foo/bar", false, {}},
        MatchCase{R"(^(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?$)", false, "/a/b/c", true, {"/a/b/c", "a/b/c"}},
        MatchCase{R"(^(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))?$)", false, "", true, {"", kUnset}},
        MatchCase{R"(^(.*)$)", false, "anything at all", true, {"anything at all", "anything at all"}},
        MatchCase{R"(^(.*)$)", false, "line\nbreak", false, {}},
        MatchCase{R"(^([^]+?)$)", false, "line\nbreak", true, {"line\nbreak", "line\nbreak"}},
        MatchCase{R"(^(?:foo)?bar$)", false, "bar", true, {"bar"}},
        MatchCase{R"(^http(?:s)?$)", false, "https", true, {"https"}},
        MatchCase{R"(^\.\+\*\?\^\$\{\}\(\)\[\]\|\/\\$)", false, ".+*?^${}()[]|/\\", true, {".+*?^${}()[]|/\\"}},
        // Backtracking order and captures.
        MatchCase{"(a|ab)(c|bcd)(d*)", false, "abcd", true, {"abcd", "a", "bcd", ""}},
        MatchCase{"a{2,3}", false, "aaaa", true, {"aaa"}},
        MatchCase{"a{2,3}?", false, "aaaa", true, {"aa"}},
        MatchCase{"a{2,}", false, "aaaaa", true, {"aaaaa"}},
        MatchCase{"^a{2}$", false, "aaa", false, {}},
        MatchCase{"x*?y", false, "xxy", true, {"xxy"}},
        MatchCase{"b+", false, "abbbc", true, {"bbb"}},
        // Captures inside a repeated group are reset on every pass.
        MatchCase{"(?:(a)|b)+", false, "ab", true, {"ab", kUnset}},
        // A pass of an optional repetition that consumes nothing fails.
        MatchCase{"(a*)*", false, "b", true, {"", kUnset}},
        MatchCase{"(a*)+", false, "b", true, {"", ""}},
        MatchCase{"()*", false, "", true, {"", kUnset}},
        MatchCase{"(a?)*?$", false, "aa", true, {"aa", "a"}},
        // Named groups are capturing groups.
        MatchCase{"(?<x>a)(?<y>b)?", false, "a", true, {"a", "a", kUnset}},
        // Lookahead.
        MatchCase{"(?=(a+))", false, "baaabac", true, {"", "aaa"}},
        MatchCase{"(?!a)\\w", false, "ab", true, {"b"}},
        MatchCase{"foo(?!bar)", false, "foobar foobaz", true, {"foo"}},
        // Assertions.
        MatchCase{"\\bfoo\\b", false, "a foo b", true, {"foo"}},
        MatchCase{"\\Boo", false, "foo", true, {"oo"}},
        // Classes, escapes and set operations of the 'v' flag.
        MatchCase{"[[a-z]--a]", false, "a", false, {}},
        MatchCase{"[[a-z]--a]", false, "z", true, {"z"}},
        MatchCase{"[\\d&&[0-1]]", false, "3", false, {}},
        MatchCase{"[\\d&&[0-1]]", false, "1", true, {"1"}},
        MatchCase{"[^\\d\\s]+", false, "12 ab", true, {"ab"}},
        MatchCase{"[\\w--\\d]+", false, "42abc", true, {"abc"}},
        MatchCase{"[\\:\\-]+", false, "a:-b", true, {":-"}},
        MatchCase{"\\x41\\u0042\\u{43}\\cJ\\0", false, std::string("ABC\n\0", 5), true, {std::string("ABC\n\0", 5)}},
        MatchCase{"[]", false, "a", false, {}},
        MatchCase{"[^]", false, "\n", true, {"\n"}},
        MatchCase{"\\s+", false, "a \t\xC2\xA0" "b", true, {" \t\xC2\xA0"}},
        // Code points, not bytes.
        MatchCase{"^.$", false, "\xF0\x9F\x9A\xB2", true, {"\xF0\x9F\x9A\xB2"}},
        MatchCase{"^\\u{1F6B2}$", false, "\xF0\x9F\x9A\xB2", true, {"\xF0\x9F\x9A\xB2"}},
        MatchCase{"^\\uD83D\\uDEB2$", false, "\xF0\x9F\x9A\xB2", true, {"\xF0\x9F\x9A\xB2"}},
        MatchCase{"^[\xC3\xA0-\xC3\xBF]+$", false, "\xC3\xA9\xC3\xA8", true, {"\xC3\xA9\xC3\xA8"}},
        // A malformed byte reads as U+FFFD.
        MatchCase{"^\\uFFFD$", false, "\xFF", true, {"\xFF"}},
        // Case-insensitive matching folds both sides.
        MatchCase{"^FOO$", true, "foo", true, {"foo"}},
        MatchCase{"^[a-z]+$", true, "ABC", true, {"ABC"}},
        MatchCase{"^[^a]$", true, "A", false, {}},
        MatchCase{"^\xC3\x89T\xC3\x89$", true, "\xC3\xA9t\xC3\xA9", true, {"\xC3\xA9t\xC3\xA9"}},
        MatchCase{"^\\u212A$", true, "k", true, {"k"}},
        MatchCase{"^FOO$", false, "foo", false, {}}));

struct ErrorCase {
  const char* pattern;
  std::string_view prefix;
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << kabuk::testing::case_text(c.pattern); }

class RegexRefused : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(RegexRefused, AtCompileTime) {
  auto re = Regex::compile(GetParam().pattern);
  ASSERT_FALSE(re.has_value()) << GetParam().pattern;
  EXPECT_EQ(re.error().substr(0, GetParam().prefix.size()), GetParam().prefix) << re.error();
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, RegexRefused,
    ::testing::Values(
        ErrorCase{"((?R))", kRegexSyntaxErrorPrefix}, ErrorCase{"a{", kRegexSyntaxErrorPrefix},
        ErrorCase{"a{2,1}", kRegexSyntaxErrorPrefix}, ErrorCase{"]", kRegexSyntaxErrorPrefix},
        ErrorCase{"}", kRegexSyntaxErrorPrefix}, ErrorCase{"(", kRegexSyntaxErrorPrefix},
        ErrorCase{")", kRegexSyntaxErrorPrefix}, ErrorCase{"*a", kRegexSyntaxErrorPrefix},
        ErrorCase{"a**", kRegexSyntaxErrorPrefix}, ErrorCase{"^*", kRegexSyntaxErrorPrefix},
        ErrorCase{"(?=a)*", kRegexSyntaxErrorPrefix}, ErrorCase{"[a-]", kRegexSyntaxErrorPrefix},
        ErrorCase{"[z-a]", kRegexSyntaxErrorPrefix}, ErrorCase{"[a&&&b]", kRegexSyntaxErrorPrefix},
        ErrorCase{"[ab--c]", kRegexSyntaxErrorPrefix}, ErrorCase{"[a&&b--c]", kRegexSyntaxErrorPrefix},
        ErrorCase{"[..]", kRegexSyntaxErrorPrefix}, ErrorCase{"[(]", kRegexSyntaxErrorPrefix},
        ErrorCase{"[abc", kRegexSyntaxErrorPrefix}, ErrorCase{"\\", kRegexSyntaxErrorPrefix},
        ErrorCase{"\\:", kRegexSyntaxErrorPrefix}, ErrorCase{"\\a", kRegexSyntaxErrorPrefix},
        ErrorCase{"\\u{110000}", kRegexSyntaxErrorPrefix}, ErrorCase{"\\xZ1", kRegexSyntaxErrorPrefix},
        ErrorCase{"\\01", kRegexSyntaxErrorPrefix}, ErrorCase{"(?<a>x)(?<a>y)", kRegexSyntaxErrorPrefix},
        ErrorCase{"(?<1a>x)", kRegexSyntaxErrorPrefix}, ErrorCase{"\xFF", kRegexSyntaxErrorPrefix},
        ErrorCase{"a{100001}", kRegexSyntaxErrorPrefix}, ErrorCase{"(?:a{1000}){1000}", kRegexSyntaxErrorPrefix},
        ErrorCase{"(?<=a)b", kRegexUnsupportedPrefix}, ErrorCase{"(?<!a)b", kRegexUnsupportedPrefix},
        ErrorCase{"(a)\\1", kRegexUnsupportedPrefix}, ErrorCase{"(?<n>a)\\k<n>", kRegexUnsupportedPrefix},
        ErrorCase{"\\p{L}", kRegexUnsupportedPrefix}, ErrorCase{"[\\P{L}]", kRegexUnsupportedPrefix},
        ErrorCase{"[\\q{abc}]", kRegexUnsupportedPrefix}, ErrorCase{"(?i:a)", kRegexUnsupportedPrefix}));

TEST(RegexNesting, DeepGroupsAreRefusedNotOverflowed) {
  std::string deep(100000, '(');
  deep += std::string(100000, ')');
  auto re = Regex::compile(deep);
  ASSERT_FALSE(re.has_value());
  EXPECT_EQ(re.error().substr(0, kRegexSyntaxErrorPrefix.size()), kRegexSyntaxErrorPrefix);
  std::string classes(100000, '[');
  EXPECT_FALSE(Regex::compile(classes).has_value());
}

TEST(RegexBudget, CatastrophicPatternIsAnErrorNotAMatch) {
  auto re = Regex::compile("^((?:a*)*)b$");
  ASSERT_TRUE(re.has_value());
  for (std::size_t length : {30u, 1000u, 100000u}) {
    auto result = re->exec(std::string(length, 'a'));
    ASSERT_FALSE(result.has_value()) << length;
    EXPECT_EQ(result.error(), kRegexStepBudgetExceeded);
  }
  // The same pattern still answers where the search is short.
  auto short_run = re->exec("aaab");
  ASSERT_TRUE(short_run.has_value());
  ASSERT_TRUE(short_run->has_value());
  EXPECT_EQ((**short_run)[1], "aaa");
}

TEST(RegexBudget, PlainCaptureGroupPatternToo) {
  auto re = Regex::compile("(a*)*b");
  ASSERT_TRUE(re.has_value());
  auto result = re->exec(std::string(50000, 'a'));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kRegexStepBudgetExceeded);
}

TEST(RegexBudget, SmallBudgetTurnsAMatchIntoAnError) {
  auto re = Regex::compile("^a+b$");
  ASSERT_TRUE(re.has_value());
  const std::string input = std::string(100, 'a') + "b";
  auto generous = re->exec(input);
  ASSERT_TRUE(generous.has_value());
  EXPECT_TRUE(generous->has_value());
  auto tight = re->exec(input, 10);
  ASSERT_FALSE(tight.has_value());
  EXPECT_EQ(tight.error(), kRegexStepBudgetExceeded);
}

TEST(RegexBudget, UnanchoredSearchSharesOneBudget) {
  // Each start position alone is cheap; together they must still be bounded.
  auto re = Regex::compile("(?:a|a)*c");
  ASSERT_TRUE(re.has_value());
  auto result = re->exec(std::string(5000, 'a'));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kRegexStepBudgetExceeded);
}

TEST(RegexBudget, CopyingManyGroupsCountsToo) {
  // Each lookahead copies every group; that work is charged, so many groups cannot turn
  // a budget of steps into a far larger amount of time.
  std::string pattern;
  for (int i = 0; i < 2000; ++i) pattern += "(x)?";
  pattern += "(?:(?=a)a)*$";
  auto re = Regex::compile(pattern);
  ASSERT_TRUE(re.has_value()) << re.error();
  auto result = re->exec(std::string(100000, 'a'));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kRegexStepBudgetExceeded);
  auto small = re->exec("aaa");
  ASSERT_TRUE(small.has_value());
  EXPECT_TRUE(small->has_value());
}

TEST(RegexCaptureCount, CountsWithoutCompiling) {
  struct Case {
    const char* fragment;
    std::size_t groups;
  };
  for (const Case& c : {Case{"a(b)c", 1}, Case{"(?:a)(?=b)(?!c)", 0}, Case{"(?<x>a)(?<y>b)", 2},
                        Case{"\\(a\\)", 0}, Case{"[(](a)", 1}, Case{"[[(]](a)", 1}, Case{"(?<=a)", 0},
                        Case{"", 0}}) {
    EXPECT_EQ(count_capturing_groups(c.fragment), c.groups) << c.fragment;
    auto re = Regex::compile(c.fragment);
    if (re) {
      EXPECT_EQ(re->capture_count(), c.groups) << c.fragment;
    }
  }
}

}  // namespace
}  // namespace kabuk::url
