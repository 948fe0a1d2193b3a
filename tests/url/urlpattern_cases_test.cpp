// URL Pattern beyond the conformance data: the access-table compile step, the fast paths
// against the regular expression, the step budget through a pattern, and the pieces
// (tokenizer, constructor strings) on inputs of our own.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/case_text.h"
#include "url/regex.h"
#include "url/urlpattern.h"
#include "url/urlpattern_canonicalization.h"
#include "url/urlpattern_constructor_string_parser.h"
#include "url/urlpattern_tokenizer.h"

namespace kabuk::url {
namespace {

// --- the access tables' patterns -------------------------------------------------------

struct AccessCase {
  // Each row compiles this text with compile_access_pattern; most rows use one of the two table
  // patterns below, and the last rows use a bare origin or a fixed path to show when the path
  // widens.
  const char* pattern;
  const char* url;
  // The truth value test() must report. Every row expects both the compile and the test call to
  // succeed, so false means no match and never an error, even for "not a url".
  bool matches;
};

// GoogleTest calls this to name a failing parameter: the URL first, then the pattern, both passed
// through case_text.
void PrintTo(const AccessCase& c, std::ostream* os) {
  *os << kabuk::testing::case_text(c.url) << " against " << kabuk::testing::case_text(c.pattern);
}

class AccessPattern : public ::testing::TestWithParam<AccessCase> {};

// A compile error or a test error fails the row at an ASSERT that prints the error text, so the
// final EXPECT only catches a wrong truth value.
TEST_P(AccessPattern, MatchesItsOriginOnly) {
  const AccessCase& c = GetParam();
  auto pattern = compile_access_pattern(c.pattern);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  auto result = pattern->test(c.url);
  ASSERT_TRUE(result.has_value()) << result.error();
  EXPECT_EQ(*result, c.matches) << c.pattern << " against " << c.url;
}

constexpr const char* kLocal = "http://localhost:3000/*";
constexpr const char* kApp = "https://app.example.test/*";

// The false rows cover a different port or scheme, a raw IP for a named host, a host that only
// starts or ends with the allowed one, and the allowed origin hidden inside another URL's query.
INSTANTIATE_TEST_SUITE_P(
    Origins, AccessPattern,
    ::testing::Values(
        AccessCase{kLocal, "http://localhost:3000/", true},
        AccessCase{kLocal, "http://localhost:3000", true},
        AccessCase{kLocal, "http://localhost:3000/a/b/c", true},
        AccessCase{kLocal, "http://localhost:3000/?q=1", true},
        AccessCase{kLocal, "http://localhost:3000/x?q=1&r=2#frag", true},
        AccessCase{kLocal, "http://localhost:3000/#", true},
        AccessCase{kLocal, "http://LOCALHOST:3000/", true},
        AccessCase{kLocal, "http://localhost:3001/", false},
        AccessCase{kLocal, "http://localhost/", false},
        AccessCase{kLocal, "http://localhost:80/", false},
        AccessCase{kLocal, "https://localhost:3000/", false},
        AccessCase{kLocal, "ws://localhost:3000/", false},
        AccessCase{kLocal, "http://127.0.0.1:3000/", false},
        AccessCase{kLocal, "http://localhost.evil.test:3000/", false},
        AccessCase{kLocal, "http://evil.test/?http://localhost:3000/", false},
        AccessCase{kLocal, "not a url", false},
        AccessCase{kApp, "https://app.example.test/", true},
        AccessCase{kApp, "https://app.example.test", true},
        AccessCase{kApp, "https://app.example.test:443/", true},
        AccessCase{kApp, "https://app.example.test/deep/path?x=y#z", true},
        AccessCase{kApp, "https://APP.Example.TEST/", true},
        AccessCase{kApp, "https://app.example.test:8443/", false},
        AccessCase{kApp, "http://app.example.test/", false},
        AccessCase{kApp, "https://evil.example.test/", false},
        AccessCase{kApp, "https://app.example.test.evil.test/", false},
        AccessCase{kApp, "https://sub.app.example.test/", false},
        AccessCase{kApp, "https://example.test/", false},
        AccessCase{kApp, "file:///app.example.test/", false},
        // Only an absent, empty or "/" path widens to every path.
        AccessCase{"https://app.example.test", "https://app.example.test/any/where", true},
        AccessCase{"https://app.example.test/", "https://app.example.test/any/where?q", true},
        AccessCase{"https://app.example.test/a", "https://app.example.test/a?q#h", true},
        AccessCase{"https://app.example.test/a", "https://app.example.test/b", false},
        AccessCase{"https://app.example.test/a?x", "https://app.example.test/a?x#h", true},
        AccessCase{"https://app.example.test/a?x", "https://app.example.test/a?y", false},
        AccessCase{"https://app.example.test/a#h", "https://app.example.test/a?any#h", true},
        AccessCase{"https://app.example.test/a#h", "https://app.example.test/a#g", false}));

TEST(AccessPatternCompile, ComponentsOfTheTwoTablePatterns) {
  auto local = compile_access_pattern(kLocal);
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->protocol(), "http");
  EXPECT_EQ(local->username(), "*");
  EXPECT_EQ(local->password(), "*");
  EXPECT_EQ(local->hostname(), "localhost");
  EXPECT_EQ(local->port(), "3000");
  EXPECT_EQ(local->pathname(), "/*");
  EXPECT_EQ(local->search(), "*");
  EXPECT_EQ(local->hash(), "*");
  auto app = compile_access_pattern(kApp);
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->hostname(), "app.example.test");
  EXPECT_EQ(app->port(), "");
  // The "*" wildcards do not count as regexp groups, which matches the table in
  // ReportedPerPattern.
  EXPECT_FALSE(app->has_regexp_groups());
  auto bare = compile_access_pattern("https://app.example.test");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->pathname(), "*");
}

