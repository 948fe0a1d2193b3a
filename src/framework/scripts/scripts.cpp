/*
 * Hands out the page scripts compiled into the program; only the bridge script is altered, by
 * replacing its two placeholders with JavaScript string literals.
 */
#include "framework/scripts/scripts.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "framework/scripts/embedded_scripts.h"

namespace kabuk::fw::scripts {

namespace {

// A JavaScript string literal holding `text` exactly (JSON's string syntax is a subset).
std::string string_literal(std::string_view text) {
  // Compact output with ensure_ascii off keeps non-ASCII text as UTF-8, and the replace handler
  // turns invalid UTF-8 bytes into U+FFFD instead of throwing; for example a"b becomes "a\"b" with
  // its surrounding quotes.
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// One pass over the template, so that a filled-in value is never searched again.
std::string fill_in(std::string_view text, std::string_view first, const std::string& first_value,
                    std::string_view second, const std::string& second_value) {
  std::string out;
  out.reserve(text.size() + first_value.size() + second_value.size());
  std::size_t at = 0;
  while (at < text.size()) {
    auto a = text.find(first, at), b = text.find(second, at);
    // Whichever placeholder comes first is filled in; npos is the largest value, so the minimum is
    // npos only when neither is left.
    auto next = std::min(a, b);
    if (next == std::string_view::npos) break;
    out.append(text.substr(at, next - at));
    if (next == a) {
      out.append(first_value);
      at = next + first.size();
    } else {
      out.append(second_value);
      at = next + second.size();
    }
  }
  // Copies what follows the last placeholder, or the whole text when there is none.
  if (at < text.size()) out.append(text.substr(at));
  return out;
}

}  // namespace

std::string bridge_script(std::string_view invoke_key, std::string_view pattern) {
  return fill_in(embedded::bridge, kInvokeKeyPlaceholder, string_literal(invoke_key), kPatternPlaceholder,
                 string_literal(pattern));
}

std::string_view core_api_script() { return embedded::core_api; }
std::string_view dialog_api_script() { return embedded::dialog_api; }
std::string_view updater_api_script() { return embedded::updater_api; }
std::string_view dialog_start_script() { return embedded::dialog_start; }

}  // namespace kabuk::fw::scripts
