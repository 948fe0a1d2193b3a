/*
 * Keeps the updater plug-in's settings, read once by initialize, and uses them in build_updater to
 * fill an UpdaterConfig for Updater::build.
 */
#include "framework/plugins/updater_plugin/updater_plugin.h"

namespace kabuk::fw::updater {

std::string initialisation_error(const std::string& reader_error) {
  return "Error deserializing 'plugins.updater' within the built-in configuration: " + reader_error;
}

expected<void, std::string> UpdaterPlugin::initialize(ShellHandle& app, const nlohmann::json& config) {
  (void)app;
  auto read = read_updater_settings(config);
  // On a read error settings_ keeps whatever it held before, so a failed call leaves an earlier
  // successful read in place.
  if (!read) return unexpected(initialisation_error(read.error()));
  settings_ = std::move(*read);
  return {};
}

expected<Updater, std::string> UpdaterPlugin::build_updater(const ShellHandle& app, PreExitHook hook) const {
  // Calling this before a successful initialize fails here, before any product data is read.
  if (!settings_) return unexpected(std::string("the updater plug-in is not initialised"));
  UpdaterConfig config;
  config.settings = *settings_;
  config.app_name = app.product_info().name;
  config.current_version = app.product_info().version;
  // The recorded arguments go along only when there are any.
  if (!app.args().empty()) config.process_args = app.args();
  config.pre_exit_hook = std::move(hook);
  return Updater::build(std::move(config));
}

}  // namespace kabuk::fw::updater