TEST(AccessPatternCompile, BadTextIsAnError) {
  // The texts are, in order: a relative path, empty text, a lone wildcard, an unclosed group, an
  // unclosed IPv6 bracket, a port above 65535 and a host with a space; each must fail to compile.
  for (const char* text : {"/relative/*", "", "*", "https://app.example.test/(", "https://[::1/",
                           "https://app.example.test:99999/", "https://bad host/"}) {
    EXPECT_FALSE(compile_access_pattern(text).has_value()) << text;
  }
}

// --- fast paths against the regular expression -----------------------------------------

struct FastCase {
  const char* pattern;
  bool ignore_case;
  // True when match_fast returns a value for at least one of fast_path_inputs; false when it
  // declines every one.
  bool has_fast_path;
};

void PrintTo(const FastCase& c, std::ostream* os) {
  *os << kabuk::testing::case_text(c.pattern) << (c.ignore_case ? " ignoring case" : "");
}

// A function-local static, so the list is built once on first use. It mixes ASCII case variants
// with multi-byte UTF-8, an invalid byte, a truncated sequence, CR and LF, a space and an embedded
// NUL.
const std::vector<std::string>& fast_path_inputs() {
  // The last entry passes an explicit length of 10, so the NUL and "inside" stay in the string
  // instead of ending it.
  static const std::vector<std::string> inputs = {
      "", "foo", "FOO", "Foo", "foo/", "/foo", "f", "foobar", "caf\xC3\xA9", "CAF\xC3\x89",
      "line\nbreak", "cr\rhere", "sep\xE2\x80\xA8x", "par\xE2\x80\xA9x", "\xE2\x80\xA7ok",
      "bad\xFFutf8", "\xC3", "\xF0\x9F\x9A\xB2", "sp ace", "k", "\xE2\x84\xAA",
      std::string("nul\0inside", 10)};
  return inputs;
}

class FastPath : public ::testing::TestWithParam<FastCase> {};

// For each input, match (whichever path the component picks) must equal match_full (the regular
// expression). When match_fast answers, its answer must equal match_full as well.
TEST_P(FastPath, AgreesWithTheRegularExpression) {
  const FastCase& c = GetParam();
  PatternOptions options = default_options();
  options.ignore_case = c.ignore_case;
  // An identity encoder, so the pattern text is compiled as given and only the matching is under
  // test.
  auto identity = [](std::string_view v) -> expected<std::string, std::string> { return std::string(v); };
  auto component = UrlPatternComponent::compile(c.pattern, identity, options);
  ASSERT_TRUE(component.has_value()) << component.error();
  bool fast_path_seen = false;
  for (const std::string& input : fast_path_inputs()) {
    auto full = component->match_full(input);
    ASSERT_TRUE(full.has_value());
    auto chosen = component->match(input);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, *full) << c.pattern << " on " << input;
    // An empty outer optional means the fast path declined the input; only an answer is compared.
    if (auto fast = component->match_fast(input)) {
      fast_path_seen = true;
      EXPECT_EQ(*fast, *full) << c.pattern << " on " << input;
    }
  }
  // Checks that a case listed with a fast path actually uses it, and that one listed without never
  // does.
  EXPECT_EQ(fast_path_seen, c.has_fast_path) << c.pattern;
}

