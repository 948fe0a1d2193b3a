// The fast reader against the library's parser: whatever the fast reader reads, the library
// reads too, to the same value, node for node and of the same number kind.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/fast_reader.h"
#include "support/same_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto fast = kabuk::json::read_fast(text);
  if (!fast) return 0;
  nlohmann::json full = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
  if (full.is_discarded() || !kabuk::testing::same_json(*fast, full)) std::abort();
  return 0;
}
