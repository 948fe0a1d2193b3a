// The message a page's bridge script sends: a JSON object with the invoke key as its first
// member, then the command text and its payload:
//   {"invokeKey":"<key>","cmd":"<command>","payload":<JSON value>}
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "framework/core/page_bridge.h"

namespace kabuk::fw::bridge {

// Larger bodies are refused unread.
inline constexpr std::size_t kMaxMessageBytes = kMaxBridgeBodyBytes;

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

// The text the message starts with, up to the key itself.
inline constexpr std::string_view kLeadingKeyStart = "{\"invokeKey\":\"";

// The key of a body that starts with it, read from the first bytes alone, before anything
// else of the body: the text between kLeadingKeyStart and the next quote, if that comes
// within `longest` bytes and holds no escape. nullopt for any other body.
std::optional<std::string_view> leading_invoke_key(std::string_view body, std::size_t longest = 256);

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
