/*
 * Table-driven checks of place_window. Each Case gives the monitors, the primary's index, whether
 * to centre, an optional logical point, a logical inner size and the physical position expected
 * back. The cases show how a logical point is scaled by each monitor's own scale to find the
 * monitor that holds it. They show how the window is then centred in that monitor's work area, or
 * in the primary's, and when the system's default place is kept.
 */
#include <gtest/gtest.h>

#include "framework/core/geometry.h"

namespace kabuk::fw {
namespace {

// Builds a monitor whose work area starts at its own corner and is `bar` pixels shorter than it,
// so monitor("m", 0, 0, 1920, 1080, 1.0, 40) has a 1920x1040 work area.
Monitor monitor(std::string name, int x, int y, unsigned w, unsigned h, double scale, unsigned bar = 0) {
  return Monitor{std::move(name), {x, y}, {w, h}, {x, y}, {w, h - bar}, scale};
}

struct Case {
  const char* what;
  std::vector<Monitor> monitors;
  // Index of the primary in monitors; the cases show it need not be 0.
  std::size_t primary;
  bool center;
  std::optional<LogicalPosition> position;
  LogicalSize inner;
  // Physical top-left expected, or nullopt when the system's default place is kept.
  std::optional<PhysicalPosition> expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class PlacementTest : public ::testing::TestWithParam<Case> {};

TEST_P(PlacementTest, PlacesWindow) {
  const Case& c = GetParam();
  Placement p = place_window(c.monitors, c.primary, c.center, c.position, c.inner);
  EXPECT_EQ(p.position, c.expected) << c.what;
}

// Three monitors side by side at different scales; index 1 is the primary, and its 96-pixel bar
// leaves a 2560x1344 work area.
const std::vector<Monitor> kThree = {
    monitor("left", -1920, 0, 1920, 1080, 1.0),
    monitor("primary", 0, 0, 2560, 1440, 2.0, 96),
    monitor("right", 2560, 0, 2880, 1620, 1.5, 60),
};

// For the second case, 1280x800 at scale 2.0 is 2560x1600 physical, and centred in the 2560x1344
// work area it lands at (0, (1344-1600)/2) = (0, -128). A point that no monitor holds is still
// scaled by the primary's 2.0, so 10000 becomes 20000.
INSTANTIATE_TEST_SUITE_P(
    Table, PlacementTest,
    ::testing::Values(
        Case{"centred on the primary's work area", {monitor("m", 0, 0, 1920, 1080, 1.0, 40)}, 0, true,
             std::nullopt, {1280, 800}, PhysicalPosition{320, 120}},
        Case{"primary not first; its scale sizes the window", kThree, 1, true, std::nullopt, {1280, 800},
             PhysicalPosition{0, -128}},
        Case{"point on the left monitor (negative x): centred there", kThree, 1, true,
             LogicalPosition{-100, 10}, {800, 600}, PhysicalPosition{-1360, 240}},
        Case{"point converted with the right monitor's own scale 1.5", kThree, 1, true,
             LogicalPosition{1800, 100}, {1000, 600}, PhysicalPosition{3250, 330}},
        Case{"each monitor judges the point by its own scale: 1000 at 2.0 is on the primary", kThree, 1,
             true, LogicalPosition{1000, 100}, {100, 100}, PhysicalPosition{1180, 572}},
        // 1400 is 2800 at 2.0 (past the primary) and 2100 at 1.5 (before the right monitor).
        Case{"between monitors by their own scales: the point stands", kThree, 1, true,
             LogicalPosition{1400, 100}, {100, 100}, PhysicalPosition{2800, 200}},
        Case{"no monitor contains the point: it stands", kThree, 1, true, LogicalPosition{10000, 10000},
             {800, 600}, PhysicalPosition{20000, 20000}},
        Case{"a position without centring stands", {monitor("m", 0, 0, 1920, 1080, 1.0)}, 0, false,
             LogicalPosition{352, 172}, {1280, 800}, PhysicalPosition{352, 172}},
        Case{"neither: the system's default place", kThree, 1, false, std::nullopt, {1280, 800},
             std::nullopt},
        Case{"no monitors at all: default place", {}, 0, true, std::nullopt, {1280, 800}, std::nullopt}));

}  // namespace
}  // namespace kabuk::fw
