// Where the relaunched installer puts its window: 24 points in from the top right of the visible
// screen area, below the menu bar.
#include <gtest/gtest.h>

#include "App/Model/NPUpdateHelper.h"

namespace {

TEST(RelaunchOrigin, KeepsTheWindowInTheTopRightCorner) {
  struct Case {
    NPUpdateHelper::RelaunchGeometry geometry;
    std::pair<float, float> origin;
  } cases[] = {
      {{480, 360, 0, 0, 1920, 1055, 25}, {1416, 646}},
      {{480, 360, 1920, 40, 1280, 984, 0},
       {2696, 640}},     // a second screen to the right, a dock below
      {{}, {-24, -24}},  // no window and no screen
  };
  for (const auto& c : cases) EXPECT_EQ(NPUpdateHelper::relaunchWindowOrigin(c.geometry), c.origin);
}

}  // namespace
