// The downloaded payload: its kind, the temporary folder it is written to, the installer
// file and the search for the installer in an extracted archive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/expected.h"

namespace kabuk::fw::updater {

inline constexpr std::string_view kInvalidBinaryFormat = "invalid updater binary format";
inline constexpr std::string_view kBinaryNotFound = "binary for the current target not found in the archive";
inline constexpr std::string_view kTooManyTempFiles = "too many temporary files exist";
inline constexpr std::string_view kAtPath = " at path ";
inline constexpr std::string_view kUpdaterFolderInfix = "-updater-";
inline constexpr std::string_view kInstallerInfix = "-installer";
inline constexpr std::string_view kExeExtension = "exe";
inline constexpr std::string_view kMsiExtension = "msi";

inline constexpr std::uint32_t kTempFolderAttempts = 65536;
// The random source is reseeded from the operating system before this attempt (1-based).
inline constexpr std::uint32_t kReseedBeforeAttempt = 4;
inline constexpr std::size_t kTempRandomLength = 6;
inline constexpr std::string_view kTempRandomAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

enum class PayloadKind { zip, nsis, msi };
enum class InstallerKind { nsis, msi };

// By the payload's first bytes; "invalid updater binary format" for any other.
expected<PayloadKind, std::string> payload_kind(std::span<const std::uint8_t> payload);

// The random part of temporary folder names.
struct TempNameRandom {
  std::function<std::string(std::size_t length)> draw;  // characters of kTempRandomAlphabet
  std::function<void()> reseed;                         // fresh seed from the operating system
};
// A generator seeded from std::random_device.
TempNameRandom default_temp_name_random();

// "<app>-<version>-updater-"
std::string temp_folder_prefix(std::string_view app_name, std::string_view version);
// "<app>-<version>-installer.exe" / ".msi"
std::string installer_file_name(std::string_view app_name, std::string_view version, InstallerKind kind);

// `path` as the error texts quote it: in double quotes, backslashes and quotes escaped.
std::string quote_path(const std::filesystem::path& path);
// "<message> (os error N) at path \"...\""
std::string os_error_at_path(int code, const std::filesystem::path& path);

// Makes a new folder `prefix` + random characters inside `base`, drawing another name while
// the name is taken, up to kTempFolderAttempts names.
expected<std::filesystem::path, std::string> create_temp_folder(const std::filesystem::path& base,
                                                                std::string_view prefix, TempNameRandom& random);

// Creates `folder`/`file_name` (it must not exist) and writes the payload into it; a file
// whose writing fails is removed again.
expected<std::filesystem::path, std::string> write_installer(const std::filesystem::path& folder,
                                                             std::string_view file_name,
                                                             std::span<const std::uint8_t> payload);

struct FoundInstaller {
  std::filesystem::path path;
  InstallerKind kind = InstallerKind::nsis;
};

// Whether the entry `name` of the open folder `folder_fd`, of the type its listing gave
// (a dirent d_type), is a regular file that can be started: a folder or a link is not. Where
// the listing gives no type (DT_UNKNOWN, as on some file systems), the entry itself is
// asked, without following a link.
bool startable_entry(int folder_fd, const char* name, unsigned char listed_type);

// The first regular file directly in `folder`, in the order the system lists them, whose
// extension is exactly "exe" or "msi"; nullopt when there is none.
expected<std::optional<FoundInstaller>, std::string> find_installer(const std::filesystem::path& folder);

}  // namespace kabuk::fw::updater
