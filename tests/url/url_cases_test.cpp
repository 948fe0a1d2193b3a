// Our own URL cases: the shapes the shell uses, the state overrides behind the URL API
// setters, and the host and percent-encoding algorithms on their own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "support/case_text.h"
#include "url/host.h"
#include "url/percent_encode.h"
#include "url/url.h"

namespace {

using kabuk::url::State;
using kabuk::url::Url;

// Parses from a heap block of exactly the input's size, so over-reads reach the sanitizer.
std::optional<Url> parse_exact(std::string_view input, const Url* base = nullptr) {
  std::unique_ptr<char[]> block(new char[input.size()]);
  std::memcpy(block.get(), input.data(), input.size());
  return kabuk::url::parse(std::string_view(block.get(), input.size()), base);
}

bool override_exact(Url& url, std::string_view input, State state) {
  std::unique_ptr<char[]> block(new char[input.size()]);
  std::memcpy(block.get(), input.data(), input.size());
  return kabuk::url::basic_parse(std::string_view(block.get(), input.size()), nullptr, url,
                                 state);
}

struct Shape {
  const char* input;
  const char* href;
  const char* protocol;
  const char* host;
  const char* hostname;
  const char* port;
  const char* pathname;
  const char* search;
  const char* hash;
  const char* origin;
};

void PrintTo(const Shape& s, std::ostream* os) { *os << kabuk::testing::case_text(s.input); }

class ShellShapes : public testing::TestWithParam<Shape> {};

TEST_P(ShellShapes, ParseIntoEveryComponent) {
  const Shape& s = GetParam();
  const auto url = parse_exact(s.input);
  ASSERT_TRUE(url.has_value()) << s.input;
  EXPECT_EQ(url->href(), s.href);
  EXPECT_EQ(url->protocol(), s.protocol);
  EXPECT_EQ(url->username, "");
  EXPECT_EQ(url->password, "");
  EXPECT_EQ(url->host_text(), s.host);
  EXPECT_EQ(url->hostname(), s.hostname);
  EXPECT_EQ(url->port_text(), s.port);
  EXPECT_EQ(url->pathname(), s.pathname);
  EXPECT_EQ(url->search(), s.search);
  EXPECT_EQ(url->hash(), s.hash);
  EXPECT_EQ(url->origin(), s.origin);
  const auto again = parse_exact(url->href());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *url);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellShapes,
    testing::Values(
        Shape{"https://example.test/", "https://example.test/", "https:", "example.test",
              "example.test", "", "/", "", "", "https://example.test"},
        Shape{"http://localhost:3000/x?y#z", "http://localhost:3000/x?y#z", "http:",
              "localhost:3000", "localhost", "3000", "/x", "?y", "#z",
              "http://localhost:3000"},
        Shape{"kabuk://localhost/index.html", "kabuk://localhost/index.html", "kabuk:",
              "localhost", "localhost", "", "/index.html", "", "", "null"},
        Shape{"  HTTPS://Example.TEST:443/a/../b/./c?q#f \n", "https://example.test/b/c?q#f",
              "https:", "example.test", "example.test", "", "/b/c", "?q", "#f",
              "https://example.test"},
        Shape{"https://example.test/%2e%2E/x/%2e/", "https://example.test/x/", "https:",
              "example.test", "example.test", "", "/x/", "", "", "https://example.test"},
        Shape{"file:///C|/dir/../file.txt", "file:///C:/file.txt", "file:", "", "", "",
              "/C:/file.txt", "", "", "null"}));

TEST(UrlParse, ResolvesAgainstABase) {
  const auto base = parse_exact("http://localhost:3000/app/page?q#f");
  ASSERT_TRUE(base.has_value());
  struct Row {
    const char* input;
    const char* href;
  } rows[] = {
      {"other", "http://localhost:3000/app/other"},
      {"../up", "http://localhost:3000/up"},
      {"/root", "http://localhost:3000/root"},
      {"?x", "http://localhost:3000/app/page?x"},
      {"#g", "http://localhost:3000/app/page?q#g"},
      {"", "http://localhost:3000/app/page?q"},
      {"//example.test/p", "http://example.test/p"},
      {"\\\\example.test\\p", "http://example.test/p"},
      {"https:x", "https://x/"},
      {"http:x", "http://localhost:3000/app/x"},
  };
  for (const auto& row : rows) {
    const auto url = parse_exact(row.input, &*base);
    ASSERT_TRUE(url.has_value()) << row.input;
    EXPECT_EQ(url->href(), row.href) << row.input;
  }
}

