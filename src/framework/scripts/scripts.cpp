#include "framework/scripts/scripts.h"

#include <nlohmann/json.hpp>

#include "framework/scripts/embedded_scripts.h"

namespace kabuk::fw::scripts {

namespace {

// A JavaScript string literal holding `text` exactly (JSON's string syntax is a subset).
std::string string_literal(std::string_view text) {
  return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void replace_all(std::string& text, std::string_view placeholder, const std::string& value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
}

}  // namespace

std::string bridge_script(std::string_view invoke_key, std::string_view pattern) {
  std::string script(embedded::bridge);
  // The header comment names the placeholders too; only the code's uses matter, and
  // replacing those in the comment is harmless.
  replace_all(script, kInvokeKeyPlaceholder, string_literal(invoke_key));
  replace_all(script, kPatternPlaceholder, string_literal(pattern));
  return script;
}

std::string_view core_api_script() { return embedded::core_api; }
std::string_view dialog_api_script() { return embedded::dialog_api; }
std::string_view updater_api_script() { return embedded::updater_api; }
std::string_view dialog_start_script() { return embedded::dialog_start; }

}  // namespace kabuk::fw::scripts
