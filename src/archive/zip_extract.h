// ZIP extraction into a folder, over libzip, with the archive read from memory. Only
// entries stored without compression are extracted; nothing is ever written outside the
// folder: entry names are checked before anything is written, and no symbolic link is
// created or followed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.h"

namespace kabuk::archive {

inline constexpr std::string_view kInvalidArchivePrefix = "invalid Zip archive: ";
inline constexpr std::string_view kUnsupportedArchivePrefix = "unsupported Zip archive: ";
inline constexpr std::string_view kIoError = "i/o error";

inline constexpr std::string_view kCompressionNotSupported = "Compression method not supported";
inline constexpr std::string_view kPasswordRequired = "Password required to decrypt file";
inline constexpr std::string_view kSymlinkNotSupported = "Symbolic links not supported";
inline constexpr std::string_view kInvalidFilePath = "Invalid file path";

struct ZipError {
  enum class Kind { invalid, unsupported, io };
  Kind kind = Kind::invalid;
  // invalid / unsupported: the reason that the display text quotes. io: the system's
  // message, for diagnostics only.
  std::string reason;

  // "invalid Zip archive: <reason>", "unsupported Zip archive: <reason>" or "i/o error".
  std::string display() const;
};

// The path components under which an entry would be written, or nullopt when its name is
// not safe: empty, absolute, with a ".." component, a backslash, a colon (drive letters,
// alternate streams) or a NUL. "." and empty components are dropped. An entry whose name
// ends in "/" is a folder.
std::optional<std::vector<std::string>> safe_entry_components(std::string_view name);

// Extracts every entry of the archive in `data` into the existing folder `destination`.
// The whole archive is checked first (readable, not multi-disk, no encrypted or compressed
// entry, no unsafe name, no symbolic link), so a refused archive writes nothing. Entries
// are created exclusively; an existing file of the same name is an error.
expected<void, ZipError> extract_zip(std::span<const std::uint8_t> data, const std::filesystem::path& destination);

}  // namespace kabuk::archive