// Plain wildcards, fixed text, escaped "*" and "?", and a whole-value group such as "(.*)" get a
// fast path. Modifiers, names without their own regexp, partial wildcards and alternation do not.
// The accented fixed text loses its fast path only when case is ignored, while "k" keeps it.
INSTANTIATE_TEST_SUITE_P(
    Components, FastPath,
    ::testing::Values(FastCase{"*", false, true}, FastCase{"*", true, true}, FastCase{"", false, true},
                      FastCase{"foo", false, true}, FastCase{"foo", true, true},
                      FastCase{"caf\xC3\xA9", true, false}, FastCase{"k", true, true},
                      FastCase{"caf\xC3\xA9", false, true}, FastCase{"foo\\*", false, true},
                      FastCase{":name(.*)", false, true}, FastCase{"(.*)", false, true},
                      FastCase{"*?", false, false}, FastCase{"foo\\?", false, true}, FastCase{"foo:bar", false, false},
                      FastCase{"{foo}?", false, false}, FastCase{"f*", false, false},
                      FastCase{":name", false, false}, FastCase{"(foo|bar)", false, false}));

// A wildcard's fast match gives the group "0" holding the whole input. Fixed text gives either a
// match or a definite no-match. Inputs with "\n" or a 0xFF byte make match_fast decline, leaving
// them to the engine.
TEST(FastPathUse, OrdinaryInputsSkipTheEngine) {
  auto identity = [](std::string_view v) -> expected<std::string, std::string> { return std::string(v); };
  auto wildcard = UrlPatternComponent::compile("*", identity, default_options());
  ASSERT_TRUE(wildcard.has_value());
  auto fast = wildcard->match_fast("/some/path");
  ASSERT_TRUE(fast.has_value());
  // The outer value means the fast path answered; the inner one means it matched.
  ASSERT_TRUE(fast->has_value());
  EXPECT_EQ(**fast, (UrlPatternGroups{{"0", "/some/path"}}));
  auto fixed = UrlPatternComponent::compile("localhost", identity, default_options());
  ASSERT_TRUE(fixed.has_value());
  ASSERT_TRUE(fixed->match_fast("localhost").has_value());
  EXPECT_TRUE(fixed->match_fast("localhost")->has_value());
  ASSERT_TRUE(fixed->match_fast("localhost2").has_value());
  EXPECT_FALSE(fixed->match_fast("localhost2")->has_value());
  // Unusual input goes the full way.
  EXPECT_FALSE(wildcard->match_fast("a\nb").has_value());
  EXPECT_FALSE(fixed->match_fast("local\xFFhost").has_value());
}

// --- errors and "no match" are kept apart --------------------------------------------------

TEST(UrlPatternOutcome, ErrorNoMatchAndMatch) {
  // exec returns an expected that holds an optional: an error sits in the expected, while no match
  // is an empty optional inside it. Unparsable input and an unparsable base both give no match;
  // only a base given together with an init dictionary is an error.
  auto pattern = UrlPattern::create("https://example.test/:id");
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  auto hit = pattern->exec("https://example.test/42");
  ASSERT_TRUE(hit.has_value());
  ASSERT_TRUE(hit->has_value());
  EXPECT_EQ((*hit)->pathname.groups, (UrlPatternGroups{{"id", "42"}}));
  // The extra segment fails because ":id" matches a single segment.
  auto miss = pattern->exec("https://example.test/42/43");
  ASSERT_TRUE(miss.has_value());
  EXPECT_FALSE(miss->has_value());
  auto unparsable = pattern->exec("https://exa mple.test/");
  ASSERT_TRUE(unparsable.has_value());
  EXPECT_FALSE(unparsable->has_value());
  auto bad_base = pattern->exec("/42", std::string_view("not a base"));
  ASSERT_TRUE(bad_base.has_value());
  EXPECT_FALSE(bad_base->has_value());
  auto relative = pattern->exec("/42", std::string_view("https://example.test/base"));
  ASSERT_TRUE(relative.has_value());
  EXPECT_TRUE(relative->has_value());
  // Passing a base with an init dictionary is rejected by exec, test and create alike; only exec's
  // error text is compared with the constant.
  UrlPatternInit init;
  init.pathname = "/42";
  auto init_with_base = pattern->exec(init, std::string_view("https://example.test/"));
  ASSERT_FALSE(init_with_base.has_value());
  EXPECT_EQ(init_with_base.error(), kUrlPatternErrorBaseUrlWithInit);
  EXPECT_FALSE(pattern->test(init, std::string_view("https://example.test/")).has_value());
  EXPECT_FALSE(UrlPattern::create(init, std::string_view("https://example.test/")).has_value());
}