TEST(UrlParse, DotSegmentsPortsAndOddPaths) {
  struct Row {
    const char* input;
    const char* base;
    const char* href;  // nullptr: the parse fails
  } rows[] = {
      {"http://example.com/foo/%2e%2", nullptr, "http://example.com/foo/%2e%2"},
      {"http://example.com/foo/%2e./%2e%2e/.%2e/%2e.bar", nullptr, "http://example.com/%2e.bar"},
      {"http://example.com////../..", nullptr, "http://example.com//"},
      {"http://example.com/foo/bar//../..", nullptr, "http://example.com/foo/"},
      {"http://example.com/foo/bar//..", nullptr, "http://example.com/foo/bar/"},
      {"file:..", "http://www.example.com/test", "file:///"},
      {"\\\\x\\hello", "http://example.org/foo/bar", "http://x/hello"},
      {"\\x\\hello", "http://example.org/foo/bar", "http://example.org/x/hello"},
      {"::", "http://example.org/foo/bar", "http://example.org/foo/::"},
      {"http://f:b/c", "http://example.org/foo/bar", nullptr},
      {"http://f:00000000000000/c", nullptr, "http://f:0/c"},
      {"http://f:00000000000000000000080/c", nullptr, "http://f/c"},
      {"http://f:4294967377/c", nullptr, nullptr},
      {"web+demo:/.//not-a-host/", nullptr, "web+demo:/.//not-a-host/"},
      {"web+demo:/path/..//not-a-host/", nullptr, "web+demo:/.//not-a-host/"},
      {"file:///C:/../..", nullptr, "file:///C:/"},
      {"http://[1:0::]", nullptr, "http://[1::]/"},
      {"sc://\xC3\xB1", nullptr, "sc://%C3%B1"},
      {"a:\t foo.com", "http://example.org/foo/bar", "a: foo.com"},
      {"#\xCE\xB2", "http://example.org/foo/bar", "http://example.org/foo/bar#%CE%B2"},
      {"data:/../", nullptr, "data:/"},
      {"/..//x", "kabuk://h/", "kabuk://h//x"},
      {"kabuk:/..//x", nullptr, "kabuk:/.//x"},
  };
  for (const auto& row : rows) {
    std::optional<Url> base;
    if (row.base) {
      base = parse_exact(row.base);
      ASSERT_TRUE(base.has_value()) << row.base;
    }
    const auto url = parse_exact(row.input, base ? &*base : nullptr);
    if (!row.href) {
      EXPECT_FALSE(url.has_value()) << row.input;
      continue;
    }
    ASSERT_TRUE(url.has_value()) << row.input;
    EXPECT_EQ(url->href(), row.href) << row.input;
    const auto again = parse_exact(url->href());
    ASSERT_TRUE(again.has_value()) << row.input;
    EXPECT_EQ(again->href(), row.href) << row.input;
  }
}

TEST(UrlParse, FailsWithoutAUsableBase) {
  const auto opaque = parse_exact("kabuk:opaque");
  ASSERT_TRUE(opaque.has_value());
  EXPECT_TRUE(opaque->has_opaque_path());
  for (const char* input : {"relative", "", "/x", "?q"}) {
    EXPECT_FALSE(parse_exact(input).has_value()) << input;
    EXPECT_FALSE(parse_exact(input, &*opaque).has_value()) << input;
  }
  const auto fragment_only = parse_exact("#frag", &*opaque);
  ASSERT_TRUE(fragment_only.has_value());
  EXPECT_EQ(fragment_only->href(), "kabuk:opaque#frag");
}

