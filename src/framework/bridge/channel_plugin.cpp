#include "framework/bridge/channel_plugin.h"

#include <utility>

#include "framework/core/invoke_key.h"
#include "framework/core/page_bridge.h"

namespace kabuk::fw::bridge {

namespace {

constexpr std::string_view kNoRandomId = "the operating system gave no random bytes for a channel id";

// A channel id from the random source the invoke key is drawn from, in 1..kMaxChannelId.
std::optional<std::uint64_t> draw_id() {
  for (;;) {
    unsigned char bytes[sizeof(std::uint64_t)];
    if (!fill_random(bytes, sizeof bytes)) return std::nullopt;
    std::uint64_t id = 0;
    for (unsigned char b : bytes) id = (id << 8) | b;
    id &= kMaxChannelId;
    if (id != 0) return id;
  }
}

}  // namespace

std::string ChannelPlugin::name() const { return std::string(kChannelPluginName); }

expected<std::uint64_t, std::string> ChannelPlugin::hold(std::string window_label, std::string origin,
                                                         nlohmann::json data) {
  if (window_label.empty()) return unexpected(std::string(kChannelWindowMissing));
  // Only an origin as the engine names a caller's can ever match one; "null" is no such
  // origin: every opaque origin shows as "null", so it would match them all.
  if (auto serialised = address_origin(origin); !serialised || *serialised != origin)
    return unexpected(std::string(kChannelOriginUnfit));
  Held held{std::move(window_label), std::move(origin), std::move(data)};
  for (;;) {
    auto id = draw_id();
    if (!id) return unexpected(std::string(kNoRandomId));
    std::lock_guard guard(lock_);
    // A draw that names a channel still held is drawn again.
    if (data_.try_emplace(*id, std::move(held)).second) return *id;
  }
}

std::size_t ChannelPlugin::held() const {
  std::lock_guard guard(lock_);
  return data_.size();
}

std::optional<InvokeResult> ChannelPlugin::invoke(ShellHandle& app, const Invocation& call) {
  (void)app;
  if (call.command != kFetchChannelDataCommand) return std::nullopt;
  const auto unknown = [] { return InvokeResult(unexpected(nlohmann::json(std::string(kUnknownChannel)))); };
  if (!call.payload.is_object()) return unknown();
  auto id = call.payload.find(kChannelIdMember);
  if (id == call.payload.end() || !id->is_number_unsigned()) return unknown();
  nlohmann::json data;
  {
    std::lock_guard guard(lock_);
    auto it = data_.find(id->get<std::uint64_t>());
    // Held for another window or origin: answered as if unknown, and left for its page. An
    // opaque caller ("null") matches nothing, as nothing is held for "null".
    if (it == data_.end() || it->second.window_label != call.window_label || it->second.origin != call.origin)
      return unknown();
    data = std::move(it->second.data);
    data_.erase(it);
  }
  return InvokeResult(std::move(data));
}

void ChannelPlugin::on_window_closed(const std::string& label) {
  std::lock_guard guard(lock_);
  std::erase_if(data_, [&](const auto& entry) { return entry.second.window_label == label; });
}

}  // namespace kabuk::fw::bridge
