#include "framework/plugins/updater/install.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "archive/zip_extract.h"
#include "framework/plugins/updater/cmdline.h"

namespace kabuk::fw::updater {
namespace {

constexpr std::string_view kOpenVerb = "open";
constexpr mode_t kInstallerMode = 0755;

// The record's name and version become file names; neither may name another folder.
bool safe_name_part(std::string_view part) {
  return part.find('/') == std::string_view::npos && part.find('\0') == std::string_view::npos;
}

}  // namespace

HandOffSystem default_hand_off_system() {
  HandOffSystem s;
  s.shell_execute = [](std::string_view verb, const std::string& program, std::string_view parameters,
                       system::ShowCommand show) { return system::shell_execute(verb, program, parameters, show); };
  // _Exit, not exit: the process must end at once, from this worker thread, while the event
  // loop and other threads still run. exit() would run atexit handlers and static
  // destructors under their feet (and could hang or crash there); nothing of ours is left to
  // flush or save.
  s.exit_process = [](int code) { std::_Exit(code); };
  return s;
}

expected<InstallerLaunch, std::string> install_payload(const UpdateRecord& record,
                                                       std::span<const std::uint8_t> payload,
                                                       const std::filesystem::path& temp_base,
                                                       TempNameRandom& random) {
  auto kind = payload_kind(payload);
  if (!kind) return unexpected(std::move(kind).error());

  const std::string prefix = temp_folder_prefix(record.app_name, record.version);
  if (!safe_name_part(record.app_name) || !safe_name_part(record.version))
    return unexpected(os_error_at_path(EINVAL, temp_base / prefix));
  auto folder = create_temp_folder(temp_base, prefix, random);
  if (!folder) return unexpected(std::move(folder).error());

  FoundInstaller installer;
  if (*kind == PayloadKind::zip) {
    auto extracted = archive::extract_zip(payload, *folder);
    if (!extracted) return unexpected(extracted.error().display());
    auto found = find_installer(*folder);
    if (!found) return unexpected(std::move(found).error());
    if (!*found) return unexpected(std::string(kBinaryNotFound));
    installer = std::move(**found);
    // Extracted entries are plain files; the one we start must be executable.
    if (::chmod(installer.path.c_str(), kInstallerMode) != 0) return unexpected(system::os_error_text(errno));
  } else {
    installer.kind = *kind == PayloadKind::msi ? InstallerKind::msi : InstallerKind::nsis;
    auto written = write_installer(*folder, installer_file_name(record.app_name, record.version, installer.kind), payload);
    if (!written) return unexpected(std::move(written).error());
    installer.path = std::move(written).value();
  }

  const std::vector<std::string> passed_on = passed_on_arguments(record.process_args);
  InstallerLaunch launch;
  launch.installer = installer.path;
  if (installer.kind == InstallerKind::msi) {
    launch.program = msiexec_program(system::get_env(std::string(kSystemRootVariable)));
    launch.arguments = msi_argument_list(installer.path.string(), record.install_mode, record.installer_args, passed_on);
  } else {
    launch.program = installer.path.string();
    launch.arguments = nsis_argument_list(record.install_mode, record.installer_args, passed_on);
  }
  return launch;
}

void hand_off(const PreExitHook& pre_exit_hook, const InstallerLaunch& launch) {
  const HandOffSystem sys = hand_off_system();
  if (pre_exit_hook) pre_exit_hook();
  const std::string parameters = join_parameters(launch.arguments);
  // The installer's start is not checked: whatever it says, this process ends now.
  (void)sys.shell_execute(kOpenVerb, launch.program, parameters, system::ShowCommand::show);
  sys.exit_process(kHandOffExitCode);
}

}  // namespace kabuk::fw::updater
