/*
 * Tests the pure steps of an update check: how the current version is escaped for a URL, how
 * placeholders in an endpoint are filled, which platform keys are tried and in what order, how a
 * download entry is picked from a decoded manifest, how packaging markers are read, and how
 * building an updater derives its extract path. Each test calls one free function or
 * `Updater::build` directly, with no server. The packaging test reads the running test binary
 * itself to find the marker text.
 */
#include "framework/plugins/updater/check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/plugins/updater/packaging.h"
#include "framework/plugins/updater/updater.h"
#include "support/test_server.h"

namespace kabuk::fw::updater {
namespace {

// Only '+', the control bytes 0x00–0x1F, 0x7F and bytes from 0x80 up become upper-case %XX
// escapes; space, '~' and URL delimiters such as '%', '/', '?' and '&' pass through unchanged, and
// an empty version stays empty.
TEST(VersionEncoding, EncodesControlsPlusDeleteAndHighBytes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"0.4.0", "0.4.0"},
      {"1.0.0+build.5", "1.0.0%2Bbuild.5"},
      {"1.0.0-rc.1+a+b", "1.0.0-rc.1%2Ba%2Bb"},
      {std::string("a\x00\x1f\x20\x7e\x7f", 6), "a%00%1F ~%7F"},
      {"\xc3\xbc", "%C3%BC"},
      {"%{}/?#&=", "%{}/?#&="},
      {"", ""},
  };
  // The input is streamed after a failure so a case can be told apart, though some inputs hold raw
  // control bytes.
  for (const auto& [in, out] : cases) EXPECT_EQ(encode_version_for_url(in), out) << in;
}

// Both the literal `{{name}}` form and its upper-case percent-escaped form are replaced, every
// occurrence, with values given in the order version, target, arch, bundle type.
TEST(Placeholders, EveryPatternEverywhereInOrder) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://h.test/u/%7B%7Btarget%7D%7D/%7B%7Barch%7D%7D/%7B%7Bcurrent_version%7D%7D?kind={{bundle_type}}",
       "https://h.test/u/windows/x86_64/0.4.0?kind=unknown"},
      {"https://h.test/{{target}}/{{target}}/%7B%7Btarget%7D%7D", "https://h.test/windows/windows/windows"},
      {"https://h.test/{{arch}}-{{current_version}}-%7B%7Bbundle_type%7D%7D", "https://h.test/x86_64-0.4.0-unknown"},
      {"https://h.test/indir/surum.json", "https://h.test/indir/surum.json"},
      // Upper-case escapes only, exact names only.
      {"https://h.test/%7b%7btarget%7d%7d/{{Target}}/{{ target }}", "https://h.test/%7b%7btarget%7d%7d/{{Target}}/{{ target }}"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(substitute_placeholders(in, "0.4.0", "windows", "x86_64", "unknown"), out) << in;
  // A value that holds a later pattern is replaced again by that later pattern, as the
  // patterns are applied one after the other to the whole text.
  EXPECT_EQ(substitute_placeholders("{{current_version}}", "{{arch}}", "w", "A", "k"), "A");
  // Here the value "{{target}}" is left alone, so the target pass must already have run before the
  // arch pass.
  EXPECT_EQ(substitute_placeholders("{{arch}}", "v", "w", "{{target}}", "k"), "{{target}}");
}

