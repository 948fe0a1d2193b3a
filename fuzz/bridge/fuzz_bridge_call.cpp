// Arbitrary message bodies, decoded and judged against the real tables from pages of every
// kind: never a crash, and never a pass for a command the tables do not grant.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "context/access_tables.h"
#include "context/permission_manifests.h"
#include "framework/bridge/access_check.h"
#include "framework/bridge/channel_plugin.h"
#include "framework/bridge/message.h"
#include "framework/core/app.h"
#include "framework/core/page_bridge.h"

namespace {

namespace fw = kabuk::fw;
namespace br = kabuk::fw::bridge;

const fw::AccessControl& access() {
  static const fw::AccessControl* made = [] {
    auto* a = new fw::AccessControl;
    a->permission_manifests = kabuk::context::build_permission_manifests();
    auto tables = kabuk::context::build_access_tables("https://app.example.test/");
    if (!tables) std::abort();
    a->tables = std::move(tables).value();
    return a;
  }();
  return *made;
}

constexpr std::string_view kGranted[] = {"plugin:app|version", "plugin:window|close", "plugin:window|minimize",
                                         "plugin:window|start_dragging", "plugin:window|toggle_maximize"};

// The channel plug-in with one datum held for "ana" on the application's origin.
constexpr std::string_view kHeldOrigin = "https://app.example.test";
br::ChannelPlugin& channel() {
  static auto* made = new br::ChannelPlugin;
  return *made;
}
std::uint64_t hold_one() {
  auto id = channel().hold("ana", std::string(kHeldOrigin), "held");
  if (!id) std::abort();
  return *id;
}

// The channel fetch with `payload` (the held datum's id when there is none) from `origin`
// in each of two windows: the datum goes to "ana" on its origin alone, when asked for by its
// id; every other fetch is answered as an unknown id and leaves it held.
void fetch_from(std::optional<nlohmann::json> asked, std::string_view origin) {
  static std::uint64_t held = hold_one();
  fw::ShellHandle none(nullptr);  // the fetch needs nothing of the application
  for (const char* window : {"ana", "pencere-1"}) {
    nlohmann::json payload = asked ? *asked : nlohmann::json{{br::kChannelIdMember, held}};
    fw::Invocation call;
    call.plugin = std::string(br::kChannelPluginName);
    call.command = std::string(br::kFetchChannelDataCommand);
    call.payload = payload;
    call.window_label = window;
    call.origin = std::string(origin);
    auto answer = channel().invoke(none, call);
    if (!answer) std::abort();
    auto id = payload.is_object() ? payload.find(br::kChannelIdMember) : payload.end();
    bool asks = payload.is_object() && id != payload.end() && id->is_number_unsigned() &&
                id->get<std::uint64_t>() == held;
    bool owner = std::string_view(window) == "ana" && origin == kHeldOrigin;
    if (answer->has_value() != (asks && owner)) std::abort();
    if (answer->has_value()) {
      if (**answer != "held") std::abort();
      held = hold_one();
    } else if (answer->error() != br::kUnknownChannel) {
      std::abort();
    }
    if (channel().held() != 1) std::abort();
  }
}

// "pencere-1" closes with data held for it on `origin` and on the held datum's: its data
// goes, and a fetch of it by a window that takes the label again is answered as an unknown
// id; the datum held for "ana" stays (fetch_from hands it over afterwards).
void close_pencere_1(std::string_view origin, const nlohmann::json& data) {
  std::vector<std::uint64_t> ids;
  for (std::string_view o : {origin, kHeldOrigin})
    if (auto id = channel().hold("pencere-1", std::string(o), data)) ids.push_back(*id);
  if (ids.empty() || channel().held() != 1 + ids.size()) std::abort();
  channel().on_window_closed("pencere-1");
  if (channel().held() != 1) std::abort();
  fw::ShellHandle none(nullptr);
  for (std::uint64_t id : ids) {
    for (std::string_view o : {origin, kHeldOrigin}) {
      fw::Invocation fetch;
      fetch.command = std::string(br::kFetchChannelDataCommand);
      fetch.payload = {{br::kChannelIdMember, id}};
      fetch.window_label = "pencere-1";
      fetch.origin = std::string(o);
      auto answer = channel().invoke(none, fetch);
      if (!answer || answer->has_value() || answer->error() != br::kUnknownChannel) std::abort();
    }
  }
}

bool granted(std::string_view command) {
  for (auto g : kGranted)
    if (command == g) return true;
  return false;
}

constexpr std::string_view kPages[] = {"kabuk://localhost/index.html", "https://app.example.test/a?b#c",
                                       "http://localhost:3000/", "https://other.test/", "http://127.0.0.1:3000/",
                                       "not a url"};
constexpr bool kGrantedPage[] = {true, true, true, false, false, false};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto call = br::decode_call(body);
  // The page URL is fuzzed too, from the last line of the input.
  std::string page_from_input(body.substr(body.rfind('\n') == std::string_view::npos ? size : body.rfind('\n') + 1));
  std::string command = call ? call->cmd : std::string(body.substr(0, 256));

