#include "framework/bridge/bridge.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "framework/bridge/channel_plugin.h"
#include "framework/bridge/core_plugins.h"
#include "framework/bridge/invoke_key.h"
#include "framework/scripts/scripts.h"

namespace kabuk::fw::bridge {

namespace {

std::string to_json_text(const nlohmann::json& value) {
  // Plug-ins may hand back texts that are not UTF-8; the page still gets valid JSON.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void report_key_mismatch() {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kInvokeKeyMismatch.size()), kInvokeKeyMismatch.data());
  std::fflush(stderr);
}

std::string concat(std::string_view a, std::string_view b, std::string_view c) {
  std::string text;
  text.reserve(a.size() + b.size() + c.size());
  text.append(a).append(b).append(c);
  return text;
}

}  // namespace

BridgeReply error_reply(std::string_view text) {
  return BridgeReply{false, to_json_text(nlohmann::json(std::string(text)))};
}

Bridge::Bridge(std::string invoke_key, const AccessControl& access, PluginLookup lookup,
               std::string isolation_pattern)
    : invoke_key_(std::move(invoke_key)),
      access_(access),
      lookup_(std::move(lookup)),
      isolation_pattern_(std::move(isolation_pattern)) {}

std::string Bridge::page_script() const { return scripts::bridge_script(invoke_key_, isolation_pattern_); }

expected<Judgement, std::string> Bridge::judge(const std::string& command, const std::string& window_label,
                                               const std::string& webview_label, const PageOrigin& page) const {
  std::lock_guard guard(lock_);
  return judge_call(access_, command, window_label, webview_label, page);
}

std::optional<BridgeAnswer> Bridge::handle(ShellHandle& app, const BridgeRequest& request) {
  try {
    const EngineBridgeRequest& call = request.call;
    std::optional<std::string_view> origin;
    if (call.origin) origin = *call.origin;
    auto caller = caller_address(call.view_url, origin);
    auto reply = handle_call(call.body, call.over_limit, std::string(request.window_label),
                             std::string(request.webview_label), caller, origin.value_or(std::string_view{}), app);
    if (!reply) return std::nullopt;
    BridgeAnswer answer{reply->ok, std::move(reply->json), {}};
    // Readable by the origin that was judged only. Every opaque origin shows as "null", so
    // an answer readable by "null" would be readable by all of them.
    if (origin && *origin != kOpaqueOrigin) answer.reader_origin = *origin;
    return answer;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<BridgeReply> Bridge::handle_call(std::string_view body, bool over_limit,
                                               const std::string& window_label,
                                               const std::string& webview_label,
                                               const std::optional<std::string>& caller,
                                               std::string_view origin, ShellHandle& app) {
  try {
    over_limit = over_limit || body.size() > kMaxMessageBytes;
    // The key first, before anything else of the body is looked at: a call that cannot
    // show it learns nothing, not even that its body is malformed.
    std::optional<nlohmann::json> message;
    if (auto leading = leading_invoke_key(body)) {
      if (!invoke_key_matches(invoke_key_, *leading)) {
        report_key_mismatch();
        return std::nullopt;
      }
    } else {
      // Without the key in front, only a whole, well-formed message can show it.
      std::optional<nlohmann::json> parsed;
      if (!over_limit) {
        if (auto whole = parse_message(body)) parsed = std::move(*whole);
      }
      if (!parsed || !invoke_key_matches(invoke_key_, message_invoke_key(*parsed))) {
        report_key_mismatch();
        return std::nullopt;
      }
      message = std::move(parsed);
    }
    if (over_limit) return error_reply(kMessageTooLarge);
    if (!message) {
      auto parsed = parse_message(body);
      if (!parsed) return error_reply(parsed.error());
      message = std::move(*parsed);
    }
    auto call = read_call(std::move(*message));
    if (!call) return error_reply(call.error());

    // A sender whose origin is unknown fits nothing, not even the exempt commands.
    if (!caller) return error_reply(refusal_text(call->cmd));
    PageOrigin page = classify_page(*caller);
    auto judgement = judge(call->cmd, window_label, webview_label, page);
    if (!judgement) return error_reply(judgement.error());
    return dispatch(std::move(call).value(), std::move(judgement).value(), window_label, webview_label, origin,
                    app);
  } catch (...) {
    // Only exhausted memory gets here; leave the call unanswered rather than crash.
    return std::nullopt;
  }
}

BridgeReply Bridge::dispatch(BridgeCall call, Judgement judgement, const std::string& window_label,
                             const std::string& webview_label, std::string_view origin, ShellHandle& app) {
  std::string_view command = call.cmd;
  if (!command.starts_with(kPluginPrefix)) {
    // The application's own commands: this program registers no handler for them.
    return error_reply(concat(kCommandStart, command, kNotFoundEnd));
  }
  std::string_view rest = command.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  std::string plugin_name(rest.substr(0, bar));
  std::string command_name(bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1));

  std::shared_ptr<Plugin> plugin = lookup_ ? lookup_(plugin_name) : nullptr;
  if (!plugin) return error_reply(concat(kPluginNotFoundStart, plugin_name, kNotFoundEnd));

  Invocation invocation;
  invocation.plugin = std::move(plugin_name);
  invocation.command = command_name;
  invocation.payload = std::move(call.payload);
  invocation.window_label = window_label;
  invocation.webview_label = webview_label;
  invocation.origin = origin;
  invocation.grants = std::move(judgement.grants);

  std::optional<InvokeResult> result;
  try {
    result = plugin->invoke(app, invocation);
  } catch (...) {
    return error_reply(concat(kCommandStart, command_name, kCommandFailedEnd));
  }
  if (!result) return error_reply(concat(kCommandStart, command_name, kNotFoundEnd));
  if (result->has_value()) return BridgeReply{true, to_json_text(result->value())};
  return BridgeReply{false, to_json_text(result->error())};
}

BridgeParts make_bridge_parts(const BridgeSetup& setup) {
  BridgeParts parts;
  parts.plugins = make_core_plugins();
  parts.plugins.push_back(std::make_shared<ChannelPlugin>());
  parts.bridge = std::make_unique<Bridge>(setup.invoke_key, *setup.access, setup.find_plugin, setup.isolation_pattern);
  return parts;
}

}  // namespace kabuk::fw::bridge
