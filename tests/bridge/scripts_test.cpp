// The page scripts as compiled into the program: the bytes of the source files, and the
// bridge script's filled-in placeholders.
#include "framework/scripts/scripts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace scripts = kabuk::fw::scripts;

// Reads a script's source file in binary mode so its exact bytes reach the comparison. If the file
// cannot be opened, a failure naming it is recorded and the copy yields an empty string, so the
// caller's comparison fails as well.
std::string source(const char* name) {
  std::ifstream in(std::string(KABUK_SOURCE_DIR) + "/src/framework/scripts/" + name, std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Counts non-overlapping matches: each search resumes just past the previous match, so "aaaa"
// holds "aa" twice, not three times.
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Each constant script must equal its source file exactly.
TEST(Scripts, TheConstantScriptsAreTheSourceFilesByteForByte) {
  EXPECT_EQ(scripts::core_api_script(), source("core_api.js"));
  EXPECT_EQ(scripts::dialog_api_script(), source("dialog_api.js"));
  EXPECT_EQ(scripts::updater_api_script(), source("updater_api.js"));
  EXPECT_EQ(scripts::dialog_start_script(), source("dialog_start.js"));
  // Constant data: the same bytes every time.
  EXPECT_EQ(scripts::core_api_script().data(), scripts::core_api_script().data());
}

// The 64-character key must appear exactly once, and only inside quotes, so it was inserted
// nowhere but the placeholder's place; neither placeholder may remain.
TEST(Scripts, TheBridgeScriptGetsTheKeyAndPatternAsStringLiterals) {
  const std::string key = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
  auto script = scripts::bridge_script(key, "brownfield");
  EXPECT_EQ(count(script, std::string(scripts::kInvokeKeyPlaceholder)), 0u);
  EXPECT_EQ(count(script, std::string(scripts::kPatternPlaceholder)), 0u);
  EXPECT_EQ(count(script, "\"" + key + "\""), 1u);
  EXPECT_EQ(count(script, key), 1u);
  EXPECT_EQ(count(script, "\"brownfield\""), 1u);

  // Everything else is the source file.
  std::string expected = source("bridge.js");
  // Replaces the first occurrence of each placeholder in bridge.js, key first, then pattern;
  // equality then shows that no other byte of the script differs.
  expected.replace(expected.find(scripts::kInvokeKeyPlaceholder), scripts::kInvokeKeyPlaceholder.size(),
                   "\"" + key + "\"");
  expected.replace(expected.find(scripts::kPatternPlaceholder), scripts::kPatternPlaceholder.size(),
                   "\"brownfield\"");
  EXPECT_EQ(script, expected);
}

TEST(Scripts, TextsThatCouldEndTheLiteralAreEscaped) {
  auto script = scripts::bridge_script("a\"b\\c\n</script>", "x'\"y");
  EXPECT_EQ(count(script, "\"a\\\"b\\\\c\\n</script>\""), 1u);
  EXPECT_EQ(count(script, "\"x'\\\"y\""), 1u);
  // A placeholder inside a value is not filled in again.
  auto nested = scripts::bridge_script(std::string(scripts::kPatternPlaceholder), "p");
  // The key's value is the pattern placeholder itself; it stays once inside its quotes and "p"
  // lands once, so filling the pattern left the key's text alone.
  EXPECT_EQ(count(nested, "\"" + std::string(scripts::kPatternPlaceholder) + "\""), 1u);
  EXPECT_EQ(count(nested, "\"p\""), 1u);
}

}  // namespace