TEST(UrlParse, RefusesBadAuthorities) {
  for (const char* input :
       {"http://", "http://user@/", "http://[::1/", "http://a b/", "http://example.test:65536/",
        "http://example.test:8o/", "http://1.2.3.256/", "http://0x100000000/",
        "http://%zz%41%/", "http://a%2Fb/", "https://\xFF/"}) {
    EXPECT_FALSE(parse_exact(input).has_value()) << input;
  }
}

TEST(UrlParse, ReplacesIllFormedUtf8OutsideTheHost) {
  struct Row {
    const char* input;
    const char* href;
  } rows[] = {
      {"http://x/\xFF", "http://x/%EF%BF%BD"},
      {"http://x/a\xE2\x98z", "http://x/a%EF%BF%BDz"},        // one replacement per subpart
      {"http://x/\xC0\x80", "http://x/%EF%BF%BD%EF%BF%BD"},  // never a lead byte
      {"http://x/?\xED\xA0\x80", "http://x/?%EF%BF%BD%EF%BF%BD%EF%BF%BD"},  // a surrogate
      {"http://x/#\xF4\x90\x80\x80", "http://x/#%EF%BF%BD%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {"http://x/\xE2\x98\x83", "http://x/%E2%98%83"},
      // Decoding comes first: a tab inside a sequence does not mend it.
      {"http://x/\xE2\t\x98\x83", "http://x/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
  };
  for (const auto& row : rows) {
    const auto url = parse_exact(row.input);
    ASSERT_TRUE(url.has_value()) << row.href;
    EXPECT_EQ(url->href(), row.href);
  }
}

TEST(UrlParse, RemovesTabsAndNewlinesAnywhere) {
  const auto url = parse_exact("ht\ttp://exa\nmple.test/p\rath?q\tq#f\nf");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->href(), "http://example.test/path?qq#ff");
}

TEST(UrlParse, KeepsCredentialsAndEncodesThem) {
  const auto url = parse_exact("https://us er:pa:ss@w@example.test/");
  ASSERT_TRUE(url.has_value());
  EXPECT_EQ(url->username, "us%20er");
  EXPECT_EQ(url->password, "pa%3Ass%40w");
  EXPECT_EQ(url->href(), "https://us%20er:pa%3Ass%40w@example.test/");
  EXPECT_EQ(url->origin(), "https://example.test");
}

// The URL API setters run the basic parser over an existing URL with a state override.
struct Override {
  const char* url;
  State state;
  const char* input;
  bool result;
  const char* href;  // the URL afterwards
};

// The instantiation names the setter; this, what it is given and on which URL.
void PrintTo(const Override& o, std::ostream* os) {
  *os << kabuk::testing::case_text(o.url) << " <- " << kabuk::testing::case_text(o.input);
}

class StateOverrides : public testing::TestWithParam<Override> {};

TEST_P(StateOverrides, ChangeOnlyWhatTheSetterMay) {
  const Override& o = GetParam();
  auto url = parse_exact(o.url);
  ASSERT_TRUE(url.has_value()) << o.url;
  EXPECT_EQ(override_exact(*url, o.input, o.state), o.result) << o.url << " <- " << o.input;
  EXPECT_EQ(url->href(), o.href) << o.url << " <- " << o.input;
}

// The protocol setter parses its value followed by ":".
INSTANTIATE_TEST_SUITE_P(
    Protocol, StateOverrides,
    testing::Values(
        Override{"http://example.test/", State::scheme_start, "https:", true,
                 "https://example.test/"},
        Override{"http://example.test/", State::scheme_start, "WS:", true, "ws://example.test/"},
        Override{"http://example.test:443/", State::scheme_start, "https:", true,
                 "https://example.test/"},
        Override{"https://example.test:8080/", State::scheme_start, "http:", true,
                 "http://example.test:8080/"},
        Override{"http://example.test/", State::scheme_start, "kabuk:", true,
                 "http://example.test/"},
        Override{"kabuk://localhost/index.html", State::scheme_start, "http:", true,
                 "kabuk://localhost/index.html"},
        Override{"kabuk://localhost/index.html", State::scheme_start, "other:", true,
                 "other://localhost/index.html"},
        Override{"http://user@example.test/", State::scheme_start, "file:", true,
                 "http://user@example.test/"},
        Override{"http://example.test:8080/", State::scheme_start, "file:", true,
                 "http://example.test:8080/"},
        Override{"file:///x", State::scheme_start, "http:", true, "file:///x"},
        Override{"http://example.test/", State::scheme_start, "1http:", false,
                 "http://example.test/"},
        Override{"http://example.test/", State::scheme_start, "ht tp:", false,
                 "http://example.test/"}));

// The port setter (after it has handled the empty string itself).
INSTANTIATE_TEST_SUITE_P(
    Port, StateOverrides,
    testing::Values(
        Override{"http://example.test/", State::port, "8080", true, "http://example.test:8080/"},
        Override{"http://example.test:8080/", State::port, "80", true, "http://example.test/"},
        Override{"https://example.test:8080/", State::port, "443", true,
                 "https://example.test/"},
        Override{"http://example.test/", State::port, "3000abc", true,
                 "http://example.test:3000/"},
        Override{"http://example.test/", State::port, "00081", true, "http://example.test:81/"},
        Override{"http://example.test/", State::port, "65536", false, "http://example.test/"},
        Override{"http://example.test:1/", State::port, "abc", false, "http://example.test:1/"},
        Override{"http://example.test:1/", State::port, "", false, "http://example.test:1/"},
        Override{"kabuk://localhost/", State::port, "80", true, "kabuk://localhost:80/"}));

// The hostname setter.
INSTANTIATE_TEST_SUITE_P(
    Hostname, StateOverrides,
    testing::Values(
        Override{"http://example.test/x", State::hostname, "Other.TEST", true,
                 "http://other.test/x"},
        Override{"http://example.test:3000/x", State::hostname, "other.test", true,
                 "http://other.test:3000/x"},
        Override{"http://example.test/x", State::hostname, "[0:0::1]", true, "http://[::1]/x"},
        Override{"http://example.test/x", State::hostname, "host/ignored", true,
                 "http://host/x"},
        Override{"http://example.test/x", State::hostname, "other.test:8080", false,
                 "http://example.test/x"},
        Override{"http://example.test/x", State::hostname, "", false, "http://example.test/x"},
        Override{"http://example.test/x", State::hostname, "exa mple", false,
                 "http://example.test/x"},
        Override{"http://example.test/x", State::hostname, "0x7f.1", true,
                 "http://127.0.0.1/x"},
        Override{"kabuk://localhost/index.html", State::hostname, "", true,
                 "kabuk:///index.html"},
        Override{"kabuk://u@localhost/index.html", State::hostname, "", false,
                 "kabuk://u@localhost/index.html"},
        Override{"file:///C:/x", State::hostname, "localhost", true, "file:///C:/x"},
        Override{"file:///x", State::hostname, "Example.test", true,
                 "file://example.test/x"}));

// The host setter, which takes a port along.
INSTANTIATE_TEST_SUITE_P(
    Host, StateOverrides,
    testing::Values(
        Override{"http://example.test/", State::host, "other.test:8080", true,
                 "http://other.test:8080/"},
        Override{"http://example.test:8080/", State::host, "other.test", true,
                 "http://other.test:8080/"},
        Override{"http://example.test/", State::host, "other.test:80", true,
                 "http://other.test/"},
        Override{"http://example.test/", State::host, "other.test:99999", false,
                 "http://other.test/"}));

TEST(StateOverride, StatesThatNeedABaseFailWithoutOne) {
  for (State state : {State::relative, State::relative_slash, State::no_scheme}) {
    Url url;
    EXPECT_FALSE(override_exact(url, "x", state)) << static_cast<int>(state);
  }
}

TEST(StateOverride, OpaquePathStartsAnOpaquePath) {
  Url url;
  url.scheme = "kabuk";
  EXPECT_TRUE(override_exact(url, "a b\x01", State::opaque_path));
  EXPECT_EQ(url.href(), "kabuk:a b%01");
}

TEST(StateOverride, PathStartAddsASegmentToAHostlessUrl) {
  auto url = parse_exact("kabuk:/a");
  ASSERT_TRUE(url.has_value());
  url->path.clear();
  EXPECT_TRUE(override_exact(*url, "", State::path_start));
  EXPECT_EQ(url->pathname(), "/");
}

TEST(StateOverride, QueryAndFragmentKeepTheirDelimiters) {
  auto url = parse_exact("https://example.test/");
  ASSERT_TRUE(url.has_value());
  url->query.emplace();
  EXPECT_TRUE(override_exact(*url, "a b#c'", State::query));
  EXPECT_EQ(*url->query, "a%20b%23c%27");
  url->fragment.emplace();
  EXPECT_TRUE(override_exact(*url, "x y#z`", State::fragment));
  EXPECT_EQ(*url->fragment, "x%20y#z%60");
  url->path.clear();
  EXPECT_TRUE(override_exact(*url, "/a?b#c", State::path_start));
  EXPECT_EQ(url->pathname(), "/a%3Fb%23c");
}

struct HostRow {
  const char* input;
  bool is_opaque;
  std::optional<std::string> expected;
};

void PrintTo(const HostRow& row, std::ostream* os) {
  *os << kabuk::testing::case_text(row.input) << (row.is_opaque ? " (opaque)" : "");
}

class HostParser : public testing::TestWithParam<HostRow> {};

TEST_P(HostParser, SerialisesOrRefuses) {
  const HostRow& row = GetParam();
  EXPECT_EQ(kabuk::url::parse_host(row.input, row.is_opaque), row.expected) << row.input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostParser,
    testing::Values(
        HostRow{"EXAMPLE.test", false, "example.test"},
        HostRow{"%61.test", false, "a.test"},
        HostRow{"a%2Fb", false, std::nullopt},
        HostRow{"a%00b", false, std::nullopt},
        HostRow{"b\xC3\xBC" "cher.example", false, "xn--bcher-kva.example"},
        HostRow{"B\xC3\x9C" "CHER.example", false, "xn--bcher-kva.example"},
        HostRow{"\xC3\x9F.test", false, "xn--zca.test"},
        HostRow{"a\xE3\x80\x82" "b\xEF\xBC\x8E" "c\xEF\xBD\xA1" "d", false, "a.b.c.d"},
        HostRow{"-x--y-.test", false, "-x--y-.test"},
        HostRow{"xn--bcher-kva.example", false, "xn--bcher-kva.example"},
        HostRow{"xn--a.test", false, std::nullopt},
        HostRow{"XN--BCHER-KVA.example", false, "xn--bcher-kva.example"},
        HostRow{"a.xn--bcher-kva.\xC3\xBC", false, "a.xn--bcher-kva.xn--tda"},
        HostRow{"\xFF.test", false, std::nullopt},
        // A decoded NUL or other forbidden code point in a label that is not plain ASCII.
        HostRow{"\xC3\xBC%00x.test", false, std::nullopt},
        HostRow{"\xC3\xBC%25x.test", false, std::nullopt},
        HostRow{"\xC3\xBC%7Cx.test", false, std::nullopt},
        HostRow{"\xC2\xAD", false, std::nullopt},
        HostRow{"0x7f.1", false, "127.0.0.1"},
        HostRow{"127.1", false, "127.0.0.1"},
        HostRow{"0177.0.0.01", false, "127.0.0.1"},
        HostRow{"4294967295", false, "255.255.255.255"},
        HostRow{"4294967296", false, std::nullopt},
        HostRow{"1.2.3.4.", false, "1.2.3.4"},
        HostRow{"1.2.3.256", false, std::nullopt},
        HostRow{"256.2.3.4", false, std::nullopt},
        HostRow{"1.2.3.4.5", false, std::nullopt},
        HostRow{"0x", false, "0.0.0.0"},
        HostRow{"1.0x", false, "1.0.0.0"},
        HostRow{"99999999999999999999999", false, std::nullopt},
        HostRow{"a.09", false, std::nullopt},
        HostRow{"a.b9", false, "a.b9"},
        HostRow{"[0:0:0:0:0:0:0:1]", false, "[::1]"},
        HostRow{"[1:0:0:2:0:0:0:3]", false, "[1:0:0:2::3]"},
        HostRow{"[1:0:1:0:1:0:1:0]", false, "[1:0:1:0:1:0:1:0]"},
        HostRow{"[::]", false, "[::]"},
        HostRow{"[::FFFF:192.168.0.1]", false, "[::ffff:c0a8:1]"},
        HostRow{"[1::2::3]", false, std::nullopt},
        HostRow{"[1:2:3:4:5:6:7:8:9]", false, std::nullopt},
        HostRow{"[::1.2.3]", false, std::nullopt},
        HostRow{"[::01.2.3.4]", false, std::nullopt},
        HostRow{"[::1", false, std::nullopt},
        HostRow{"[", false, std::nullopt},
        HostRow{"[]", false, std::nullopt},
        HostRow{"\xC3\xBC%20x", true, "%C3%BC%20x"},
        HostRow{"A.B", true, "A.B"},
        HostRow{"a b", true, std::nullopt},
        HostRow{"a^b", true, std::nullopt},
        HostRow{"", true, ""}));

TEST(DomainToAscii, StrictModeAppliesStd3RulesAndDnsLengths) {
  EXPECT_EQ(kabuk::url::domain_to_ascii("Example.TEST", true), "example.test");
  EXPECT_EQ(kabuk::url::domain_to_ascii("b\xC3\xBC" "cher.example", true),
            "xn--bcher-kva.example");
  EXPECT_EQ(kabuk::url::domain_to_ascii("a_b.test", true), std::nullopt);
  EXPECT_EQ(kabuk::url::domain_to_ascii(std::string(64, 'a') + ".test", true), std::nullopt);
  EXPECT_EQ(kabuk::url::domain_to_ascii(std::string(63, 'a') + ".test", true),
            std::string(63, 'a') + ".test");
  EXPECT_EQ(kabuk::url::domain_to_ascii("a..test", true), std::nullopt);
  EXPECT_EQ(kabuk::url::domain_to_ascii("a.test.", true), "a.test.");
  EXPECT_EQ(kabuk::url::domain_to_ascii(std::string(254, 'a'), true), std::nullopt);
  // The URL parser's own mode allows both.
  EXPECT_EQ(kabuk::url::domain_to_ascii("a_b.test", false), "a_b.test");
  EXPECT_EQ(kabuk::url::domain_to_ascii(std::string(64, 'a') + ".test", false),
            std::string(64, 'a') + ".test");
  EXPECT_EQ(kabuk::url::domain_to_ascii("", false), std::nullopt);
}

// UTS #46 processing as the URL Standard sets it up: nontransitional, with the Bidi and
// ContextJ rules, hyphens never checked, and STD3 rules and DNS lengths only when strict.
TEST(DomainToAscii, Uts46ProcessingInBothModes) {
  const std::string long_label = [] {
    std::string label;
    for (int i = 0; i < 60; ++i) label += "\xC3\xBC";  // "xn--tda" and 59 "a": 66 bytes
    return label;
  }();
  const std::string long_label_ascii = "xn--tda" + std::string(59, 'a');
  struct Row {
    std::string input;
    std::optional<std::string> lenient;
    std::optional<std::string> strict;
  } rows[] = {
      // Symbols and emoji are valid under UTS #46.
      {"\xE2\x98\x83.test", "xn--n3h.test", "xn--n3h.test"},
      {"\xF0\x9F\x9A\xB2.com", "xn--h78h.com", "xn--h78h.com"},
      {"xn--n3h.test", "xn--n3h.test", "xn--n3h.test"},
      // Deviation characters are kept, upper case and full-width forms are mapped.
      {"fa\xC3\x9F.de", "xn--fa-hia.de", "xn--fa-hia.de"},
      {"\xC3\x96" "BB.at", "xn--bb-eka.at", "xn--bb-eka.at"},
      {"\xEF\xBC\xA1\xEF\xBC\xA2.test", "ab.test", "ab.test"},
      // Hyphens at the ends or in the third and fourth place are allowed in every label.
      {"\xC3\xBC-.test", "xn----dha.test", "xn----dha.test"},
      {"-\xC3\xBC.test", "xn----eha.test", "xn----eha.test"},
      {"ab--\xC3\xBC.test", "xn--ab---3ra.test", "xn--ab---3ra.test"},
      {"-a.test", "-a.test", "-a.test"},
      // Empty and over-long labels only fail when strict; a final empty root label never.
      {"\xC3\xBC..test", "xn--tda..test", std::nullopt},
      {long_label + ".test", long_label_ascii + ".test", std::nullopt},
      {"\xC3\xBC.test.", "xn--tda.test.", "xn--tda.test."},
      // A joiner outside its context, and a right-to-left label starting with a digit.
      {"a\xE2\x80\x8C" "b.test", std::nullopt, std::nullopt},
      {"1\xD7\x90.com", std::nullopt, std::nullopt},
      {"\xD7\x90" "1.com", "xn--1-zhc.com", "xn--1-zhc.com"},
      // An "xn--" label must decode to a valid label.
      {"xn--a.test", std::nullopt, std::nullopt},
      {"xn--pokxncvks", std::nullopt, std::nullopt},
      // A NUL is kept by UTS #46 without STD3 rules, so the forbidden-code-point check
      // must see it; it must not end the input early either.
      {std::string("\xC3\xBC\0x.test", 8), std::nullopt, std::nullopt},
      {std::string("a\0b", 3), std::nullopt, std::nullopt},
      {std::string("\xC3\xBC.test\0", 8), std::nullopt, std::nullopt},
      // STD3 rules refuse "_", also when it comes from a mapped full-width form, rather
      // than dropping it.
      {"\xC3\xBC_x.test", "xn--_x-wka.test", std::nullopt},
      {"\xC3\xBC\xEF\xBC\xBFx.test", "xn--_x-wka.test", std::nullopt},
      {"\xC3\xBC.a_b", "xn--tda.a_b", std::nullopt},
      // Soft hyphens are mapped away; nothing left is a failure.
      {"\xC2\xAD", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(kabuk::url::domain_to_ascii(row.input, false), row.lenient) << row.input;
    EXPECT_EQ(kabuk::url::domain_to_ascii(row.input, true), row.strict) << row.input;
  }
}

TEST(PercentEncoding, EachSetAddsItsCodePoints) {
  const std::string_view sample = " \"#'<>?`{}^/:;=@[\\]|$%&+,!()~\x01\x7f\xC3\xA9";
  struct Row {
    kabuk::url::EncodeSet set;
    const char* expected;
  } rows[] = {
      {kabuk::url::EncodeSet::c0_control, " \"#'<>?`{}^/:;=@[\\]|$%&+,!()~%01%7F%C3%A9"},
      {kabuk::url::EncodeSet::fragment, "%20%22#'%3C%3E?%60{}^/:;=@[\\]|$%&+,!()~%01%7F%C3%A9"},
      {kabuk::url::EncodeSet::query, "%20%22%23'%3C%3E?`{}^/:;=@[\\]|$%&+,!()~%01%7F%C3%A9"},
      {kabuk::url::EncodeSet::special_query,
       "%20%22%23%27%3C%3E?`{}^/:;=@[\\]|$%&+,!()~%01%7F%C3%A9"},
      {kabuk::url::EncodeSet::path,
       "%20%22%23'%3C%3E%3F%60%7B%7D%5E/:;=@[\\]|$%&+,!()~%01%7F%C3%A9"},
      {kabuk::url::EncodeSet::userinfo,
       "%20%22%23'%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C$%&+,!()~%01%7F%C3%A9"},
      {kabuk::url::EncodeSet::component,
       "%20%22%23'%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C!()~%01%7F"
       "%C3%A9"},
      {kabuk::url::EncodeSet::form_urlencoded,
       "%20%22%23%27%3C%3E%3F%60%7B%7D%5E%2F%3A%3B%3D%40%5B%5C%5D%7C%24%25%26%2B%2C%21%28%29"
       "%7E%01%7F%C3%A9"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(kabuk::url::utf8_percent_encode(sample, row.set), row.expected)
        << static_cast<int>(row.set);
  }
  EXPECT_EQ(kabuk::url::utf8_percent_encode("a b+c", kabuk::url::EncodeSet::form_urlencoded,
                                            true),
            "a+b%2Bc");
}

TEST(PercentEncoding, DecodesOnlyWholeEscapes) {
  struct Row {
    const char* input;
    const char* expected;
  } rows[] = {
      {"%41%62", "Ab"}, {"%zz%4", "%zz%4"}, {"%", "%"}, {"%%41", "%A"},
      {"100%", "100%"}, {"%e2%98%83", "\xE2\x98\x83"}, {"%4g", "%4g"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(kabuk::url::percent_decode(row.input), row.expected) << row.input;
  }
}

TEST(Ipv4, EndsInANumber) {
  struct Row {
    const char* input;
    bool expected;
  } rows[] = {
      {"1.2.3.4", true}, {"a.1", true},   {"a.0x1f", true}, {"a.0x", true}, {"1.", true},
      {"a.b", false},    {"", false},     {".", false},     {"1..", false}, {"a.1a", false},
      {"a.09", true},    {"a.0xg", false},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(kabuk::url::ends_in_a_number(row.input), row.expected) << row.input;
  }
}

TEST(Ipv4, NumberParserReportsRadixPrefixes) {
  const auto hex = kabuk::url::parse_ipv4_number("0xFf");
  ASSERT_TRUE(hex.has_value());
  EXPECT_EQ(hex->value, 255u);
  EXPECT_TRUE(hex->validation_error);
  const auto octal = kabuk::url::parse_ipv4_number("010");
  ASSERT_TRUE(octal.has_value());
  EXPECT_EQ(octal->value, 8u);
  EXPECT_TRUE(octal->validation_error);
  const auto decimal = kabuk::url::parse_ipv4_number("10");
  ASSERT_TRUE(decimal.has_value());
  EXPECT_EQ(decimal->value, 10u);
  EXPECT_FALSE(decimal->validation_error);
  EXPECT_FALSE(kabuk::url::parse_ipv4_number("08").has_value());
  EXPECT_FALSE(kabuk::url::parse_ipv4_number("").has_value());
  const auto huge = kabuk::url::parse_ipv4_number("0xffffffffffffffffffffffff");
  ASSERT_TRUE(huge.has_value());
  EXPECT_GT(huge->value, 0xffffffffu);
}

TEST(Origin, FollowsTheScheme) {
  struct Row {
    const char* input;
    const char* origin;
  } rows[] = {
      {"https://example.test:8443/x", "https://example.test:8443"},
      {"ws://example.test:80/", "ws://example.test"},
      {"ftp://[::1]:21/", "ftp://[::1]"},
      {"file:///etc/hosts", "null"},
      {"kabuk://localhost/", "null"},
      {"blob:https://example.test/uuid", "https://example.test"},
      {"blob:file:///x", "null"},
      {"blob:kabuk://localhost/", "null"},
  };
  for (const auto& row : rows) {
    const auto url = parse_exact(row.input);
    ASSERT_TRUE(url.has_value()) << row.input;
    EXPECT_EQ(url->origin(), row.origin) << row.input;
  }
}

TEST(Schemes, DefaultPortsAndSpecialSchemes) {
  EXPECT_EQ(kabuk::url::default_port("http"), 80);
  EXPECT_EQ(kabuk::url::default_port("https"), 443);
  EXPECT_EQ(kabuk::url::default_port("ws"), 80);
  EXPECT_EQ(kabuk::url::default_port("wss"), 443);
  EXPECT_EQ(kabuk::url::default_port("ftp"), 21);
  EXPECT_EQ(kabuk::url::default_port("file"), std::nullopt);
  EXPECT_EQ(kabuk::url::default_port("kabuk"), std::nullopt);
  for (const char* s : {"http", "https", "ws", "wss", "ftp", "file"}) {
    EXPECT_TRUE(kabuk::url::is_special_scheme(s)) << s;
  }
  for (const char* s : {"kabuk", "HTTP", "", "htt", "blob"}) {
    EXPECT_FALSE(kabuk::url::is_special_scheme(s)) << s;
  }
}

}  // namespace
