// The packaging marker: a fixed text in the executable's writable data that a packaging
// step overwrites after the build, telling the updater how this copy was installed.
#pragma once

#include <cstddef>
#include <string_view>

namespace kabuk::fw::updater {

enum class PackagingKind { deb, rpm, appimage, msi, nsis, unknown };

// The 24-byte prefix a packaging step searches for; the 3-letter code follows it.
inline constexpr std::string_view kPackagingMarkerPrefix = "KABUK_PACKAGING_MARKER__";
inline constexpr std::size_t kPackagingMarkerLength = 27;
static_assert(kPackagingMarkerPrefix.size() == 24);

// The kind a marker text names: the prefix and one of the codes "DEB", "RPM", "APP",
// "MSI", "NSS", byte for byte; anything else is unknown.
PackagingKind packaging_kind_from_marker(std::string_view marker);

// The kind of the running executable, read from its marker ("UNK" as built).
PackagingKind packaging_kind();

// "deb", "rpm", "appimage", "msi", "nsis", "unknown".
std::string_view packaging_kind_text(PackagingKind kind);

}  // namespace kabuk::fw::updater
