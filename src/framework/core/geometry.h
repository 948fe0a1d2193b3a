// Screen geometry: physical pixels are device pixels; logical pixels are physical pixels
// divided by the monitor's scale factor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/config/window_spec.h"

namespace kabuk::fw {

struct PhysicalPosition {
  std::int32_t x = 0, y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};
struct PhysicalSize {
  std::uint32_t width = 0, height = 0;
  bool operator==(const PhysicalSize&) const = default;
};
struct LogicalSize {
  double width = 0, height = 0;
  bool operator==(const LogicalSize&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;       // bounds
  PhysicalSize size;
  PhysicalPosition work_position;  // without the task bar and docked bars
  PhysicalSize work_size;
  double scale_factor = 1.0;

  bool contains(double px, double py) const {
    return px >= position.x && py >= position.y && px < position.x + double(size.width) &&
           py < position.y + double(size.height);
  }
};

// Where a new window goes, decided before it is created.
struct Placement {
  std::optional<PhysicalPosition> position;  // none: the system's default place
};

// Centring and positioning as the framework does it when it creates a window:
// - `center` without a position: centred on the primary monitor's work area;
// - `center` with a position: centred on the work area of the first monitor (in
//   enumeration order) whose bounds contain the position converted with that monitor's
//   own scale factor; the position itself stands when no monitor contains it;
// - a position without `center`: at that position;
// - neither: the system's default place.
// `inner` is the inner size in logical pixels; `frame` the extra physical pixels the
// window frame adds to each axis (zero for frameless windows).
Placement place_window(const std::vector<Monitor>& monitors, std::size_t primary, bool center,
                       std::optional<LogicalPosition> position, LogicalSize inner,
                       PhysicalSize frame = {});

}  // namespace kabuk::fw
