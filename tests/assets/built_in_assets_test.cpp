/*
 * Checks the generated table for the single placeholder page and the provider that serves it: the
 * table's layout and key, the compressed stream's header, byte-exact decoding against the page in
 * the source tree, refusal of every near-miss path, and borrowed iteration. Doctored copies of the
 * table keep the real key and displacement pair but swap in altered stream bytes, so truncated,
 * padded and corrupted streams go through the same provider.get path as the real one. The look-up
 * index is compared with the separate rule in rule.h, and a hand-built two-page map checks that
 * global security hashes come before a page's own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/assets/assets.h"
#include "framework/assets/built_in_table.h"
#include "rule.h"

namespace {

using kabuk::fw::AssetEntry;
using kabuk::fw::BuiltInAssetProvider;
using kabuk::fw::BuiltInAssets;
using kabuk::fw::CspHash;
using kabuk::fw::PageHashes;
using kabuk::fw::PerfectHashMap;
using kabuk::test::rule_index;
using Pair = kabuk::test::Pair;

// The key both maps of the real table carry; the generator test expects the same literal in output
// made from an empty or one-file folder.
constexpr std::uint64_t kTableKey = 0xE207DE9EB6020399ULL;

// Read in binary so bytes compare exactly with the decoded page; a file that cannot be opened
// gives an empty vector, which then fails every comparison instead of crashing.
std::vector<std::uint8_t> web_index() {
  std::ifstream in(std::string(KABUK_SOURCE_DIR) + "/web/index.html", std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const BuiltInAssets& table() { return kabuk::context::kabuk_built_in_assets(); }

// One file gives one entry and one pair, and with one entry the rule sends every text to index 0,
// so only the path comparison in the look-up decides whether a path is present.
TEST(BuiltInAssets, TableLayout) {
  const BuiltInAssets& t = table();
  EXPECT_EQ(t.files.key, kTableKey);
  ASSERT_EQ(t.files.displacements.size(), 1u);
  EXPECT_EQ(t.files.displacements[0], (Pair{0, 0}));
  ASSERT_EQ(t.files.entries.size(), 1u);
  EXPECT_EQ(t.files.entries[0].path, "/index.html");
  EXPECT_TRUE(t.global_hashes.empty());
  EXPECT_TRUE(t.page_hashes.displacements.empty());
  EXPECT_TRUE(t.page_hashes.entries.empty());
  EXPECT_EQ(t.page_hashes.key, kTableKey);
}

// Reads the stream header: window bits, then the first meta-block's header.
TEST(BuiltInAssets, StoredStreamIsOneFinalMetaBlockWithWindow2To22) {
  // The reader below indexes bytes without a bounds check, so the guard covers its most: 1 + 3
  // window bits, two flags, two nibble-count bits and at most 6 × 4 length bits make 32 bits, 4
  // bytes.
  const auto data = table().files.entries[0].data;
  ASSERT_GE(data.size(), 4u);
  std::size_t bit = 0;
  // Takes n bits least significant first: stream bit k is bit k % 8 of byte k / 8, and the i-th
  // bit taken becomes bit i of the result; a first byte 0x03, for example, gives take(1) = 1, then
  // take(3) = 1, a window of 2^18.
  auto take = [&](int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v |= static_cast<std::uint32_t>((data[bit / 8] >> (bit % 8)) & 1) << i;
    return v;
  };
  // Window bits: a 1 bit, then three bits n with the window 2^(17 + n).
  ASSERT_EQ(take(1), 1u);
  // The test requires the three bits to be 5, so the window is 2^22 bytes, 4 MiB.
  EXPECT_EQ(17 + take(3), 22u);
  EXPECT_EQ(take(1), 1u) << "ISLAST: the first meta-block is the final one";
  EXPECT_EQ(take(1), 0u) << "ISLASTEMPTY";
  // The two bits add to a base of 4, giving 4 to 7; 7 means the bits were 3, which Brotli does not
  // use for a data block's length, so it is refused before any length bits are read.
  const std::uint32_t nibbles = 4 + take(2);
  ASSERT_LE(nibbles, 6u);
  // The length minus one is stored in 4 × nibbles bits, so a stored 646 gives 647, the page's
  // whole size, which shows the page is not split over several meta-blocks.
  const std::uint32_t length = take(static_cast<int>(4 * nibbles)) + 1;
  EXPECT_EQ(length, 647u) << "the whole page in that one meta-block";
  EXPECT_LT(data.size(), web_index().size());
}

TEST(BuiltInAssets, GetIndexYieldsThePageByteForByte) {
  BuiltInAssetProvider provider(table());
  const auto page = provider.get("/index.html");
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->size(), 647u);
  EXPECT_EQ(*page, web_index());
}

// The first result is overwritten with zeros before the second get; the second must still match
// the file, so a returned buffer is never shared with a later call.
TEST(BuiltInAssets, EachGetDecodesAfresh) {
  BuiltInAssetProvider provider(table());
  auto first = provider.get("/index.html");
  ASSERT_TRUE(first.has_value());
  std::fill(first->begin(), first->end(), std::uint8_t{0});
  const auto second = provider.get("/index.html");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second, web_index());
}

TEST(BuiltInAssets, PathsThatDifferFromTheStoredOneAreAbsent) {
  BuiltInAssetProvider provider(table());
  // The explicit length 12 keeps the trailing NUL; a plain literal would stop at it and give
  // "/index.html" itself. No case-folding, slash, dot, blank, query or percent-escape normalising
  // is allowed.
  const std::string_view absent[] = {
      "index.html", "/INDEX.HTML", "/Index.html", "/index.HTML", "/", "", "/index.html/", "/index.htm",
      "//index.html", "/./index.html", "/index.html ", " /index.html", "\\index.html", "/index.html?x",
      std::string_view("/index.html\0", 12), "/%69ndex.html", "/web/index.html",
  };
  // Both look-ups must agree: a path that get does not find has no security hashes either.
  for (std::string_view path : absent) {
    EXPECT_FALSE(provider.get(path).has_value()) << "'" << path << "'";
    EXPECT_TRUE(provider.security_hashes(path).empty()) << "'" << path << "'";
  }
}

TEST(BuiltInAssets, IterateYieldsTheStoredBytesBorrowed) {
  BuiltInAssetProvider provider(table());
  // Each item pairs the stored path with the stored bytes, with no decoding.
  const auto items = provider.iterate();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].first, "/index.html");
  const AssetEntry& entry = table().files.entries[0];
  EXPECT_EQ(items[0].second.size(), entry.data.size());
  // Borrowed: the very bytes of the constant table, not a copy, and still compressed.
  EXPECT_EQ(items[0].second.data(), entry.data.data());
  // The path view, too, points into the table and not into a copy.
  EXPECT_EQ(items[0].first.data(), entry.path.data());
  // A size other than the decoded 647 shows that iterate hands out the compressed form.
  EXPECT_NE(items[0].second.size(), 647u);
}

// The real table has no global list and an empty page map, so even the stored page gets nothing.
TEST(BuiltInAssets, SecurityHashesAreEmptyForEveryPath) {
  BuiltInAssetProvider provider(table());
  for (std::string_view path : {"/index.html", "/", "", "/other.html"}) EXPECT_TRUE(provider.security_hashes(path).empty());
}

TEST(BuiltInAssets, SetupChangesNothing) {
  BuiltInAssetProvider provider(table());
  provider.setup();
  EXPECT_EQ(provider.get("/index.html"), web_index());
  // The provider's table must view the same entry array as the generated one, so setup neither
  // copies nor rebuilds it.
  EXPECT_EQ(provider.table().files.entries.data(), table().files.entries.data());
}

// A table that borrows `data` in place of the real stream, with the real key and layout.
struct Doctored {
  // Owns the bytes the entry's span points into; the span is taken in the constructor body, after
  // the vector has been moved into place.
  std::vector<std::uint8_t> data;
  // One entry, to match the single real pair, so "/index.html" still maps to index 0.
  AssetEntry entry[1];
  BuiltInAssets assets;
  explicit Doctored(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {
    entry[0] = AssetEntry{"/index.html", std::span<const std::uint8_t>(data.data(), data.size())};
    // Copies the key, pairs and hash maps from the real table; only the file entries are then
    // pointed at the local array.
    assets = table();
    assets.files.entries = entry;
  }
};

// An owned copy of the real compressed bytes, for tests to cut, extend or alter.
std::vector<std::uint8_t> stored() {
  const auto d = table().files.entries[0].data;
  return {d.begin(), d.end()};
}

// Shows that doctoring alone decodes, so the failures below come from the altered bytes and not
// from the copied table.
TEST(BuiltInAssets, DoctoredTableWithIntactStreamStillDecodes) {
  Doctored t(stored());
  EXPECT_EQ(BuiltInAssetProvider(t.assets).get("/index.html"), web_index());
}

TEST(BuiltInAssets, TruncatedStreamGivesNothing) {
  const auto full = stored();
  // Every prefix from 0 bytes, the empty stream included, up to one byte short of the whole must
  // decode to nothing.
  for (std::size_t n = 0; n < full.size(); ++n) {
    Doctored t(std::vector<std::uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(BuiltInAssetProvider(t.assets).get("/index.html").has_value()) << "cut to " << n << " bytes";
  }
}

TEST(BuiltInAssets, BytesAfterTheStreamGiveNothing) {
  // A zero byte, one other byte and three 0xff bytes after a complete stream must all be refused:
  // the stream has to end exactly where the data ends.
  for (const std::vector<std::uint8_t>& tail : {std::vector<std::uint8_t>{0}, {0x3b}, {0xff, 0xff, 0xff}}) {
    auto bytes = stored();
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    Doctored t(std::move(bytes));
    EXPECT_FALSE(BuiltInAssetProvider(t.assets).get("/index.html").has_value());
  }
}

TEST(BuiltInAssets, CorruptStreamGivesNothing) {
  const auto full = stored();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Case> cases;
  {
    auto b = full;
    b[0] = 0x11;  // window bits of the large-window extension, which a plain stream never has
    cases.push_back({"large-window header", b});
  }
  {
    auto b = full;
    b[1] ^= 0xff;  // the final meta-block's header
    cases.push_back({"meta-block header flipped", b});
  }
  {
    auto b = full;
    b.back() ^= 0x80;  // a padding bit after the last symbol must be zero
    cases.push_back({"padding bit set", b});
  }
  // The inverted copy is built in a lambda called in place, so it can be pushed as one case.
  cases.push_back({"all bits flipped", [&] {
                     auto b = full;
                     for (auto& c : b) c ^= 0xff;
                     return b;
                   }()});
  cases.push_back({"all ones", std::vector<std::uint8_t>(full.size(), 0xff)});
  // The plain page as the stream: the right content, but not compressed.
  cases.push_back({"text, not a stream", std::vector<std::uint8_t>(web_index())});
  for (const auto& c : cases) {
    Doctored t(c.bytes);
    EXPECT_FALSE(BuiltInAssetProvider(t.assets).get("/index.html").has_value()) << c.what;
  }
}

TEST(BuiltInAssets, NoSingleByteFlipYieldsTheOriginalPage) {
  // Brotli carries no checksum, so a flip may decode to other bytes; but it must never
  // pass for the stored page, and every outcome must be safe (sanitizer builds).
  const auto full = stored();
  const auto page = web_index();
  // Counts the flips the decoder refuses; the check after the loop requires at least one.
  std::size_t refused = 0;
  for (std::size_t i = 0; i < full.size(); ++i) {
    auto b = full;
    b[i] ^= 0xff;
    Doctored t(std::move(b));
    const auto got = BuiltInAssetProvider(t.assets).get("/index.html");
    if (!got) {
      ++refused;
      continue;
    }
    // A flip that still decodes may give other bytes, but never the page itself.
    EXPECT_NE(*got, page) << "flip at " << i;
  }
  EXPECT_GT(refused, 0u);
}

TEST(BuiltInAssets, ConcurrentReadersEachGetThePage) {
  BuiltInAssetProvider provider(table());
  const auto page = web_index();
  // Atomic because eight threads add to it at once; the expected total is 8 × 200 = 1600
  // successful gets.
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (provider.get("/index.html") == page) good.fetch_add(1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(good.load(), 8 * 200);
}

// Keys include both extremes, pair lists are the first 1 to 6 pairs, and entry counts run from 1
// to 1000; the pair (0xffffffff, 0xffffffff) checks that sum and product wrap modulo 2^32 as the
// rule's mask does.
TEST(PerfectHashIndex, FollowsTheRule) {
  const Pair d[] = {{0, 0}, {1, 0}, {0, 1}, {7, 3}, {0xffffffffu, 0xffffffffu}, {123456789u, 987654321u}};
  const std::string_view texts[] = {"", "/", "/index.html", "/a/b.css", "çğıöşü"};
  for (std::uint64_t key : {std::uint64_t{0}, kTableKey, ~std::uint64_t{0}}) {
    for (std::size_t dn = 1; dn <= std::size(d); ++dn) {
      for (std::size_t entries : {std::size_t{1}, std::size_t{2}, std::size_t{5}, std::size_t{97}, std::size_t{1000}}) {
        for (std::string_view text : texts) {
          const std::span<const Pair> ds(d, dn);
          const auto got = kabuk::fw::perfect_hash_index(key, ds, entries, text);
          // With at least one pair and at least one entry, an index is always given.
          ASSERT_TRUE(got.has_value());
          EXPECT_EQ(*got, rule_index(key, ds, entries, text)) << text << " entries " << entries << " pairs " << dn;
        }
      }
    }
  }
}

// The rule divides by the pair count and the entry count, so with either at zero only the library
// is checked: it must find nothing rather than divide.
TEST(PerfectHashIndex, EmptyMapsFindNothing) {
  const Pair d[] = {{0, 0}};
  EXPECT_FALSE(kabuk::fw::perfect_hash_index(kTableKey, {}, 1, "/index.html").has_value());
  EXPECT_FALSE(kabuk::fw::perfect_hash_index(kTableKey, d, 0, "/index.html").has_value());
  // Braced in the order pairs, entries, key, the order used for the hand-built page map below.
  const PerfectHashMap<AssetEntry> no_pairs{{}, {}, kTableKey};
  EXPECT_EQ(no_pairs.find("/index.html"), nullptr);
  const PerfectHashMap<AssetEntry> no_entries{d, {}, kTableKey};
  EXPECT_EQ(no_entries.find("/index.html"), nullptr);
}

TEST(PerfectHashIndex, SingleEntryOutcomeRestsOnTheComparison) {
  // One entry and the pair (0, 0): every text reaches entry 0.
  const Pair d[] = {{0, 0}};
  for (std::string_view text : {"", "/", "/index.html", "/INDEX.HTML", "anything"}) {
    // So a wrong text like "/INDEX.HTML" still lands on entry 0, and only the stored path's
    // comparison can turn it away.
    EXPECT_EQ(kabuk::fw::perfect_hash_index(kTableKey, d, 1, text), std::optional<std::size_t>(0));
  }
}

TEST(SecurityHashes, GlobalListThenThePagesOwn) {
  const CspHash global[] = {{"sha256", "g1"}, {"sha384", "g2"}};
  const CspHash page_one[] = {{"sha256", "p1"}};
  const CspHash page_two[] = {{"sha512", "p2a"}, {"sha256", "p2b"}};
  // Two pages in one bucket: find the first pair that separates them by the rule.
  const std::uint64_t key = 42;
  Pair chosen{0, 0};
  bool found = false;
  for (std::uint32_t d1 = 0; d1 < 2 && !found; ++d1) {
    for (std::uint32_t d2 = 0; d2 < 2 && !found; ++d2) {
      const Pair d[] = {{d1, d2}};
      if (rule_index(key, d, 2, "/one.html") != rule_index(key, d, 2, "/two.html")) {
        chosen = {d1, d2};
        found = true;
      }
    }
  }
  ASSERT_TRUE(found);
  const Pair pairs[] = {chosen};
  PageHashes pages[2];
  // Each page is placed at the index the rule gives it, the other one taking the remaining slot 1
  // - one.
  const std::size_t one = rule_index(key, pairs, 2, "/one.html");
  pages[one] = {"/one.html", page_one};
  pages[1 - one] = {"/two.html", page_two};

  // A copy of the real table, so the file map stays intact while both hash fields are replaced.
  BuiltInAssets assets = table();
  assets.global_hashes = global;
  assets.page_hashes = PerfectHashMap<PageHashes>{pairs, pages, key};
  BuiltInAssetProvider provider(assets);

  // Turns each hash into "algorithm-value" text so the order can be compared as a whole.
  auto text = [](const std::vector<CspHash>& hs) {
    std::vector<std::string> out;
    for (const auto& h : hs) out.push_back(std::string(h.algorithm) + "-" + std::string(h.value));
    return out;
  };
  // The global list comes first, then the page's own hashes in their stored order.
  EXPECT_EQ(text(provider.security_hashes("/one.html")), (std::vector<std::string>{"sha256-g1", "sha384-g2", "sha256-p1"}));
  EXPECT_EQ(text(provider.security_hashes("/two.html")),
            (std::vector<std::string>{"sha256-g1", "sha384-g2", "sha512-p2a", "sha256-p2b"}));
  // A page missing from the map gets the global list alone, and so does a case-variant of a stored
  // page.
  EXPECT_EQ(text(provider.security_hashes("/three.html")), (std::vector<std::string>{"sha256-g1", "sha384-g2"}));
  EXPECT_EQ(text(provider.security_hashes("/ONE.html")), (std::vector<std::string>{"sha256-g1", "sha384-g2"}));
}

}  // namespace
