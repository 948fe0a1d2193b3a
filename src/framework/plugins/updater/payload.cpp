/*
 * Classifies a downloaded payload by its leading bytes, creates a private temporary folder, writes
 * the installer into it and finds an installer file directly inside a folder, as after extracting
 * an archive. A caller draws names through a TempNameRandom, builds the prefix with
 * temp_folder_prefix, passes both to create_temp_folder, then writes with write_installer under a
 * name from installer_file_name. Failures come back as text: the system's error message, plus the
 * quoted path where one is involved.
 */
#include "framework/plugins/updater/payload.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <random>

#include "framework/system/system.h"

namespace kabuk::fw::updater {
namespace {

// The installer is a program that the hand-off starts.
constexpr mode_t kInstallerMode = 0755;
constexpr mode_t kFolderMode = 0700;

// A payload shorter than the prefix never matches, so an empty payload falls through every check
// below.
bool starts_with(std::span<const std::uint8_t> data, std::initializer_list<std::uint8_t> prefix) {
  return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The extension as a path's file name has it: after the last dot, when that dot is not the
// name's first character.
std::string_view extension(std::string_view name) {
  // "setup.exe" gives "exe", "a.tar.gz" gives "gz", while ".profile" and "README" give an empty
  // extension.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

expected<PayloadKind, std::string> payload_kind(std::span<const std::uint8_t> payload) {
  // The checks run in this order and the first match wins; a payload matching none of them is the
  // invalid-format error.
  if (starts_with(payload, {0x50, 0x4B, 0x03, 0x04}) || starts_with(payload, {0x50, 0x4B, 0x05, 0x06}) ||
      starts_with(payload, {0x50, 0x4B, 0x07, 0x08}) ||
      starts_with(payload, {0x50, 0x4B, 0x30, 0x30, 0x50, 0x4B, 0x03, 0x04}))
    return PayloadKind::zip;
  if (starts_with(payload, {0x4D, 0x5A})) return PayloadKind::nsis;
  if (starts_with(payload, {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1})) return PayloadKind::msi;
  return unexpected(std::string(kInvalidBinaryFormat));
}

TempNameRandom default_temp_name_random() {
  // Both closures hold the same engine, so reseed changes what later draw calls produce, and
  // copies of the returned struct share it too.
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  TempNameRandom random;
  random.draw = [engine](std::size_t length) {
    // Each character is picked uniformly by index 0 to 61 of the 62-character alphabet.
    std::uniform_int_distribution<std::size_t> pick(0, kTempRandomAlphabet.size() - 1);
    std::string s;
    s.reserve(length);
    for (std::size_t i = 0; i < length; ++i) s += kTempRandomAlphabet[pick(*engine)];
    return s;
  };
  random.reseed = [engine] {
    std::random_device device;
    // Four device values go through seed_seq into the engine's whole state, where the constructor
    // above seeded it from a single value.
    std::seed_seq seed{device(), device(), device(), device()};
    engine->seed(seed);
  };
  return random;
}

// "demo" and "1.2.0" give "demo-1.2.0-updater-"; create_temp_folder appends the random characters.
std::string temp_folder_prefix(std::string_view app_name, std::string_view version) {
  std::string s(app_name);
  s += '-';
  s += version;
  s += kUpdaterFolderInfix;
  return s;
}

// "demo", "1.2.0" and msi give "demo-1.2.0-installer.msi"; nsis gives the ".exe" form.
std::string installer_file_name(std::string_view app_name, std::string_view version, InstallerKind kind) {
  std::string s(app_name);
  s += '-';
  s += version;
  s += kInstallerInfix;
  s += '.';
  s += kind == InstallerKind::msi ? kMsiExtension : kExeExtension;
  return s;
}

// The path a"b\c becomes "a\"b\\c", quotes included.
std::string quote_path(const std::filesystem::path& path) {
  std::string out = "\"";
  for (const char c : path.native()) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string os_error_at_path(int code, const std::filesystem::path& path) {
  return system::os_error_text(code) + std::string(kAtPath) + quote_path(path);
}

expected<std::filesystem::path, std::string> create_temp_folder(const std::filesystem::path& base,
                                                                std::string_view prefix, TempNameRandom& random) {
  // mkdir either creates the folder or fails, so a taken name shows up as EEXIST without a
  // separate existence check; any other error ends the search at once.
  for (std::uint32_t attempt = 1; attempt <= kTempFolderAttempts; ++attempt) {
    // Attempts 1 to 3 use the engine as it stands; a random without a reseed function is never
    // reseeded.
    if (attempt == kReseedBeforeAttempt && random.reseed) random.reseed();
    std::string name(prefix);
    name += random.draw(kTempRandomLength);
    std::filesystem::path folder = base / name;
    if (::mkdir(folder.c_str(), kFolderMode) == 0) return folder;
    if (errno == EEXIST) continue;
    return unexpected(os_error_at_path(errno, folder));
  }
  return unexpected(std::string(kTooManyTempFiles) + std::string(kAtPath) + quote_path(base));
}

expected<std::filesystem::path, std::string> write_installer(const std::filesystem::path& folder,
                                                             std::string_view file_name,
                                                             std::span<const std::uint8_t> payload) {
  std::filesystem::path path = folder / std::string(file_name);
  // O_EXCL fails if the name exists and O_NOFOLLOW refuses a link there, so an existing file is
  // never overwritten or reached through a link.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kInstallerMode);
  if (fd < 0) return unexpected(os_error_at_path(errno, path));
  const std::uint8_t* p = payload.data();
  std::size_t left = payload.size();
  int err = 0;
  // write may take fewer bytes than asked, so the loop advances by what was written; an
  // interrupted call is retried.
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // A close failure is kept only when writing succeeded, so the first error is the one reported.
  if (::close(fd) != 0 && err == 0) err = errno;
  // The partial file is removed; unlike an open failure, this message carries no path.
  if (err != 0) {
    ::unlink(path.c_str());
    return unexpected(system::os_error_text(err));
  }
  return path;
}

bool startable_entry(int folder_fd, const char* name, unsigned char listed_type) {
  // A listed link (DT_LNK) or folder is rejected here, since only DT_REG passes.
  if (listed_type != DT_UNKNOWN) return listed_type == DT_REG;
  struct stat st;
  // Without following links, a link pointing at a regular file is still rejected.
  return ::fstatat(folder_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

expected<std::optional<FoundInstaller>, std::string> find_installer(const std::filesystem::path& folder) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
  if (!dir) return unexpected(system::os_error_text(errno));
  for (;;) {
    // readdir returns null both at the end and on error; clearing errno first tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) return unexpected(system::os_error_text(errno));
      return std::optional<FoundInstaller>{};
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    const std::string_view ext = extension(name);
    // The comparison is case-sensitive, so "SETUP.EXE" is skipped.
    if (ext != kExeExtension && ext != kMsiExtension) continue;
    if (!startable_entry(::dirfd(dir.get()), entry->d_name, entry->d_type)) continue;
    // The first fitting entry ends the search; "msi" maps to msi, "exe" to nsis.
    return std::optional<FoundInstaller>(
        FoundInstaller{folder / std::string(name), ext == kMsiExtension ? InstallerKind::msi : InstallerKind::nsis});
  }
}

}  // namespace kabuk::fw::updater
