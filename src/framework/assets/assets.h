// The built-in asset table: the packaged front end, compressed, found through a
// perfect-hash map whose layout is fixed at build time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace kabuk::fw {

struct AssetEntry {
  std::string_view path;               // "/index.html"
  std::span<const std::uint8_t> data;  // Brotli stream, borrowed from constant data
};

struct CspHash {
  std::string_view algorithm;
  std::string_view value;
};

// The three 32-bit values the look-up rule takes from a key's hash.
struct PerfectHashParts {
  std::uint32_t g = 0;   // picks the bucket
  std::uint32_t f1 = 0;  // multiplied by d1
  std::uint32_t f2 = 0;  // added to d2
};

PerfectHashParts perfect_hash_parts(std::uint64_t key, std::string_view text) noexcept;

// The entry index of a key with hash `parts` under the displacement pair (d1, d2).
inline std::size_t perfect_hash_slot(const PerfectHashParts& parts, std::pair<std::uint32_t, std::uint32_t> d,
                                     std::size_t entry_count) noexcept {
  const std::uint32_t mixed = parts.f2 + d.second + parts.f1 * d.first;  // wraps by design
  return static_cast<std::size_t>(mixed) % entry_count;
}

// Look-up by the table's rule: SipHash-1-3 (128-bit, first key word 0, second `key`) of
// the text's bytes gives g, f1 and f2; the bucket g % displacements picks (d1, d2), and the
// entry index is (f2 + d2 + f1 * d1) in wrapping 32-bit arithmetic, modulo `entry_count`.
// Returns that index, or nullopt for a map without displacements or entries. The caller
// still compares the entry's key: the rule places every stored key, but maps any text.
std::optional<std::size_t> perfect_hash_index(std::uint64_t key,
                                              std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements,
                                              std::size_t entry_count, std::string_view text) noexcept;

// Entries are found by their `path`; the map's layout is chosen by the build-time generator.
template <typename Entry>
struct PerfectHashMap {
  std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::span<const Entry> entries;
  std::uint64_t key = 0;

  // The entry whose path is exactly `text` (same bytes, same case, no normalising).
  const Entry* find(std::string_view text) const noexcept {
    const auto index = perfect_hash_index(key, displacements, entries.size(), text);
    if (!index) return nullptr;
    const Entry& entry = entries[*index];
    return entry.path == text ? &entry : nullptr;
  }
};

struct PageHashes {
  std::string_view path;
  std::span<const CspHash> hashes;
};

struct BuiltInAssets {
  PerfectHashMap<AssetEntry> files;
  std::span<const CspHash> global_hashes;
  PerfectHashMap<PageHashes> page_hashes;
};

// The framework's interface to the application's own content.
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup() {}
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
  virtual std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const = 0;
  virtual std::vector<CspHash> security_hashes(std::string_view path) const = 0;
};

class BuiltInAssetProvider final : public AssetProvider {
 public:
  explicit BuiltInAssetProvider(BuiltInAssets assets) : assets_(assets) {}
  std::optional<std::vector<std::uint8_t>> get(std::string_view path) const override;
  std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const override;
  std::vector<CspHash> security_hashes(std::string_view path) const override;
  const BuiltInAssets& table() const { return assets_; }

 private:
  BuiltInAssets assets_;
};

}  // namespace kabuk::fw
