// The placeholder page as the built-in table serves it.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/assets/assets.h"
#include "framework/assets/built_in_table.h"

namespace {

std::string page() {
  kabuk::fw::BuiltInAssetProvider provider(kabuk::context::kabuk_built_in_assets());
  const auto bytes = provider.get("/index.html");
  // An absent page gives an empty string, so each test then fails on the content instead of
  // crashing.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Splits on newlines without keeping them; a text ending in a newline gives no empty last line, so
// the page's closing "</html>\n" yields 24 lines, not 25.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::string trim(std::string_view s) {
  // Trims spaces, tabs and newlines only; an all-blank text gives an empty string.
  const auto b = s.find_first_not_of(" \t\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\n");
  return std::string(s.substr(b, e - b + 1));
}

bool valid_utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3 and 11110xxx 4; any
    // other, a continuation byte 10xxxxxx among them, gives 0 and fails. For example, 0xC3 >> 5 is
    // 6, so 2 bytes.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      // Each following byte must have the form 10xxxxxx.
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

std::size_t count(const std::string& hay, std::string_view needle) {
  std::size_t n = 0;
  // Searching again from p + 1 counts overlapping matches too.
  for (auto p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

TEST(PlaceholderPage, SizeEncodingAndLineEnds) {
  const std::string p = page();
  EXPECT_EQ(p.size(), 647u);
  EXPECT_TRUE(valid_utf8(p));
  EXPECT_EQ(p.find('\r'), std::string::npos);
  EXPECT_EQ(p.find('\t'), std::string::npos);
  // "</html>\n" is 8 bytes, so the page ends in exactly one such line.
  EXPECT_EQ(p.rfind("</html>\n"), p.size() - 8);
  EXPECT_EQ(p.find("<!doctype html>\n"), 0u);
}

// Every line, indented by two spaces per level of nesting.
TEST(PlaceholderPage, StructureAndIndentation) {
  const auto lines = lines_of(page());
  struct Expect {
    int depth;
    std::string_view text;  // the line without its indentation; "*" for any text
  };
  const Expect expected[] = {
      {0, "<!doctype html>"},
      {0, "<html lang=\"tr\">"},
      {1, "<head>"},
      {2, "<meta charset=\"utf-8\" />"},
      {2, "<title>Orrinby Kelvatch</title>"},
      {2, "<style>"},
      {3, "body {"},
      {4, "*"}, {4, "*"}, {4, "*"}, {4, "*"}, {4, "*"}, {4, "*"}, {4, "*"}, {4, "*"},
      {3, "}"},
      {2, "</style>"},
      {1, "</head>"},
      {1, "<body>"},
      {2, "*"},  // the comment's first line
      {-1, "*"},  // its second line, aligned as the writer chose
      {2, "<p>Orrinby Kelvatch açılıyor…</p>"},
      {1, "</body>"},
      {0, "</html>"},
  };
  // The count must match exactly, so no line may be added or dropped.
  ASSERT_EQ(lines.size(), std::size(expected));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    const std::size_t indent = line.find_first_not_of(' ');
    // A line of spaces only, or an empty one, fails the test.
    ASSERT_NE(indent, std::string::npos) << "blank line " << i;
    // A depth of -1 leaves that line's indentation unchecked.
    if (expected[i].depth >= 0) {
      EXPECT_EQ(indent, static_cast<std::size_t>(2 * expected[i].depth)) << "line " << i;
    }
    if (expected[i].text != "*") {
      EXPECT_EQ(line.substr(indent), expected[i].text) << "line " << i;
    }
  }
}

TEST(PlaceholderPage, StyleHasOneBodyRuleWithDeclarationsInOrder) {
  const std::string p = page();
  EXPECT_EQ(count(p, "<style"), 1u);
  const auto open = p.find("<style>");
  const auto close = p.find("</style>");
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  // 7 is the length of "<style>"; the trimmed text between the tags is the whole style sheet.
  const std::string css = trim(std::string_view(p).substr(open + 7, close - open - 7));
  ASSERT_EQ(css.rfind("body", 0), 0u);
  const auto lbrace = css.find('{');
  ASSERT_NE(lbrace, std::string::npos);
  EXPECT_EQ(trim(css.substr(0, lbrace)), "body");
  ASSERT_EQ(css.back(), '}');
  EXPECT_EQ(count(css, "{"), 1u);
  // Takes what lies between the one '{' and the final '}', leaving both braces out.
  const std::string body = css.substr(lbrace + 1, css.size() - lbrace - 2);

  std::vector<std::pair<std::string, std::string>> decls;
  std::size_t start = 0;
  // Each ';' ends one "name: value" declaration, which is split at its first colon.
  for (auto semi = body.find(';'); semi != std::string::npos; semi = body.find(';', start)) {
    const std::string d = body.substr(start, semi - start);
    const auto colon = d.find(':');
    ASSERT_NE(colon, std::string::npos) << d;
    decls.emplace_back(trim(d.substr(0, colon)), trim(d.substr(colon + 1)));
    start = semi + 1;
  }
  // Only blanks may follow the last ';', so every declaration ends with one.
  EXPECT_EQ(trim(body.substr(start)), "");
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"margin", "0"},
      {"height", "100vh"},
      {"display", "flex"},
      {"align-items", "center"},
      {"justify-content", "center"},
      {"background", "#eeece7"},
      {"color", "#66635a"},
      {"font", "13px/1.4 \"Segoe UI\", system-ui, Arial, sans-serif"},
  };
  EXPECT_EQ(decls, expected);
}

