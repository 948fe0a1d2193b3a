// The installer command lines: how the process's own arguments are passed on to an MSI
// package (through msiexec's LAUNCHAPPARGS property) or to an NSIS installer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/plugins/updater/settings.h"

namespace kabuk::fw::updater {

inline constexpr std::string_view kMsiInstallFlag = "/i";
inline constexpr std::string_view kMsiBasicUiFlag = "/qb+";
inline constexpr std::string_view kMsiQuietFlag = "/quiet";
inline constexpr std::string_view kMsiPassiveFlag = "/passive";
inline constexpr std::string_view kMsiPromptRestart = "/promptrestart";
inline constexpr std::string_view kMsiAutoLaunch = "AUTOLAUNCHAPP=True";
inline constexpr std::string_view kMsiLaunchArgs = "LAUNCHAPPARGS=";
inline constexpr std::string_view kNsisSilentFlag = "/S";
inline constexpr std::string_view kNsisPassiveFlag = "/P";
inline constexpr std::string_view kNsisRestartFlag = "/R";
inline constexpr std::string_view kNsisUpdateFlag = "/UPDATE";
inline constexpr std::string_view kNsisArgsFlag = "/ARGS";
inline constexpr std::string_view kSystemRootVariable = "SYSTEMROOT";
inline constexpr std::string_view kMsiexecUnderSystemRoot = "\\System32\\msiexec.exe";
inline constexpr std::string_view kMsiexec = "msiexec.exe";

// The process's arguments after the first (the program's path), each as UTF-8 text with
// ill-formed sequences replaced by U+FFFD.
std::vector<std::string> passed_on_arguments(const std::vector<std::string>& process_args);

// One argument inside the LAUNCHAPPARGS property of msiexec.
std::string escape_msi_argument(std::string_view arg);
// One argument of an NSIS installer's command line (the Windows rules, plus enclosing any
// argument with a "/").
std::string escape_nsis_argument(std::string_view arg);

// msiexec's arguments for `installer_path`.
std::vector<std::string> msi_argument_list(const std::string& installer_path, InstallMode mode,
                                           const std::vector<std::string>& installer_args,
                                           const std::vector<std::string>& passed_on);
// The NSIS installer's arguments.
std::vector<std::string> nsis_argument_list(InstallMode mode, const std::vector<std::string>& installer_args,
                                            const std::vector<std::string>& passed_on);

// SYSTEMROOT + "\System32\msiexec.exe", or "msiexec.exe" when the value is missing or not
// valid text.
std::string msiexec_program(const std::optional<std::string>& system_root);

// The argument list joined with single blanks: the shell's parameter text.
std::string join_parameters(const std::vector<std::string>& arguments);

}  // namespace kabuk::fw::updater
