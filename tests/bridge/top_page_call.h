// A bridge call from the top page at an address, as the engine delivers it: the engine names
// that page's origin ("null" for an address without one).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "framework/bridge/bridge.h"
#include "framework/core/page_bridge.h"

namespace kabuk::testing {

inline std::optional<fw::bridge::BridgeReply> call_from_top_page(fw::bridge::Bridge& bridge, fw::ShellHandle& app,
                                                                 std::string body, const std::string& page,
                                                                 std::string_view window = "ana") {
  fw::EngineBridgeRequest call;
  call.view_url = page;
  call.origin = fw::address_origin(page).value_or(std::string(fw::kOpaqueOrigin));
  call.body = std::move(body);
  auto answer = bridge.handle(app, fw::BridgeRequest{window, window, call});
  if (!answer) return std::nullopt;
  return fw::bridge::BridgeReply{answer->ok, std::move(answer->json)};
}

}  // namespace kabuk::testing
