#include "framework/bridge/channel_plugin.h"

#include <utility>

namespace kabuk::fw::bridge {

std::string ChannelPlugin::name() const { return std::string(kChannelPluginName); }

std::uint64_t ChannelPlugin::hold(nlohmann::json data) {
  std::lock_guard guard(lock_);
  std::uint64_t id = next_id_++;
  data_.emplace(id, std::move(data));
  return id;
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
    if (it == data_.end()) return unknown();
    data = std::move(it->second);
    data_.erase(it);
  }
  return InvokeResult(std::move(data));
}

}  // namespace kabuk::fw::bridge
