// The updater plug-in: reads its settings from the configuration once, at build, and
// makes a fresh updater for every check.
#pragma once

#include <optional>
#include <string>

#include "framework/core/app.h"
#include "framework/plugins/updater/updater.h"

namespace kabuk::fw::updater {

// Wraps a settings error as the plug-in's initialisation message.
std::string initialisation_error(const std::string& reader_error);

class UpdaterPlugin final : public Plugin {
 public:
  std::string name() const override { return "updater"; }
  expected<void, std::string> initialize(ShellHandle& app, const nlohmann::json& config) override;

  const std::optional<UpdaterSettings>& settings() const { return settings_; }

  // The updater of one check: the settings as read, the product's name and version, the
  // recorded process arguments and the pre-exit hook.
  expected<Updater, std::string> build_updater(const ShellHandle& app, PreExitHook hook) const;

 private:
  std::optional<UpdaterSettings> settings_;
};

}  // namespace kabuk::fw::updater
