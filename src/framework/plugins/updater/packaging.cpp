#include "framework/plugins/updater/packaging.h"

#include <string>

namespace kabuk::fw::updater {

// Writable and volatile: the text must stay in the file as written, in a place a
// packaging step may patch, and reads must not be folded into the built-in value.
[[gnu::used]] volatile char kabuk_packaging_marker[kPackagingMarkerLength + 1] =
    "KABUK_PACKAGING_MARKER__UNK";

PackagingKind packaging_kind_from_marker(std::string_view marker) {
  if (marker.size() != kPackagingMarkerLength) return PackagingKind::unknown;
  if (marker.substr(0, kPackagingMarkerPrefix.size()) != kPackagingMarkerPrefix)
    return PackagingKind::unknown;
  std::string_view code = marker.substr(kPackagingMarkerPrefix.size());
  if (code == "DEB") return PackagingKind::deb;
  if (code == "RPM") return PackagingKind::rpm;
  if (code == "APP") return PackagingKind::appimage;
  if (code == "MSI") return PackagingKind::msi;
  if (code == "NSS") return PackagingKind::nsis;
  return PackagingKind::unknown;
}

PackagingKind packaging_kind() {
  std::string text;
  for (std::size_t i = 0; i < sizeof kabuk_packaging_marker; ++i) {
    char c = kabuk_packaging_marker[i];
    if (c == '\0') break;
    text += c;
  }
  return packaging_kind_from_marker(text);
}

std::string_view packaging_kind_text(PackagingKind kind) {
  switch (kind) {
    case PackagingKind::deb: return "deb";
    case PackagingKind::rpm: return "rpm";
    case PackagingKind::appimage: return "appimage";
    case PackagingKind::msi: return "msi";
    case PackagingKind::nsis: return "nsis";
    case PackagingKind::unknown: break;
  }
  return "unknown";
}

}  // namespace kabuk::fw::updater