// "(a*)*b" nests quantifiers. On 100000 "a"s with no "b", backtracking exceeds the step budget,
// and exec reports kRegexStepBudgetExceeded instead of returning false.
TEST(UrlPatternBudget, PathologicalRegexpGroupIsAnErrorWhenMatched) {
  UrlPatternInit init;
  init.pathname = "(a*)*b";
  auto pattern = UrlPattern::create(init);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_TRUE(pattern->has_regexp_groups());
  UrlPatternInit input;
  input.pathname = std::string(100000, 'a');
  auto result = pattern->exec(input);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), kRegexStepBudgetExceeded);
  EXPECT_FALSE(pattern->test(input).has_value());
  // The same compiled pattern still matches a short input afterwards, so a spent budget does not
  // carry over from one call to the next.
  input.pathname = "aaab";
  auto fine = pattern->exec(input);
  ASSERT_TRUE(fine.has_value());
  EXPECT_TRUE(fine->has_value());
}

TEST(UrlPatternRegexp, UnsupportedSyntaxIsATypeError) {
  // A lookbehind, a Unicode property escape and a backreference: each must fail at create, with an
  // error that contains kRegexUnsupportedPrefix.
  for (const char* pathname : {"/((?<=a)b)", "/(\\p{L})", "/((?:a)\\1)"}) {
    UrlPatternInit init;
    init.pathname = pathname;
    auto pattern = UrlPattern::create(init);
    ASSERT_FALSE(pattern.has_value()) << pathname;
    EXPECT_NE(pattern.error().find(kRegexUnsupportedPrefix), std::string::npos) << pattern.error();
  }
}

// The capture named "x" inside foo's regexp gets no entry of its own, so "/a/b" yields exactly foo
// = "a" and bar = "b", in that order.
TEST(UrlPatternGroupsOrder, NamedGroupInsideARegexpKeepsLaterNamesInPlace) {
  UrlPatternInit init;
  init.pathname = "/:foo((?<x>a))/:bar";
  auto pattern = UrlPattern::create(init);
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  UrlPatternInit input;
  input.pathname = "/a/b";
  auto result = pattern->exec(input);
  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->pathname.groups, (UrlPatternGroups{{"foo", "a"}, {"bar", "b"}}));
}

TEST(UrlPatternIgnoreCase, AppliesToPathSearchAndHashOnly) {
  // The case of each input differs from the pattern's in path, search and hash; with ignore_case
  // set these still match, and the plain pattern below does not.
  auto pattern = UrlPattern::create("https://example.test/Foo?Bar#Baz", std::nullopt, UrlPatternOptions{true});
  ASSERT_TRUE(pattern.has_value()) << pattern.error();
  EXPECT_EQ(*pattern->test("https://example.test/fOO?bAR#bAZ"), true);
  auto plain = UrlPattern::create("https://example.test/Foo?Bar#Baz");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ(*plain->test("https://example.test/fOO?bAR#bAZ"), false);
  EXPECT_EQ(*plain->test("https://example.test/Foo?Bar#Baz"), true);
  // Only the protocol is set, and the input gives it in upper case.
  UrlPatternInit protocol_only;
  protocol_only.protocol = "https";
  auto protocol_pattern = UrlPattern::create(protocol_only, std::nullopt, UrlPatternOptions{true});
  ASSERT_TRUE(protocol_pattern.has_value());
  UrlPatternInit upper;
  upper.protocol = "HTTPS";
  // The protocol is canonicalised to lower case before matching either way.
  EXPECT_EQ(*protocol_pattern->test(upper), true);
}

