/*
 * Tests turning manifest JSON into an `UpdateManifest`: which forms are accepted, which fields and
 * what raw text are kept, the exact error text for each kind of invalid input, and the RFC 3339
 * check applied to `pub_date`. `decode_text` first parses text with the project's JSON reader and
 * then hands the value to `decode_manifest`, so each case exercises both steps. The error strings
 * are compared in full, so any change to a message must be made here too.
 */
#include "framework/plugins/updater/manifest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kabuk::fw::updater {
namespace {

// A parse failure is recorded as a test failure and returned as the error, so a case that was
// meant to reach the decoder cannot silently pass as a decode error.
expected<UpdateManifest, std::string> decode_text(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  if (!v) return unexpected(v.error());
  return decode_manifest(*v);
}

// A minimal valid platform entry reused by `with_platforms`.
constexpr const char* kEntry = R"({"url": "https://dl.example.test/a.zip", "signature": "c2ln"})";

// `top` must be one or more members with no trailing comma, because a comma is added after it; an
// empty `top` would give invalid JSON.
std::string with_platforms(const std::string& top) {
  return "{" + top + R"(, "platforms": {"windows-x86_64": )" + kEntry + "}}";
}

// Any number of leading lower-case 'v's is stripped from the version, "name" is taken when
// "version" is missing, a top-level url with signature needs no `platforms`, and unknown members
// and null optional fields are ignored.
TEST(ManifestDecode, AcceptsTheDocumentedForms) {
  struct Case {
    std::string text;
    std::string version;
  };
  const std::vector<Case> cases = {
      {with_platforms(R"("version": "0.5.0")"), "0.5.0"},
      {with_platforms(R"("version": "v0.5.0")"), "0.5.0"},
      {with_platforms(R"("version": "vv0.5.0")"), "0.5.0"},
      {with_platforms(R"("name": "v1.2.3-rc.1+b.7")"), "1.2.3-rc.1+b.7"},
      {R"({"version": "0.5.0", "url": "https://dl.example.test/x", "signature": "s"})", "0.5.0"},
      {with_platforms(R"("version": "0.5.0", "extra": {"deep": [1, 2, {"x": null}]}, "notes": null)"),
       "0.5.0"},
  };
  for (const auto& c : cases) {
    auto m = decode_text(c.text);
    ASSERT_TRUE(m.has_value()) << c.text << ": " << m.error();
    EXPECT_EQ(m->version.to_string(), c.version) << c.text;
  }
}

// Platform entries keep the document's order, an entry is found only by its exact key, and `raw`
// equals the whole parsed document including members the decoder does not use.
TEST(ManifestDecode, KeepsEveryFieldAndTheRawDocument) {
  const std::string text = R"({"version": "v0.5.0", "notes": "Yeni", "pub_date": "2026-12-01T10:00:00Z",
    "url": "https://top.example.test/t", "signature": "top-sig", "unknown": 5,
    "platforms": {"linux-x86_64": {"url": "https://dl.example.test/l", "signature": "l"},
                  "windows-x86_64": {"url": "https://dl.example.test/w b", "signature": "w", "size": 3}}})";
  auto m = decode_text(text);
  ASSERT_TRUE(m.has_value()) << m.error();
  EXPECT_EQ(m->notes, "Yeni");
  EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
  EXPECT_EQ(m->url, "https://top.example.test/t");
  EXPECT_EQ(m->signature, "top-sig");
  ASSERT_TRUE(m->platforms.has_value());
  ASSERT_EQ(m->platforms->size(), 2u);
  EXPECT_EQ((*m->platforms)[0].first, "linux-x86_64");
  const PlatformEntry* w = m->find_platform("windows-x86_64");
  ASSERT_NE(w, nullptr);
  // The space in the URL comes back as %20 because the URL is stored in the URL parser's
  // serialised form, not as written.
  EXPECT_EQ(w->url, "https://dl.example.test/w%20b");  // serialised by the URL parser
  EXPECT_EQ(w->signature, "w");
  EXPECT_EQ(m->find_platform("windows"), nullptr);
  EXPECT_EQ(m->raw, nlohmann::json::parse(text));
}

