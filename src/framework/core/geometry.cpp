/*
 * Decides where a new window goes before it exists. Logical positions and sizes become physical
 * pixels using the scale factor of the monitor they fall on. place_window chooses the case, and
 * centred_on and to_physical do the arithmetic.
 */
#include "framework/core/geometry.h"

#include <cmath>

namespace kabuk::fw {

namespace {

// Centres the outer size on the work area. For example, an inner width of 800 at scale 2 plus a
// 20-pixel frame gives 1620, so on a 1920-wide work area starting at x 0 the window's x is (1920 -
// 1620) / 2 = 150.
PhysicalPosition centred_on(const Monitor& m, LogicalSize inner, PhysicalSize frame) {
  const double w = inner.width * m.scale_factor + frame.width;
  const double h = inner.height * m.scale_factor + frame.height;
  const double x = m.work_position.x + (double(m.work_size.width) - w) / 2.0;
  const double y = m.work_position.y + (double(m.work_size.height) - h) / 2.0;
  return {static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y))};
}

// A logical position in physical pixels: with the scale factor of the first monitor
// that contains it (each monitor judged by its own factor), else the primary's.
PhysicalPosition to_physical(const std::vector<Monitor>& monitors, std::size_t primary,
                             LogicalPosition p) {
  // The primary's factor is the fallback, and 1.0 is used when the primary index is out of range.
  double scale = primary < monitors.size() ? monitors[primary].scale_factor : 1.0;
  for (const auto& m : monitors) {
    if (m.contains(p.x * m.scale_factor, p.y * m.scale_factor)) {
      scale = m.scale_factor;
      break;
    }
  }
  return {static_cast<std::int32_t>(std::lround(p.x * scale)),
          static_cast<std::int32_t>(std::lround(p.y * scale))};
}

}  // namespace

Placement place_window(const std::vector<Monitor>& monitors, std::size_t primary, bool center,
                       std::optional<LogicalPosition> position, LogicalSize inner,
                       PhysicalSize frame) {
  if (center && !position) {
    if (primary < monitors.size()) return {centred_on(monitors[primary], inner, frame)};
    // With no monitors or a bad primary index, centring gives way to the system's default place.
    return {};
  }
  if (center && position) {
    for (const auto& m : monitors) {
      if (m.contains(position->x * m.scale_factor, position->y * m.scale_factor))
        return {centred_on(m, inner, frame)};
    }
    // When no monitor contains the position, it is used as given rather than centred.
    return {to_physical(monitors, primary, *position)};
  }
  if (position) return {to_physical(monitors, primary, *position)};
  return {};
}

}  // namespace kabuk::fw