TEST(UrlPatternRegexpGroups, ReportedPerPattern) {
  struct Case {
    const char* pattern;
    bool has_groups;
  };
  // Plain wildcards, names, a whole "(.*)" and an optional group report no regexp groups. A custom
  // regexp such as "\d+", or alternation in the hostname, reports one.
  for (const Case& c : {Case{"https://example.test/*", false}, Case{"https://example.test/:id", false},
                        Case{"https://example.test/:id(\\d+)", true}, Case{"https://(a|b).test/", true},
                        Case{"https://example.test/(.*)", false}, Case{"https://example.test/{x}?", false}}) {
    auto pattern = UrlPattern::create(c.pattern);
    ASSERT_TRUE(pattern.has_value()) << c.pattern << ": " << pattern.error();
    EXPECT_EQ(pattern->has_regexp_groups(), c.has_groups) << c.pattern;
  }
}

// --- tokenizer ----------------------------------------------------------------------------

struct TokenCase {
  const char* input;
  // Each pair is a token's type and value, in order.
  std::vector<std::pair<TokenType, std::string>> tokens;  // the end token not listed
};

void PrintTo(const TokenCase& c, std::ostream* os) { *os << kabuk::testing::case_text(c.input); }

class Tokenizer : public ::testing::TestWithParam<TokenCase> {};

// Strict tokenizing must give one token per listed pair plus an end token, whose index is the
// input's byte length; for "/:id" that is 4.
TEST_P(Tokenizer, Strict) {
  auto tokens = tokenize(GetParam().input, TokenizePolicy::strict);
  ASSERT_TRUE(tokens.has_value()) << tokens.error();
  ASSERT_EQ(tokens->size(), GetParam().tokens.size() + 1);
  for (std::size_t i = 0; i < GetParam().tokens.size(); ++i) {
    EXPECT_EQ((*tokens)[i].type, GetParam().tokens[i].first) << i;
    EXPECT_EQ((*tokens)[i].value, GetParam().tokens[i].second) << i;
  }
  EXPECT_EQ(tokens->back().type, TokenType::end);
  EXPECT_EQ(tokens->back().index, std::string_view(GetParam().input).size());
}

// A regexp token's value drops its outer parentheses but keeps inner "(?:...)". An escaped char
// drops the backslash. A name may hold "$", "_", digits after the first character and non-ASCII
// letters, and a four-byte sequence stays one character token.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Tokenizer,
    ::testing::Values(
        TokenCase{"", {}},
        TokenCase{"/:id", {{TokenType::character, "/"}, {TokenType::name, "id"}}},
        TokenCase{"{a}?", {{TokenType::open, "{"}, {TokenType::character, "a"}, {TokenType::close, "}"},
                           {TokenType::other_modifier, "?"}}},
        TokenCase{"(\\d+)*", {{TokenType::regexp, "\\d+"}, {TokenType::asterisk, "*"}}},
        TokenCase{"((?:a)|b)", {{TokenType::regexp, "(?:a)|b"}}},
        TokenCase{"\\:x", {{TokenType::escaped_char, ":"}, {TokenType::character, "x"}}},
        TokenCase{":caf\xC3\xA9+", {{TokenType::name, "caf\xC3\xA9"}, {TokenType::other_modifier, "+"}}},
        TokenCase{":$_a1", {{TokenType::name, "$_a1"}}},
        TokenCase{"\xF0\x9F\x9A\xB2", {{TokenType::character, "\xF0\x9F\x9A\xB2"}}}));

