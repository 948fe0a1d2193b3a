// The message a page's bridge script sends: a JSON object with the command text, its
// payload and the invoke key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.h"

namespace kabuk::fw::bridge {

// Larger bodies are refused unread.
inline constexpr std::size_t kMaxMessageBytes = 16u * 1024u * 1024u;

inline constexpr std::string_view kMessageTooLarge = "bridge message too large";
inline constexpr std::string_view kMessageNotJson = "bridge message is not valid JSON";
inline constexpr std::string_view kMessageNotObject = "bridge message is not a JSON object";
inline constexpr std::string_view kMessageWithoutCommand = "bridge message has no command";
inline constexpr std::string_view kCommandNotText = "bridge message command is not a string";

// The member names of the message.
inline constexpr const char* kCommandMember = "cmd";
inline constexpr const char* kPayloadMember = "payload";
inline constexpr const char* kInvokeKeyMember = "invokeKey";

struct BridgeCall {
  std::string cmd;
  nlohmann::json payload;   // null when the message has none
  std::string invoke_key;   // empty when the message has none (or not as a string)
};

// The body as a JSON object, or the error text. Never throws.
expected<nlohmann::json, std::string> parse_message(std::string_view body);
// The invoke key of a parsed message, empty when absent or not a string.
std::string_view message_invoke_key(const nlohmann::json& message);
// The command and payload of a parsed message, or the error text. The payload is moved
// out, never copied: copying a deeply nested value recurses. Never throws.
expected<BridgeCall, std::string> read_call(nlohmann::json&& message);
// parse_message and read_call together.
expected<BridgeCall, std::string> decode_call(std::string_view body);

}  // namespace kabuk::fw::bridge
