// The updater: built fresh for every check from the plug-in's settings and the product's
// name and version; checks the endpoints for a newer release and hands the resulting
// record to download-and-install.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "framework/plugins/updater/manifest.h"
#include "framework/plugins/updater/settings.h"
#include "framework/plugins/updater/update_record.h"
#include "net/http_client.h"
#include "semver/semver.h"

namespace kabuk::fw::updater {

// The update protocol of the shell's Windows target.
inline constexpr std::string_view kOsWord = "windows";
inline constexpr std::string_view kArchWord = "x86_64";

// The updater component's product token.
inline constexpr std::string_view kUpdaterName = "kabuk-updater";
inline constexpr std::string_view kUpdaterVersion = "0.4.0";
inline constexpr std::string_view kUpdaterUserAgent = "kabuk-updater/0.4.0";

inline constexpr std::string_view kNoEndpoints = "Updater does not have any endpoints set.";
inline constexpr std::string_view kNoExtractPath = "Failed to determine updater package extract path.";

// Decides whether the remote release is an update over the current version.
using VersionComparator =
    std::function<bool(const semver::Version& current, const UpdateManifest& remote)>;

struct UpdaterConfig {
  UpdaterSettings settings;
  std::string app_name;
  semver::Version current_version;
  std::vector<std::string> process_args;  // the program's path first
  PreExitHook pre_exit_hook;
  net::Headers headers;
  std::optional<std::string> target;  // a fixed platform key
  std::optional<VersionComparator> version_comparator;
};

// The path of the running executable; the error is the system's I/O error text.
expected<std::filesystem::path, std::string> current_executable();
// The folder an update package is extracted next to: the executable's parent.
expected<std::filesystem::path, std::string> extract_path_for(const std::filesystem::path& executable);

class Updater {
 public:
  // Fails with kNoEndpoints, the I/O error of finding the executable, or kNoExtractPath.
  static expected<Updater, std::string> build(UpdaterConfig config);

  // An update record when a newer release is offered, nullopt when none; the error is
  // the display text.
  expected<std::optional<UpdateRecord>, std::string> check() const;

  expected<void, std::string> download_and_install(const UpdateRecord& record,
                                                   const ProgressCallback& on_progress,
                                                   const DoneCallback& on_done) const {
    return updater::download_and_install(record, on_progress, on_done);
  }

  const UpdaterConfig& config() const { return config_; }
  const std::filesystem::path& extract_path() const { return extract_path_; }

 private:
  Updater(UpdaterConfig config, std::filesystem::path extract_path)
      : config_(std::move(config)), extract_path_(std::move(extract_path)) {}

  UpdaterConfig config_;
  std::filesystem::path extract_path_;
};

}  // namespace kabuk::fw::updater