TEST(TokenizerErrors, StrictFailsLenientMarks) {
  // Each input is malformed: a trailing backslash, ":" with no name, a name starting with a digit,
  // an empty group, "(?" not followed by ":", a nested capture, non-ASCII in a regexp, or an
  // unclosed group.
  for (const char* input : {"\\", ":", ":1", "()", "(?a)", "(a(b))", "(caf\xC3\xA9)", "(a", "(a\\"}) {
    auto strict = tokenize(input, TokenizePolicy::strict);
    ASSERT_FALSE(strict.has_value()) << input;
    EXPECT_EQ(strict.error().substr(0, kTokenizerErrorPrefix.size()), kTokenizerErrorPrefix);
    // Lenient tokenizing must still succeed, mark the trouble with an invalid_char token and end
    // with the end token.
    auto lenient = tokenize(input, TokenizePolicy::lenient);
    ASSERT_TRUE(lenient.has_value()) << input;
    bool marked = false;
    for (const Token& t : *lenient) marked = marked || t.type == TokenType::invalid_char;
    EXPECT_TRUE(marked) << input;
    EXPECT_EQ(lenient->back().type, TokenType::end);
  }
}

// --- constructor strings -----------------------------------------------------------------

TEST(ConstructorString, SplitsIntoComponents) {
  struct Case {
    const char* input;
    // Listed in UrlPatternInit's member order: protocol, username, password, hostname, port,
    // pathname, search, hash, then a ninth member that the loop never compares.
    UrlPatternInit expected;
  };
  // In the first row the escaped "\?" stays in the pathname, so only the later unescaped "?" opens
  // the search. A given host with no port yields port "", not absent. "#frag" alone fills in
  // pathname "/" and search "". In "data:text" the ":text" reads as a group name, so the whole
  // text stays a pathname, while "data:,text" splits off the protocol.
  const Case cases[] = {
      {"https://user\\:pw@example.test:8080/p/*\\?q=1#h",
       {"https", "user", "pw", "example.test", "8080", "/p/*", "q=1", "h", std::nullopt}},
      // ":name" is a group, so an unescaped ":" before letters does not end the user name,
      // and "*?" is an optional wildcard rather than the start of the search.
      {"https://user:pw@example.test/p/*?q=1#h",
       {"https", "user:pw", std::nullopt, "example.test", "", "/p/*?q=1", "", "h", std::nullopt}},
      {"http://localhost:3000/*", {"http", std::nullopt, std::nullopt, "localhost", "3000", "/*",
                                   std::nullopt, std::nullopt, std::nullopt}},
      {"https://example.test", {"https", std::nullopt, std::nullopt, "example.test", "", std::nullopt,
                                std::nullopt, std::nullopt, std::nullopt}},
      {"https://example.test#frag", {"https", std::nullopt, std::nullopt, "example.test", "", "/", "",
                                     "frag", std::nullopt}},
      {"/path?x", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/path", "x",
                   std::nullopt, std::nullopt}},
      {"data:,text", {"data", std::nullopt, std::nullopt, "", "", ",text", std::nullopt, std::nullopt,
                      std::nullopt}},
      {"data:text", {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "data:text",
                     std::nullopt, std::nullopt, std::nullopt}},
      {"https://[\\:\\:1]:99/", {"https", std::nullopt, std::nullopt, "[\\:\\:1]", "99", "/", std::nullopt,
                                 std::nullopt, std::nullopt}},
  };
  // Only the eight URL components are compared.
  for (const Case& c : cases) {
    auto init = parse_a_constructor_string(c.input);
    ASSERT_TRUE(init.has_value()) << c.input << ": " << init.error();
    EXPECT_EQ(init->protocol, c.expected.protocol) << c.input;
    EXPECT_EQ(init->username, c.expected.username) << c.input;
    EXPECT_EQ(init->password, c.expected.password) << c.input;
    EXPECT_EQ(init->hostname, c.expected.hostname) << c.input;
    EXPECT_EQ(init->port, c.expected.port) << c.input;
    EXPECT_EQ(init->pathname, c.expected.pathname) << c.input;
    EXPECT_EQ(init->search, c.expected.search) << c.input;
    EXPECT_EQ(init->hash, c.expected.hash) << c.input;
  }
}

// --- canonicalisation ------------------------------------------------------------------

