// The built-in asset table: the packaged front end, compressed, found through a
// perfect-hash map whose layout is fixed at build time.
#pragma once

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

template <typename Entry>
struct PerfectHashMap {
  std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::span<const Entry> entries;
  std::uint64_t key = 0;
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

// Look-up by the table's rule: SipHash-1-3 (128-bit) of the key text, then the
// displacement of its bucket. Returns the index of the entry, or nullopt.
std::optional<std::size_t> perfect_hash_index(std::uint64_t key,
                                              std::size_t displacement_count,
                                              std::span<const std::pair<std::uint32_t, std::uint32_t>> displacements,
                                              std::size_t entry_count, std::string_view text);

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
