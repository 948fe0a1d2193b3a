// What a successful check hands back, and all that download-and-install works from.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/plugins/updater/settings.h"
#include "net/http_client.h"
#include "semver/semver.h"

namespace kabuk::fw::updater {

// Called once, just before the installer starts: releases what pages hold and asks every
// window to hide (queued to the UI thread, not awaited).
using PreExitHook = std::function<void()>;

struct UpdateRecord {
  std::string version;  // the offered version, canonical text (no leading "v")
  semver::Version current_version;
  std::string app_name;
  std::string download_url;
  std::string signature;  // base64 of the minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  nlohmann::json raw_manifest;
  std::string pubkey;  // base64 of the minisign public-key file
  InstallMode install_mode = InstallMode::passive;
  std::vector<std::string> installer_args;
  std::vector<std::string> process_args;  // as recorded at start, the program's path first
  net::Headers headers;
  std::string user_agent;
  PreExitHook pre_exit_hook;
};

// Progress: the length of each received part and the total when the response gave a
// numeric Content-Length. Done: once the whole body has arrived, before the signature check.
using ProgressCallback = std::function<void(std::size_t part_length, std::optional<std::uint64_t> total)>;
using DoneCallback = std::function<void()>;

// Downloads the payload, verifies its signature, writes it and hands over to the installer.
// After a successful hand-off the process ends with exit code 0 and this does not return.
// The error is the English display text that the failure dialog quotes.
expected<void, std::string> download_and_install(const UpdateRecord& record,
                                                 const ProgressCallback& on_progress,
                                                 const DoneCallback& on_done);

}  // namespace kabuk::fw::updater