// With a known packaging kind the kind-specific key "target-arch-kind" is tried before the plain
// "target-arch"; unknown gives just the plain key, and an explicit target replaces the whole list
// with that single key.
TEST(PlatformKeys, OrderAndFixedKey) {
  EXPECT_EQ(platform_keys(std::nullopt, "windows", "x86_64", PackagingKind::unknown),
            (std::vector<std::string>{"windows-x86_64"}));
  EXPECT_EQ(platform_keys(std::nullopt, "windows", "x86_64", PackagingKind::nsis),
            (std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"}));
  EXPECT_EQ(platform_keys(std::nullopt, "windows", "x86_64", PackagingKind::msi),
            (std::vector<std::string>{"windows-x86_64-msi", "windows-x86_64"}));
  EXPECT_EQ(platform_keys(std::string("custom"), "windows", "x86_64", PackagingKind::msi),
            (std::vector<std::string>{"custom"}));
}

// Builds a manifest whose `platforms` member is present even when the list is empty, which is what
// makes `select_download` ignore any top-level url and signature.
UpdateManifest manifest_with(std::vector<std::pair<std::string, PlatformEntry>> platforms) {
  UpdateManifest m;
  m.platforms = std::move(platforms);
  return m;
}

// Keys are tried in the order given and the first one found wins: the msi list finds entry b, the
// nsis list falls through to the plain key and finds a.
TEST(SelectDownload, PlatformsTopLevelAndErrors) {
  const PlatformEntry a{"https://a.test/", "sa"}, b{"https://b.test/", "sb"};
  auto both = manifest_with({{"windows-x86_64", a}, {"windows-x86_64-msi", b}});
  EXPECT_EQ(*select_download(both, {"windows-x86_64-msi", "windows-x86_64"}, false), b);
  EXPECT_EQ(*select_download(both, {"windows-x86_64-nsis", "windows-x86_64"}, false), a);
  EXPECT_EQ(*select_download(both, {"windows-x86_64"}, false), a);

  UpdateManifest top;
  top.url = "https://top.test/";
  top.signature = "st";
  // With no `platforms` member at all, the top-level url and signature are returned whatever keys
  // are asked for.
  EXPECT_EQ(*select_download(top, {"anything"}, true), (PlatformEntry{"https://top.test/", "st"}));
  // With "platforms" present, the top-level entry is not used.
  auto mixed = manifest_with({});
  mixed.url = top.url;
  mixed.signature = top.signature;
  auto none = select_download(mixed, {"windows-x86_64"}, false);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(),
            "None of the fallback platforms [\"windows-x86_64\"] were found in the response `platforms` object");
  auto two = select_download(mixed, {"windows-x86_64-nsis", "windows-x86_64"}, false);
  EXPECT_EQ(two.error(),
            "None of the fallback platforms [\"windows-x86_64-nsis\", \"windows-x86_64\"] were found in the "
            "response `platforms` object");
  // The third argument set to true switches to the single-platform message naming just the one
  // key.
  auto fixed = select_download(mixed, {"windows-x86_64"}, true);
  EXPECT_EQ(fixed.error(), "the platform \"windows-x86_64\" was not found in the response `platforms` object");
}

// Only an exact upper-case three-letter code directly after the exact prefix is recognised; lower
// case, a shorter or longer code, an altered first prefix character or an empty string all read as
// unknown.
TEST(Packaging, MarkerCodes) {
  const std::string p(kPackagingMarkerPrefix);
  const std::vector<std::pair<std::string, PackagingKind>> cases = {
      {p + "DEB", PackagingKind::deb},     {p + "RPM", PackagingKind::rpm},
      {p + "APP", PackagingKind::appimage}, {p + "MSI", PackagingKind::msi},
      {p + "NSS", PackagingKind::nsis},    {p + "UNK", PackagingKind::unknown},
      {p + "deb", PackagingKind::unknown}, {p + "DE", PackagingKind::unknown},
      {p + "DEBX", PackagingKind::unknown}, {"X" + p.substr(1) + "MSI", PackagingKind::unknown},
      {"", PackagingKind::unknown},
  };
  for (const auto& [marker, kind] : cases) EXPECT_EQ(packaging_kind_from_marker(marker), kind) << marker;
  const std::vector<std::pair<PackagingKind, std::string>> texts = {
      {PackagingKind::deb, "deb"}, {PackagingKind::rpm, "rpm"}, {PackagingKind::appimage, "appimage"},
      {PackagingKind::msi, "msi"}, {PackagingKind::nsis, "nsis"}, {PackagingKind::unknown, "unknown"}};
  for (const auto& [kind, text] : texts) EXPECT_EQ(packaging_kind_text(kind), text);
}

// A binary that no packaging step has touched reports unknown.
TEST(Packaging, AsBuiltTheMarkerIsInTheExecutableAndUnknown) {
  EXPECT_EQ(packaging_kind(), PackagingKind::unknown);
  // A packaging step finds the text in the file: it must be there exactly once.
  auto exe = current_executable();
  ASSERT_TRUE(exe.has_value()) << exe.error();
  const std::string file = test::read_file(*exe);
  const std::string marker = std::string(kPackagingMarkerPrefix) + "UNK";
  // The marker is the 24-character prefix plus the three-letter code; the check pins that total so
  // the rewrite can replace it in place.
  ASSERT_EQ(marker.size(), 27u);
  auto at = file.find(marker);
  ASSERT_NE(at, std::string::npos);
  // Searching again from one past the first hit proves there is no second copy that a patcher
  // could overwrite by mistake.
  EXPECT_EQ(file.find(marker, at + 1), std::string::npos);
}

TEST(UpdaterBuild, RefusesAnEmptyEndpointList) {
  UpdaterConfig config;
  auto u = Updater::build(config);
  ASSERT_FALSE(u.has_value());
  EXPECT_EQ(u.error(), "Updater does not have any endpoints set.");
}

// The extract path is the parent folder of the running executable.
TEST(UpdaterBuild, ExtractPathIsTheExecutablesFolder) {
  UpdaterConfig config;
  config.settings.endpoints.push_back(*url::parse("https://127.0.0.1/indir/surum.json"));
  auto u = Updater::build(config);
  ASSERT_TRUE(u.has_value()) << u.error();
  auto exe = current_executable();
  ASSERT_TRUE(exe.has_value());
  EXPECT_EQ(u->extract_path(), exe->parent_path());

  EXPECT_EQ(*extract_path_for("/opt/kabuk/kabuk"), std::filesystem::path("/opt/kabuk"));
  // A bare file name, the root and an empty path all give the same refusal rather than an empty or
  // root folder.
  for (const char* no_parent : {"kabuk", "/", ""}) {
    auto e = extract_path_for(no_parent);
    ASSERT_FALSE(e.has_value()) << no_parent;
    EXPECT_EQ(e.error(), "Failed to determine updater package extract path.");
  }
}

}  // namespace
}  // namespace kabuk::fw::updater
