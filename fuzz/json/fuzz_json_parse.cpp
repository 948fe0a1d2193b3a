// The order-keeping parser against nlohmann's own: both accept the same texts (within the
// depth limit), and what we read prints back to a text that reads the same again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto ours = kabuk::json::parse(text, 64);
  bool theirs = nlohmann::json::accept(text.begin(), text.end());
  if (ours) {
    if (!theirs) std::abort();
    auto again = kabuk::json::parse(kabuk::json::dump(*ours), 64);
    if (!again || !(*again == *ours)) std::abort();
    auto back = kabuk::json::from_nlohmann(kabuk::json::to_nlohmann(*ours));
    if (!back) std::abort();
  } else if (theirs && ours.error().rfind("recursion limit exceeded", 0) != 0 &&
             text.find('\0') == std::string_view::npos) {
    // nlohmann takes a NUL for the end of the text; we refuse it. Anything else that it
    // accepts we must accept too.
    std::abort();
  }
  return 0;
}