  // Matching by components must agree with the URL Pattern test of the whole text.
  auto fuzzed = br::classify_page(page_from_input);
  if (fuzzed.components) {
    const auto& grants = access().tables.allowed_commands.begin()->second;
    for (std::size_t g = 1; g < grants.size(); ++g) {
      const auto& pattern = *std::get<fw::RemoteContext>(grants[g].context).url_pattern;
      auto whole = pattern.test(page_from_input);
      if (whole.has_value() && *whole != br::pattern_matches(pattern, *fuzzed.components)) std::abort();
    }
  }

  for (std::size_t i = 0; i <= std::size(kPages); ++i) {
    bool fuzzed_page = i == std::size(kPages);
    auto page = br::classify_page(fuzzed_page ? std::string_view(page_from_input) : kPages[i]);
    auto verdict = br::judge_call(access(), command, "ana", "ana", page);
    if (!verdict) {
      if (verdict.error() != br::refusal_text(command)) std::abort();
      continue;
    }
    if (!verdict->checked) {
      // Exempt: the channel fetch, or an application command from a local page.
      bool plugin = command.starts_with(br::kPluginPrefix);
      if (command != br::kChannelFetchCommand && (plugin || !page.local)) std::abort();
      continue;
    }
    if (!granted(command) || verdict->grants.empty()) std::abort();
    if (!fuzzed_page && !kGrantedPage[i]) std::abort();
    // A remote page that passes is on one of the two granted origins.
    if (!page.local) {
      if (!page.url) std::abort();
      if (!page.url->starts_with("https://app.example.test/") && !page.url->starts_with("http://localhost:3000/"))
        std::abort();
    }
  }
  // The fuzzed line as the origin the engine named for a frame of each page: a frame of the
  // top page's origin is judged as that page, any other by its origin alone, whatever the
  // top page is; an opaque origin fits no grant.
  std::string_view origin_from_input(page_from_input);
  auto passes = [](std::string_view address) {
    return br::judge_call(access(), "plugin:window|close", "ana", "ana", br::classify_page(address)).has_value();
  };
  const bool frame_passes = passes(std::string(origin_from_input) + "/");
  for (std::size_t i = 0; i < std::size(kPages); ++i) {
    auto address = br::caller_address(kPages[i], origin_from_input);
    if (!address) {
      if (!origin_from_input.empty()) std::abort();
      continue;
    }
    auto view_origin = fw::address_origin(kPages[i]);
    bool same_as_view = view_origin && *view_origin == origin_from_input;
    bool expected = origin_from_input == "null" ? false : same_as_view ? kGrantedPage[i] : frame_passes;
    if (passes(*address) != expected) std::abort();
  }

  // Data is held only for an origin as the engine names a caller's, and never for "null".
  if (auto id = channel().hold("pencere-1", std::string(origin_from_input), nullptr)) {
    auto serialised = fw::address_origin(origin_from_input);
    if (origin_from_input == "null" || !serialised || *serialised != origin_from_input) std::abort();
    fw::ShellHandle none(nullptr);
    fw::Invocation fetch;
    fetch.command = std::string(br::kFetchChannelDataCommand);
    fetch.payload = {{br::kChannelIdMember, *id}};
    fetch.window_label = "pencere-1";
    fetch.origin = std::string(origin_from_input);
    auto answer = channel().invoke(none, fetch);
    if (!answer || !answer->has_value()) std::abort();
  }
  fetch_from(call ? call->payload : nlohmann::json(), origin_from_input);
  close_pencere_1(origin_from_input, call ? call->payload : nlohmann::json());
  fetch_from(std::nullopt, origin_from_input);

  // The key read from the first bytes is the text right after the fixed start.
  if (auto leading = br::leading_invoke_key(body)) {
    if (!body.starts_with(br::kLeadingKeyStart)) std::abort();
    if (body.substr(br::kLeadingKeyStart.size(), leading->size()) != *leading) std::abort();
    if (leading->find('"') != std::string_view::npos || leading->find('\\') != std::string_view::npos) std::abort();
  }
  return 0;
}
