// Label wildcards: "*" matches any run of characters, everything else itself.
#include <gtest/gtest.h>

#include <ostream>

#include "support/case_text.h"
#include "url/wildcard.h"

namespace kabuk::url {
namespace {

// One pattern, one label and whether the label should match.
struct Case {
  const char* pattern;
  const char* label;
  bool matches;
};

// Googletest finds this PrintTo by argument-dependent lookup and uses it to name each parameter in
// its output. Both strings go through case_text.
void PrintTo(const Case& c, std::ostream* os) {
  *os << kabuk::testing::case_text(c.pattern) << " on " << kabuk::testing::case_text(c.label);
}

class WildcardMatch : public ::testing::TestWithParam<Case> {};

TEST_P(WildcardMatch, Label) {
  // Compiling must succeed and keep the pattern's text unchanged; matching must give the expected
  // answer.
  auto w = compile_wildcard(GetParam().pattern);
  ASSERT_TRUE(w.has_value());
  EXPECT_EQ(w->text(), GetParam().pattern);
  EXPECT_EQ(w->matches(GetParam().label), GetParam().matches)
      << GetParam().pattern << " on " << GetParam().label;
}

// Only '*' is special: "?" and "[a]" match only themselves. Matching covers the whole label, is
// case sensitive, lets "*" and "**" match the empty label, and compares multi-byte UTF-8 text as
// written.
INSTANTIATE_TEST_SUITE_P(
    Labels, WildcardMatch,
    ::testing::Values(
        Case{"*", "ana", true}, Case{"*", "pencere-1", true}, Case{"*", "", true},
        Case{"**", "", true}, Case{"ana", "ana", true}, Case{"ana", "Ana", false},
        Case{"ana", "ana ", false}, Case{"ana", "an", false}, Case{"", "", true},
        Case{"", "ana", false}, Case{"pencere-*", "pencere-1", true},
        Case{"pencere-*", "pencere-", true}, Case{"pencere-*", "pencere", false},
        Case{"pencere-*", "ana", false}, Case{"*-1", "pencere-1", true},
        Case{"*-1", "pencere-12", false}, Case{"p*e*1", "pencere-1", true},
        Case{"p*e*1", "pencere-2", false}, Case{"a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false},
        Case{"?", "a", false}, Case{"?", "?", true}, Case{"[a]", "a", false}, Case{"[a]", "[a]", true},
        Case{"pencere-\xC3\xA7*", "pencere-\xC3\xA7ok", true}));

TEST(WildcardLong, ManyStarsOverALongLabelStayLinearEnough) {
  // A pattern of 200 "*a" steps and a final "*b" is run on 20000 'a's, once without a 'b' (no
  // match) and once with it (a match).
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "*b";
  auto w = compile_wildcard(pattern);
  ASSERT_TRUE(w.has_value());
  EXPECT_FALSE(w->matches(std::string(20000, 'a')));
  EXPECT_TRUE(w->matches(std::string(20000, 'a') + "b"));
}

}  // namespace
}  // namespace kabuk::url