TEST(Canonicalization, ComponentTexts) {
  // Worked examples per component: the username percent-encodes space and "@", the password
  // encodes ":", and the port drops a leading zero and the scheme's default while refusing 70000.
  // The pathname resolves ".." and encodes the space, but keeps a path without a leading "/"
  // relative.
  EXPECT_EQ(*canonicalize_a_protocol("HTTPS"), "https");
  EXPECT_FALSE(canonicalize_a_protocol("ht tp").has_value());
  EXPECT_EQ(*canonicalize_a_username("us er@"), "us%20er%40");
  EXPECT_EQ(*canonicalize_a_password("p:w"), "p%3Aw");
  EXPECT_EQ(*canonicalize_a_hostname("EXAMPLE.test"), "example.test");
  EXPECT_FALSE(canonicalize_a_hostname("bad host").has_value());
  EXPECT_EQ(*canonicalize_an_ipv6_hostname("[::AB]"), "[::ab]");
  EXPECT_FALSE(canonicalize_an_ipv6_hostname("[::g]").has_value());
  EXPECT_EQ(*canonicalize_a_port("0443"), "443");
  EXPECT_EQ(*canonicalize_a_port("443", std::string_view("https")), "");
  EXPECT_EQ(*canonicalize_a_port("443", std::string_view("http")), "443");
  EXPECT_FALSE(canonicalize_a_port("70000").has_value());
  EXPECT_EQ(*canonicalize_a_pathname("/a/../b c"), "/b%20c");
  EXPECT_EQ(*canonicalize_a_pathname("x/y"), "x/y");
  // The opaque pathname keeps its space, while search encodes "'" and hash encodes "`".
  EXPECT_EQ(*canonicalize_an_opaque_pathname("a b"), "a b");
  EXPECT_EQ(*canonicalize_a_search("a b'"), "a%20b%27");
  EXPECT_EQ(*canonicalize_a_hash("a b`"), "a%20b%60");
  // Empty text canonicalises to empty for each listed function; the port and IPv6 functions are
  // left out of this loop.
  for (auto f : {canonicalize_a_protocol, canonicalize_a_username, canonicalize_a_password,
                 canonicalize_a_hostname, canonicalize_a_pathname, canonicalize_an_opaque_pathname,
                 canonicalize_a_search, canonicalize_a_hash}) {
    EXPECT_EQ(*f(""), "");
  }
}

// A relative pathname is canonicalized behind a one-segment prefix that is taken off again;
// when dot segments climb past that prefix, nothing of the path is left.
TEST(Canonicalization, RelativePathnameClimbingPastItsPrefixIsEmpty) {
  // "%2e%2E" counts as a dot segment just like "..". A climb that stays inside the path keeps a
  // trailing slash ("a/b/.." gives "a/"), and a lone ".." comes back unchanged.
  struct Row {
    const char* value;
    const char* expected;
  } rows[] = {
      {"tptfhi/..", ""}, {"a/../..", ""},  {"a/%2e%2E", ""},   {"-/..", ""},
      {"a/b/..", "a/"},  {"a/.", "a/"},    {"..", ".."},       {"a/./b", "a/b"},
  };
  for (const Row& row : rows) {
    // Held in an optional so ASSERT_NO_THROW can wrap the call, which makes a throw fail the row
    // instead of ending the test run.
    std::optional<expected<std::string, std::string>> result;
    ASSERT_NO_THROW(result.emplace(canonicalize_a_pathname(row.value))) << row.value;
    ASSERT_TRUE(result->has_value()) << row.value << ": " << result->error();
    EXPECT_EQ(**result, row.expected) << row.value;
  }
}

// The pattern's pathname canonicalises to empty. "other/.." also canonicalises to empty and so
// matches, while "other" keeps its text and does not.
TEST(UrlPatternInitPathname, ClimbingPastTheRelativePrefixCompilesAndMatches) {
  UrlPatternInit init;
  init.pathname = "tptfhi/..";
  std::optional<expected<UrlPattern, std::string>> pattern;
  ASSERT_NO_THROW(pattern.emplace(UrlPattern::create(init)));
  ASSERT_TRUE(pattern->has_value()) << pattern->error();
  EXPECT_EQ((*pattern)->pathname(), "");
  // An input of the same kind canonicalizes to the same empty pathname, and a plain one
  // does not.
  UrlPatternInit input;
  input.pathname = "other/..";
  std::optional<expected<bool, std::string>> matched;
  ASSERT_NO_THROW(matched.emplace((*pattern)->test(input)));
  ASSERT_TRUE(matched->has_value()) << matched->error();
  EXPECT_TRUE(**matched);
  input.pathname = "other";
  EXPECT_FALSE(*(*pattern)->test(input));
}

}  // namespace
}  // namespace kabuk::url
