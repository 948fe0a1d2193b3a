// Download-and-install in its steps: the download into memory, the installation of a
// verified payload into a new temporary folder, and the hand-off to the installer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"
#include "framework/plugins/updater/payload.h"
#include "framework/plugins/updater/update_record.h"
#include "framework/system/system.h"

namespace kabuk::fw::updater {

inline constexpr std::string_view kAcceptHeader = "Accept";
inline constexpr std::string_view kOctetStream = "application/octet-stream";
inline constexpr std::string_view kDownloadFailedPrefix = "Download request failed with status: ";
inline constexpr std::string_view kUnknownStatusCode = "<unknown status code>";
inline constexpr char kGraveAccent = '`';
inline constexpr int kHandOffExitCode = 0;

// "`Download request failed with status: 404 Not Found`"
std::string download_status_error(long status);

// The record's headers, with "Accept: application/octet-stream" added when they hold none.
net::Headers download_headers(const net::Headers& record_headers);

// GETs the record's download URL and reads the whole body into one buffer (reserved from
// Content-Length when the response gives one), calling `on_progress` per part and `on_done`
// once at the end. Nothing is written to disk.
expected<std::vector<std::uint8_t>, std::string> download_payload(const UpdateRecord& record,
                                                                  const ProgressCallback& on_progress,
                                                                  const DoneCallback& on_done);

// What the hand-off starts.
struct InstallerLaunch {
  std::string program;
  std::vector<std::string> arguments;
  std::filesystem::path installer;  // the written or extracted installer file
};

// Writes a payload whose signature has been verified: the kind from its first bytes, a new
// folder in `temp_base`, the installer file in it (or the archive extracted into it and the
// installer found there), and the program and arguments to start.
expected<InstallerLaunch, std::string> install_payload(const UpdateRecord& record,
                                                       std::span<const std::uint8_t> payload,
                                                       const std::filesystem::path& temp_base,
                                                       TempNameRandom& random);

// The two system calls of the hand-off. The defaults start the program through the system
// layer and end the process.
struct HandOffSystem {
  std::function<expected<void, std::string>(std::string_view verb, const std::string& program,
                                            std::string_view parameters, system::ShowCommand show)>
      shell_execute;
  std::function<void(int exit_code)> exit_process;
};
HandOffSystem default_hand_off_system();
// The calls the hand-off makes: in the program, default_hand_off_system()'s. It is defined
// in a file of its own (hand_off_system.cpp) so that a test build can link its own
// definition instead, to watch the hand-off without ending; that file must hold nothing else.
HandOffSystem hand_off_system();

// The hook (when given), then the program started with verb "open", the arguments joined
// with single blanks and SW_SHOW, its result ignored, then the end of the process with
// exit code 0.
void hand_off(const PreExitHook& pre_exit_hook, const InstallerLaunch& launch);

}  // namespace kabuk::fw::updater
