// The updater plug-in's settings, read from the configuration's "updater" section.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"
#include "url/url.h"

namespace kabuk::fw::updater {

enum class InstallMode { basic_ui, quiet, passive };

struct WindowsSettings {
  std::vector<std::string> installer_args;
  InstallMode install_mode = InstallMode::passive;
  bool operator==(const WindowsSettings&) const = default;
};

struct UpdaterSettings {
  bool dangerous_insecure_transport_protocol = false;
  bool dangerous_accept_invalid_certs = false;
  bool dangerous_accept_invalid_hostnames = false;
  std::vector<url::Url> endpoints;
  std::string pubkey;
  WindowsSettings windows;
  bool operator==(const UpdaterSettings&) const = default;
};

// Reads the settings and applies the https check. The error is the bare reader or check
// message ("missing field `pubkey`", "The configured updater endpoint must use a secure
// protocol like `https`.", ...); the plug-in wraps it into its initialisation error.
expected<UpdaterSettings, std::string> read_updater_settings(const nlohmann::json& value);

}  // namespace kabuk::fw::updater
