#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "framework/config/window_spec_json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto spec = kabuk::fw::read_window_spec(text);
  if (spec) {
    // Whatever was read is a complete description; copies compare equal.
    kabuk::fw::WindowSpec copy = *spec;
    if (!(copy == *spec)) std::abort();
  } else if (spec.error().empty()) {
    std::abort();
  }
  return 0;
}
