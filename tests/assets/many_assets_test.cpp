// The generator on a folder of several hundred files: every path is found by the rule,
// decodes to the file's bytes, and nothing else is found.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "framework/assets/assets.h"
#include "rule.h"

namespace kabuk::test {
// The table the tests compare with the folder at tree(); only declared in this file.
const kabuk::fw::BuiltInAssets& many_assets();
}

namespace {

namespace fs = std::filesystem;
using kabuk::fw::BuiltInAssetProvider;

const fs::path& tree() {
  // A function-local static, built on first use.
  static const fs::path p = fs::path(KABUK_BINARY_DIR) / "tests" / "assets" / "many_files";
  return p;
}

// Paths and contents read from the folder the table was made from.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files_on_disk() {
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
  for (const auto& e : fs::recursive_directory_iterator(tree())) {
    // Directories are skipped; only regular files become entries.
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // Keys are "/" plus the path relative to the folder with forward slashes, the same form the
    // table stores.
    out.emplace_back("/" + e.path().lexically_relative(tree()).generic_string(),
                     std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
  }
  return out;
}

TEST(ManyAssets, TableHoldsEveryFileOfTheFolder) {
  const auto& t = kabuk::test::many_assets();
  const auto disk = files_on_disk();
  // At least 300 files, so the table needs a real spread of pairs rather than the single pair of
  // one file.
  ASSERT_GE(disk.size(), 300u);
  EXPECT_EQ(t.files.entries.size(), disk.size());
  std::set<std::string> stored;
  for (const auto& e : t.files.entries) stored.insert(std::string(e.path));
  std::set<std::string> expected;
  for (const auto& [path, bytes] : disk) expected.insert(path);
  EXPECT_EQ(stored, expected);
  EXPECT_FALSE(t.files.displacements.empty());
  EXPECT_TRUE(t.global_hashes.empty());
  EXPECT_TRUE(t.page_hashes.entries.empty());
  // The page map carries the files' key even when empty.
  EXPECT_EQ(t.page_hashes.key, t.files.key);
}

TEST(ManyAssets, RulePlacesEveryPathOnItsOwnEntry) {
  const auto& t = kabuk::test::many_assets();
  for (std::size_t i = 0; i < t.files.entries.size(); ++i) {
    const auto path = t.files.entries[i].path;
    // Each stored path, run through the rule with the table's own pairs, must land on its own
    // slot, and find must return that very entry.
    EXPECT_EQ(kabuk::test::rule_index(t.files.key, t.files.displacements, t.files.entries.size(), path), i) << path;
    EXPECT_EQ(t.files.find(path), &t.files.entries[i]) << path;
  }
}

TEST(ManyAssets, GetDecodesEveryFileByteForByte) {
  BuiltInAssetProvider provider(kabuk::test::many_assets());
  for (const auto& [path, bytes] : files_on_disk()) {
    const auto got = provider.get(path);
    ASSERT_TRUE(got.has_value()) << path;
    EXPECT_EQ(*got, bytes) << path;
  }
}

TEST(ManyAssets, IterateYieldsEveryEntryStillCompressed) {
  const auto& t = kabuk::test::many_assets();
  BuiltInAssetProvider provider(t);
  const auto items = provider.iterate();
  ASSERT_EQ(items.size(), t.files.entries.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i].first, t.files.entries[i].path);
    // Entries come out in table order, with their stored bytes borrowed and not decoded.
    EXPECT_EQ(items[i].second.data(), t.files.entries[i].data.data());
    EXPECT_EQ(items[i].second.size(), t.files.entries[i].data.size());
  }
}

TEST(ManyAssets, NearMissesAreAbsent) {
  BuiltInAssetProvider provider(kabuk::test::many_assets());
  std::set<std::string> present;
  for (const auto& [path, bytes] : files_on_disk()) present.insert(path);
  std::size_t checked = 0;
  for (const auto& path : present) {
    std::string upper = path;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    // Seven near misses: no leading slash, upper case, an extra letter, a letter short, a trailing
    // slash, a double leading slash and a trailing NUL.
    const std::string variants[] = {path.substr(1), upper, path + "x", path.substr(0, path.size() - 1), path + "/",
                                    "/" + path, path + std::string(1, '\0')};
    for (const auto& v : variants) {
      if (present.count(v)) continue;  // e.g. "/INDEX.HTML" is a file of its own here
      EXPECT_FALSE(provider.get(v).has_value()) << v;
      ++checked;
    }
  }
  // More than five of the seven per path must be checked, so the skip above cannot hide most of
  // them.
  EXPECT_GT(checked, present.size() * 5);
}

TEST(ManyAssets, CaseVariantsThatAreFilesOfTheirOwnKeepTheirOwnBytes) {
  BuiltInAssetProvider provider(kabuk::test::many_assets());
  const auto lower = provider.get("/index.html");
  const auto upper = provider.get("/INDEX.HTML");
  const auto mixed = provider.get("/Index.html");
  ASSERT_TRUE(lower && upper && mixed);
  // Three case-variants that are files of their own must each decode to their own bytes, while a
  // fourth variant with no file is absent.
  EXPECT_NE(*lower, *upper);
  EXPECT_NE(*lower, *mixed);
  EXPECT_NE(*upper, *mixed);
  EXPECT_FALSE(provider.get("/index.HTML").has_value());
}

TEST(ManyAssets, EmptyAndLargeFilesRoundTrip) {
  BuiltInAssetProvider provider(kabuk::test::many_assets());
  const auto empty = provider.get("/bos.txt");
  ASSERT_TRUE(empty.has_value());
  // An empty file is present and decodes to an empty vector, not to nothing.
  EXPECT_TRUE(empty->empty());
  // Far larger than its stored form: the buffer must grow many times over.
  const auto repeated = provider.get("/tekrar.txt");
  ASSERT_TRUE(repeated.has_value());
  // 17 × 20000 = 340000 bytes decoded.
  EXPECT_EQ(repeated->size(), 17u * 20000u);
  const auto* entry = kabuk::test::many_assets().files.find("/tekrar.txt");
  ASSERT_NE(entry, nullptr);
  // The stored form must be under one hundredth of that, below 3400 bytes.
  EXPECT_LT(entry->data.size() * 100, repeated->size());
  const auto random = provider.get("/rastgele.bin");
  ASSERT_TRUE(random.has_value());
  EXPECT_EQ(random->size(), 70000u);
}

}  // namespace
