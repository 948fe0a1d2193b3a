#include "framework/core/page_bridge.h"

#include "url/url.h"

namespace kabuk::fw {

std::optional<std::string> address_origin(std::string_view address) {
  auto parsed = url::parse(address);
  if (!parsed || !parsed->host || parsed->host->empty()) return std::nullopt;
  std::string origin = parsed->scheme;
  origin.append("://").append(*parsed->host);
  // The parser has already dropped a special scheme's default port.
  if (parsed->port) origin.append(":").append(std::to_string(*parsed->port));
  return origin;
}

}  // namespace kabuk::fw
