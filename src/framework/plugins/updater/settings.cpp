/*
 * Reads the updater settings from a parsed JSON value with a table-driven struct reader, then
 * rejects endpoints that are not https unless the insecure-transport flag is set. Each table entry
 * pairs a camelCase key, and possibly a kebab-case alias, with an assign instantiation that reads
 * one value and stores it into one member. read_struct matches the object against the table and
 * ignores keys the table lacks. The nlohmann and text entry points first produce a json::Value and
 * then end in the same reader, so they share its checks and messages.
 */
#include "framework/plugins/updater/settings.h"

#include <vector>

#include "framework/config/url_value.h"
#include "framework/plugins/updater/settings_text.h"

namespace kabuk::fw::updater {

namespace {

using json::Error;
using json::Value;

// ReadValue converts the JSON value and Member is the pointer to the member it fills; on a read
// error the member keeps its previous value and the error goes back unchanged.
template <auto Member, auto ReadValue, typename T>
expected<void, Error> assign(const Value& v, T& out) {
  auto r = ReadValue(v);
  if (!r) return unexpected(std::move(r).error());
  out.*Member = std::move(*r);
  return {};
}

// These texts name what was wanted when read_struct is handed a value of the wrong shape.
constexpr std::string_view wanted_settings = "struct UpdaterSettings";
constexpr std::string_view wanted_windows = "struct WindowsSettings";
constexpr std::string_view secure_scheme = "https";

// The JSON spellings of the install modes; when installMode is absent, WindowsSettings keeps
// passive.
constexpr json::VariantName<InstallMode> install_mode_names[] = {
    {"basicUi", InstallMode::basic_ui},
    {"quiet", InstallMode::quiet},
    {"passive", InstallMode::passive},
};

expected<InstallMode, Error> read_install_mode(const Value& v) {
  return json::read_variant<InstallMode>(v, install_mode_names);
}

// The first item that is not an absolute URL fails the whole list; an empty array is accepted
// here, and Updater::build rejects it later.
expected<std::vector<url::Url>, Error> read_endpoints(const Value& v) {
  if (!v.is_array()) return unexpected(json::invalid_type(v, json::wanted_sequence));
  std::vector<url::Url> out;
  out.reserve(v.array.size());
  for (const auto& item : v.array) {
    auto u = read_absolute_url(item);
    if (!u) return unexpected(std::move(u).error());
    out.push_back(std::move(*u));
  }
  return out;
}

const std::vector<json::Field<WindowsSettings>>& windows_fields() {
  // A function-local static, built once on first use, so the table outlives every read.
  static const std::vector<json::Field<WindowsSettings>> fields = {
      {"installerArgs", {"installer-args"},
       assign<&WindowsSettings::installer_args, json::read_string_list, WindowsSettings>},
      {"installMode", {"install-mode"},
       assign<&WindowsSettings::install_mode, read_install_mode, WindowsSettings>},
  };
  return fields;
}

expected<WindowsSettings, Error> read_windows(const Value& v) {
  WindowsSettings out;
  // A null windows section gives no installer arguments and the passive mode.
  if (v.is_null()) return out;  // null: all defaults
  if (auto r = json::read_struct<WindowsSettings>(v, windows_fields(), json::UnknownFields::ignore,
                                                 wanted_windows, out);
      !r)
    return unexpected(std::move(r).error());
  return out;
}

using S = UpdaterSettings;

const std::vector<json::Field<S>>& fields() {
  // pubkey alone carries the trailing true flag; the other fields keep their defaults when absent.
  static const std::vector<json::Field<S>> table = {
      {"dangerousInsecureTransportProtocol", {"dangerous-insecure-transport-protocol"},
       assign<&S::dangerous_insecure_transport_protocol, json::read_bool, S>},
      {"dangerousAcceptInvalidCerts", {"dangerous-accept-invalid-certs"},
       assign<&S::dangerous_accept_invalid_certs, json::read_bool, S>},
      {"dangerousAcceptInvalidHostnames", {"dangerous-accept-invalid-hostnames"},
       assign<&S::dangerous_accept_invalid_hostnames, json::read_bool, S>},
      {"endpoints", {}, assign<&S::endpoints, read_endpoints, S>},
      {"pubkey", {}, assign<&S::pubkey, json::read_string, S>, true},
      {"windows", {}, assign<&S::windows, read_windows, S>},
  };
  return table;
}

}  // namespace

expected<UpdaterSettings, std::string> read_updater_settings(const json::Value& value) {
  UpdaterSettings settings;
  if (auto r = json::read_struct<S>(value, fields(), json::UnknownFields::ignore,
                                    wanted_settings, settings);
      !r)
    return unexpected(std::move(r).error());
  if (!settings.dangerous_insecure_transport_protocol)
    for (const auto& endpoint : settings.endpoints)
      if (endpoint.scheme != secure_scheme) return unexpected(std::string(insecure_endpoint_error));
  return settings;
}

expected<UpdaterSettings, std::string> read_updater_settings(const nlohmann::json& value) {
  // Conversion errors come back as their message, like a reader error.
  auto converted = json::from_nlohmann(value);
  if (!converted) return unexpected(std::move(converted).error());
  return read_updater_settings(*converted);
}

expected<UpdaterSettings, std::string> read_updater_settings_text(std::string_view text) {
  auto value = json::parse(text);
  if (!value) return unexpected(std::move(value).error());
  return read_updater_settings(*value);
}

}  // namespace kabuk::fw::updater
