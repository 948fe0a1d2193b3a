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
// The answer to a fetch of a channel that holds nothing for the caller (unknown, fetched
// already, or held for another window or origin).
inline constexpr std::string_view kUnknownChannel = "no data held for this channel";
// Why data is not held.
inline constexpr std::string_view kChannelWindowMissing = "channel data needs the label of the window it is for";
inline constexpr std::string_view kChannelOriginUnfit =
    "channel data needs the serialised origin of the page it is for, and an opaque origin names no page";
// The largest channel id: ids stay whole numbers that a page's script holds exactly.
inline constexpr std::uint64_t kMaxChannelId = (std::uint64_t{1} << 53) - 1;

class ChannelPlugin final : public Plugin {
 public:
  std::string name() const override;
  // Holds `data` for the page of `origin` (serialised, as the engine names a caller's: the
  // page's or frame's that will fetch it) in the window labelled `window_label`; the id it
  // fetches the data by, drawn at random. Refused for an opaque origin, which names no one
  // page. A label with no open window is taken too (the window may be about to open), so
  // data held for one that has closed stays until a window of that label opens and fetches
  // it. Thread-safe.
  expected<std::uint64_t, std::string> hold(std::string window_label, std::string origin, nlohmann::json data);
  // The number of channels holding data.
  std::size_t held() const;
  // "fetch_channel_data": the data held for the payload's channel id, handed over once to
  // the window and origin it is held for; to any other caller as if the id were unknown.
  std::optional<InvokeResult> invoke(ShellHandle& app, const Invocation& call) override;
  // Drops the data held for the window labelled `label`, which is gone: no page of it
  // fetches again, and a later window that takes the label is not the one it was held for.
  void on_window_closed(const std::string& label) override;

 private:
  struct Held {
    std::string window_label;
    std::string origin;
    nlohmann::json data;
  };
  mutable std::mutex lock_;
  std::map<std::uint64_t, Held> data_;
};

}  // namespace kabuk::fw::bridge
