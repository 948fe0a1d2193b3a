/*
 * Turns a bridge message body into a BridgeCall. decode_call size-checks and parses the body
 * through parse_message, then read_call takes out the command, payload and invoke key.
 * leading_invoke_key reads the key from the raw bytes alone, so it can be checked before any
 * parsing. Failures come back as the header's error texts, not as exceptions.
 */
#include "framework/bridge/message.h"

#include "json/fast_reader.h"

namespace kabuk::fw::bridge {

std::optional<std::string_view> leading_invoke_key(std::string_view body, std::size_t longest) {
  if (!body.starts_with(kLeadingKeyStart)) return std::nullopt;
  // At most longest + 1 bytes follow the prefix, so a closing quote at index longest is still
  // seen: with longest 256, a 256-byte key passes and a 257-byte one does not.
  std::string_view rest = body.substr(kLeadingKeyStart.size(), longest + 1);
  auto end = rest.find_first_of("\"\\");
  // A backslash reached first marks an escape, which is refused, since the raw bytes would then
  // differ from the decoded key.
  if (end == std::string_view::npos || end > longest || rest[end] != '"') return std::nullopt;
  return rest.substr(0, end);
}

expected<nlohmann::json, std::string> parse_message(std::string_view body) {
  if (body.size() > kMaxMessageBytes) return unexpected(std::string(kMessageTooLarge));
  // The fast reader takes the common messages; whatever it declines, a malformed body
  // among them, goes to the full parser, which gives the same value or a discarded one.
  nlohmann::json message;
  if (auto fast = json::read_fast(body)) {
    message = std::move(*fast);
  } else {
    // With allow_exceptions false, a malformed body yields a discarded value instead of throwing.
    message = nlohmann::json::parse(body.begin(), body.end(), nullptr, /*allow_exceptions=*/false);
    if (message.is_discarded()) return unexpected(std::string(kMessageNotJson));
  }
  if (!message.is_object()) return unexpected(std::string(kMessageNotObject));
  return message;
}

std::string_view message_invoke_key(const nlohmann::json& message) {
  if (!message.is_object()) return {};
  auto it = message.find(kInvokeKeyMember);
  if (it == message.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

expected<BridgeCall, std::string> read_call(nlohmann::json&& message) {
  if (!message.is_object()) return unexpected(std::string(kMessageNotObject));
  auto cmd = message.find(kCommandMember);
  if (cmd == message.end()) return unexpected(std::string(kMessageWithoutCommand));
  if (!cmd->is_string()) return unexpected(std::string(kCommandNotText));
  BridgeCall call;
  call.cmd = cmd->get_ref<const std::string&>();
  auto payload = message.find(kPayloadMember);
  if (payload != message.end()) call.payload = std::move(*payload);
  call.invoke_key = std::string(message_invoke_key(message));
  return call;
}

expected<BridgeCall, std::string> decode_call(std::string_view body) {
  try {
    auto message = parse_message(body);
    if (!message) return unexpected(std::move(message).error());
    return read_call(std::move(*message));
  } catch (const std::exception&) {
    // Only exhausted memory can get here; the call is refused as unreadable.
    return unexpected(std::string(kMessageNotJson));
  }
}

}  // namespace kabuk::fw::bridge