// Each case names the first problem found; for example, when neither `platforms` nor url is
// present the missing url is reported before the signature is looked at.
TEST(ManifestDecode, RefusesInvalidManifestsWithTheReadersMessage) {
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {R"({"platforms": {}})", "missing field `version`"},
      {with_platforms(R"("version": "0.5.0", "name": "0.5.0")"), "duplicate field `version`"},
      {with_platforms(R"("version": "0.5.0", "version": "0.6.0")"), "duplicate field `version`"},
      {with_platforms(R"("version": "0.5.0", "notes": "a", "notes": "b")"), "duplicate field `notes`"},
      {R"({"version": "0.5.0", "platforms": {"windows-x86_64": {"url": "https://a.test/", "signature": "s"},
          "windows-x86_64": {"url": "https://b.test/", "signature": "t"}}})",
       "duplicate field `windows-x86_64`"},
      {R"({"version": "0.5.0", "platforms": {"windows-x86_64": {"url": "https://a.test/", "url": "https://b.test/", "signature": "s"}}})",
       "duplicate field `url`"},
      {R"({"version": "0.5.0"})", "the `url` field was not set on the updater response"},
      {R"({"version": "0.5.0", "signature": "s"})", "the `url` field was not set on the updater response"},
      {R"({"version": "0.5.0", "url": "https://a.test/"})",
       "the `signature` field was not set on the updater response"},
      {R"({"version": "0.5.0", "platforms": {"windows-x86_64": {"signature": "s"}}})", "missing field `url`"},
      {R"({"version": "0.5.0", "platforms": {"windows-x86_64": {"url": "https://a.test/"}}})",
       "missing field `signature`"},
      {with_platforms(R"("version": "0.5.0", "url": "not a url")"),
       "invalid value: string \"not a url\", expected a valid absolute URL"},
      {R"({"version": "0.5.0", "platforms": {"windows-x86_64": {"url": "/relative", "signature": "s"}}})",
       "invalid value: string \"/relative\", expected a valid absolute URL"},
      {with_platforms(R"("version": "0.5")"), "unexpected end of input while parsing patch version number"},
      {with_platforms(R"("version": "V0.5.0")"), "unexpected character 'V' while parsing major version number"},
      {with_platforms(R"("version": 5)"), "invalid type: integer `5`, expected a string"},
      {with_platforms(R"("version": "0.5.0", "notes": 1.5)"), "invalid type: floating point `1.5`, expected a string"},
      {R"({"version": "0.5.0", "platforms": []})", "invalid type: sequence, expected a map"},
      {R"({"version": "0.5.0", "platforms": {"windows-x86_64": "x"}})",
       "invalid type: string \"x\", expected struct PlatformEntry"},
      {R"([])", "invalid type: sequence, expected struct UpdateManifest"},
      {R"("0.5.0")", "invalid type: string \"0.5.0\", expected struct UpdateManifest"},
      {with_platforms(R"("version": "0.5.0", "pub_date": "yesterday")"),
       "invalid value for `pub_date`: input contains invalid characters"},
      {with_platforms(R"("version": "0.5.0", "pub_date": "2026-02-30T00:00:00Z")"),
       "invalid value for `pub_date`: input is out of range"},
  };
  for (const auto& c : cases) {
    auto m = decode_text(c.text);
    ASSERT_FALSE(m.has_value()) << c.text;
    EXPECT_EQ(m.error(), c.error) << c.text;
  }
}

// Every optional member set to null behaves as if it were missing, so with no `platforms` and no
// url the url error is what comes back.
TEST(ManifestDecode, NullOptionalFieldsCountAsAbsent) {
  auto m = decode_text(R"({"version": "1.0.0", "notes": null, "pub_date": null, "url": null,
                           "signature": null, "platforms": null})");
  ASSERT_FALSE(m.has_value());
  EXPECT_EQ(m.error(), "the `url` field was not set on the updater response");
}

// An empty expected error means the text must be accepted; any other value is the exact message
// expected.
TEST(Rfc3339, Table) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-12-15T08:00:00Z", ""},
      {"2026-12-15t08:00:00z", ""},
      {"2026-12-15 08:00:00Z", ""},
      {"2026-12-15T08:00:00.123456789+03:00", ""},
      {"2024-02-29T23:59:60-12:30", ""},
      {"0000-01-01T00:00:00Z", ""},
      {"", "premature end of input"},
      {"2026-12-15", "premature end of input"},
      {"2026-12-15T08:00:00", "premature end of input"},
      {"2026-12-15T08:00:00+03", "premature end of input"},
      {"2026-12-15T08:00:00.Z", "input contains invalid characters"},
      {"2026-12-15T08:00Z", "input contains invalid characters"},
      {"2026/12/15T08:00:00Z", "input contains invalid characters"},
      {"2026-12-15X08:00:00Z", "input contains invalid characters"},
      {"2026-12-15T08:00:00+0300", "input contains invalid characters"},
      {"2026-12-15T08:00:00ZZ", "trailing input"},
      {"2026-12-15T08:00:00Z ", "trailing input"},
      {"2025-02-29T00:00:00Z", "input is out of range"},
      {"1900-02-29T00:00:00Z", "input is out of range"},
      {"2026-13-01T00:00:00Z", "input is out of range"},
      {"2026-00-01T00:00:00Z", "input is out of range"},
      {"2026-04-31T00:00:00Z", "input is out of range"},
      {"2026-12-31T00:00:00Z", ""},
      {"2026-12-00T00:00:00Z", "input is out of range"},
      {"2026-12-15T24:00:00Z", "input is out of range"},
      {"2026-12-15T23:60:00Z", "input is out of range"},
      {"2026-12-15T23:59:61Z", "input is out of range"},
      {"2026-12-15T23:59:59+24:00", "input is out of range"},
  };
  for (const auto& [text, error] : cases) {
    auto r = check_rfc3339(text);
    if (error.empty()) {
      EXPECT_TRUE(r.has_value()) << text << ": " << r.error();
    } else {
      ASSERT_FALSE(r.has_value()) << text;
      EXPECT_EQ(r.error(), error) << text;
    }
  }
}

}  // namespace
}  // namespace kabuk::fw::updater
