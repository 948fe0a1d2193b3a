#include "framework/bridge/bridge.h"

#include <cstdio>
#include <exception>
#include <utility>

#include "framework/bridge/invoke_key.h"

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

Bridge::Bridge(std::string invoke_key, const AccessControl& access, PluginLookup lookup)
    : invoke_key_(std::move(invoke_key)), access_(access), lookup_(std::move(lookup)) {}

expected<Judgement, std::string> Bridge::judge(const std::string& command, const std::string& window_label,
                                               const std::string& webview_label, const PageOrigin& page) const {
  std::lock_guard guard(lock_);
  return judge_call(access_, command, window_label, webview_label, page);
}

std::optional<BridgeReply> Bridge::handle(std::string_view body, const std::string& window_label,
                                          const std::string& webview_label, const std::string& page_url,
                                          ShellHandle& app) {
  try {
    auto message = parse_message(body);
    if (!message) return error_reply(message.error());
    // The key first: a call that cannot show it learns nothing, not even a refusal.
    if (!invoke_key_matches(invoke_key_, message_invoke_key(*message))) {
      report_key_mismatch();
      return std::nullopt;
    }
    auto call = read_call(std::move(*message));
    if (!call) return error_reply(call.error());

    PageOrigin page = classify_page(page_url);
    auto judgement = judge(call->cmd, window_label, webview_label, page);
    if (!judgement) return error_reply(judgement.error());
    return dispatch(std::move(call).value(), std::move(judgement).value(), window_label, webview_label, app);
  } catch (...) {
    // Only exhausted memory gets here; leave the call unanswered rather than crash.
    return std::nullopt;
  }
}

BridgeReply Bridge::dispatch(BridgeCall call, Judgement judgement, const std::string& window_label,
                             const std::string& webview_label, ShellHandle& app) {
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

}  // namespace kabuk::fw::bridge
