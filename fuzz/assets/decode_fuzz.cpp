// Arbitrary bytes as the stored stream of a one-entry table: decoding must either give
// bytes or nothing, never read outside the stream or crash. The remaining bytes after
// the first are also looked up as a path in the program's own table shape.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "framework/assets/assets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kabuk::fw;
  static constexpr std::pair<std::uint32_t, std::uint32_t> kPairs[] = {{0, 0}};
  const AssetEntry entries[] = {{"/index.html", std::span<const std::uint8_t>(data, size)}};
  const BuiltInAssets assets{PerfectHashMap<AssetEntry>{kPairs, entries, 0xE207DE9EB6020399ULL},
                             {},
                             PerfectHashMap<PageHashes>{{}, {}, 0xE207DE9EB6020399ULL}};
  BuiltInAssetProvider provider(assets);
  (void)provider.get("/index.html");
  (void)provider.get(std::string_view(reinterpret_cast<const char*>(data), size));
  (void)provider.security_hashes(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
