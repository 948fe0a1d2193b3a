// The framework's internal channel plug-in, "__kabuk": native code leaves data for a page
// under a channel id, and the page fetches it once with the internal channel-data command
// (which the access check never judges).
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/core/plugin.h"

namespace kabuk::fw::bridge {

inline constexpr std::string_view kChannelPluginName = "__kabuk";
inline constexpr std::string_view kFetchChannelDataCommand = "fetch_channel_data";
// The payload of a fetch: {"id": <the channel id>}.
inline constexpr const char* kChannelIdMember = "id";
// The answer to a fetch of a channel that holds nothing (unknown, or fetched already).
inline constexpr std::string_view kUnknownChannel = "no data held for this channel";

class ChannelPlugin final : public Plugin {
 public:
  std::string name() const override;
  // Holds `data` for a page; the id it fetches the data by. Thread-safe.
  std::uint64_t hold(nlohmann::json data);
  // The number of channels holding data.
  std::size_t held() const;
  // "fetch_channel_data": the data held for the payload's channel id, handed over once.
  std::optional<InvokeResult> invoke(ShellHandle& app, const Invocation& call) override;

 private:
  mutable std::mutex lock_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, nlohmann::json> data_;
};

}  // namespace kabuk::fw::bridge