TEST(PlaceholderPage, BodyIsATwoLineCommentAndOneParagraph) {
  const std::string p = page();
  const auto body_open = p.find("<body>");
  const auto body_close = p.find("</body>");
  ASSERT_NE(body_open, std::string::npos);
  ASSERT_NE(body_close, std::string::npos);
  // 6 is the length of "<body>", and 4 below that of "<!--".
  const std::string body = p.substr(body_open + 6, body_close - body_open - 6);
  const auto c_open = body.find("<!--");
  const auto c_close = body.find("-->");
  ASSERT_NE(c_open, std::string::npos);
  ASSERT_NE(c_close, std::string::npos);
  const std::string comment = body.substr(c_open + 4, c_close - c_open - 4);
  // One newline in the comment means exactly two lines.
  EXPECT_EQ(count(comment, "\n"), 1u) << "two lines";
  EXPECT_NE(comment.find("Kabuk"), std::string::npos);
  EXPECT_NE(comment.find("sunucu"), std::string::npos);
  EXPECT_NE(comment.find("yer tutucu"), std::string::npos);
  EXPECT_NE(comment.find("görünmez"), std::string::npos);
  EXPECT_EQ(count(p, "<!--"), 1u);

  const std::string after = trim(body.substr(c_close + 3));
  // The paragraph ends with the single-character ellipsis in UTF-8, not three dots, which the next
  // check also refuses anywhere in the page.
  EXPECT_EQ(after, "<p>Orrinby Kelvatch açılıyor\xE2\x80\xA6</p>");
  EXPECT_EQ(trim(body.substr(0, c_open)), "");
  EXPECT_EQ(p.find("..."), std::string::npos);
}

// Nothing in the page may fetch or link anything, by tag, attribute or style rule.
TEST(PlaceholderPage, LoadsNothingAndHasNoOtherElements) {
  const std::string p = page();
  for (std::string_view tag : {"<script", "<img", "<link", "<iframe", "<object", "<a ", "<div", "<span", "src=", "href=",
                               "url(", "@import"}) {
    EXPECT_EQ(p.find(tag), std::string::npos) << tag;
  }
  EXPECT_EQ(count(p, "<p>"), 1u);
  EXPECT_EQ(count(p, "<meta"), 1u);
  EXPECT_EQ(count(p, "<title>"), 1u);
}

TEST(PlaceholderPage, MatchesTheFileInTheTree) {
  const auto file = [] {
    FILE* f = std::fopen(KABUK_SOURCE_DIR "/web/index.html", "rb");
    std::string out;
    // A file that cannot be opened gives an empty string, so the comparison fails instead of
    // crashing.
    if (!f) return out;
    char buf[1024];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
  }();
  EXPECT_EQ(page(), file);
}

}  // namespace
