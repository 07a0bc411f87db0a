// Where a tooltip goes near each edge and corner of the screen's visible frame, and how far its
// arrow is shifted so that the bubble stays inside the part of the window on the screen.
#include <gtest/gtest.h>

#include <optional>

#include "Core/View/ToolTip/NPToolTipPlacement.h"

namespace {

using kit::Point;
using kit::Rect;

// A 1280 x 1000 visible frame starting 24 points up (a panel below), a window that covers it
// all unless the row says otherwise, and a 128 x 67 tooltip.
const Rect kVisible(0, 24, 1280, 1000);
const kit::Size kTip{128, 67};

struct VerticalRow {
  const char* name;
  Point point;
  std::optional<Rect> window;
  unsigned long position;
  std::optional<double> arrowOffset;
};

class VerticalPlacement : public ::testing::TestWithParam<VerticalRow> {};

TEST_P(VerticalPlacement, Table) {
  const VerticalRow& row = GetParam();
  const auto placement = NPBestVerticalToolTipPosition({kVisible, row.point, row.window, kTip});
  EXPECT_EQ(placement.position, row.position);
  EXPECT_EQ(placement.arrowOffset, row.arrowOffset);
}

const Rect kWindow(200, 300, 600, 400);

INSTANTIATE_TEST_SUITE_P(
    Table, VerticalPlacement,
    ::testing::Values(
        VerticalRow{"middle", {500, 500}, kWindow, 1, std::nullopt},
        // Bottom edge: no room below, room above.
        VerticalRow{"bottomEdge", {500, 60}, kVisible, 3, std::nullopt},
        // Top edge: below as always.
        VerticalRow{"topEdge", {500, 1010}, kVisible, 1, std::nullopt},
        // The window's left edge: the tooltip window's left edge lines up with it.
        VerticalRow{"leftEdge", {230, 500}, kWindow, 11, 230 - 200 - 64},
        VerticalRow{"rightEdge", {780, 500}, kWindow, 10, 64 - (800 - 780)},
        // Exactly half a tooltip from the right edge counts as sticking out.
        VerticalRow{"rightEdgeExactly", {736, 500}, kWindow, 10, 0},
        VerticalRow{"leftEdgeExactly", {264, 500}, kWindow, 1, std::nullopt},
        VerticalRow{"bottomLeftCorner", {20, 40}, kVisible, 9, 20 - 0 - 64},
        VerticalRow{"bottomRightCorner", {1270, 40}, kVisible, 8, 64 - (1280 - 1270)},
        VerticalRow{"topLeftCorner", {20, 1000}, kVisible, 11, 20 - 64},
        VerticalRow{"topRightCorner", {1270, 1000}, kVisible, 10, 64 - 10},
        // A window half off the screen: only its visible part counts.
        VerticalRow{"windowOffLeft", {30, 500}, Rect(-300, 300, 600, 400), 11, 30 - 0 - 64},
        // No window: the visible frame is the limit.
        VerticalRow{"noWindow", {10, 500}, std::nullopt, 11, 10 - 64},
        // A window entirely off the screen: the visible frame and the whole width decide.
        VerticalRow{"windowOffScreenLeft", {100, 500}, Rect(-900, 300, 600, 400), 11, 100 - 64},
        VerticalRow{"windowOffScreenRight", {1200, 500}, Rect(1500, 300, 600, 400), 10, 64 + 1200}),
    [](const auto& info) { return std::string(info.param.name); });

struct HorizontalRow {
  const char* name;
  Point point;
  unsigned long position;
  std::optional<double> arrowOffset;
};

class HorizontalPlacement : public ::testing::TestWithParam<HorizontalRow> {};

TEST_P(HorizontalPlacement, Table) {
  const HorizontalRow& row = GetParam();
  const kit::Size tip{148, 47};  // halfH 23.5
  const auto placement = NPBestHorizontalToolTipPosition({kVisible, row.point, kWindow, tip});
  EXPECT_EQ(placement.position, row.position);
  EXPECT_EQ(placement.arrowOffset, row.arrowOffset);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HorizontalPlacement,
    ::testing::Values(HorizontalRow{"middle", {500, 500}, 0, std::nullopt},
                      HorizontalRow{"noRoomLeft", {100, 500}, 2, std::nullopt},
                      HorizontalRow{"windowBottom", {500, 310}, 4, 310 - 300 - 23.5},
                      HorizontalRow{"windowTop", {500, 690}, 5, 23.5 - (700 - 690)},
                      HorizontalRow{"bottomNoRoomLeft", {100, 310}, 6, 310 - 300 - 23.5},
                      HorizontalRow{"topNoRoomLeft", {100, 690}, 7, 23.5 - 10}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
