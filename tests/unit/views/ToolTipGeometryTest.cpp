// The bubble's geometry as tables: the frame and content conversions of the twelve positions,
// their anchor points, where the arrow's base lies on its side, and how the window keeps its
// arrow side (or its tip) in place when a setting changes.
#include <gtest/gtest.h>

#include "Core/View/ToolTip/NPToolTipGeometry.h"

namespace {

using kit::Point;
using kit::Rect;

NPToolTipMetrics at(unsigned long position, double arrowOffset = 0, double offset = 0) {
  NPToolTipMetrics m;
  m.toolTipPosition = position;
  m.arrowOffset = arrowOffset;
  m.offset = offset;
  return m;
}

// A 116 x 35 content with the default settings (margin 6, arrow 12 x 6, radius 4, no border)
// and a gap of 14, as a tooltip under a 24-point-high button has it.
struct PositionRow {
  unsigned long position;
  Rect frame;    // frameRectForContentRect of (0, 0, 116, 35)
  Rect content;  // contentRectForFrameRect of (0, 0, frame size)
  Point anchor;  // anchorPointForRect of (0, 0, frame size)
};

class ToolTipPositions : public ::testing::TestWithParam<PositionRow> {};

TEST_P(ToolTipPositions, FrameContentAndAnchor) {
  const PositionRow& row = GetParam();
  // A shift of 10 for the shifted positions; the middle ones ignore it in the anchor.
  const NPToolTipMetrics m = at(row.position, row.position >= 4 ? 10 : 0, 14);
  EXPECT_EQ(NPToolTipFrameRectForContentRect(Rect(0, 0, 116, 35), m), row.frame);
  const Rect origin0(Point{0, 0}, row.frame.size);
  EXPECT_EQ(NPToolTipContentRectForFrameRect(origin0, m), row.content);
  // The two conversions are each other's inverse.
  EXPECT_EQ(NPToolTipContentRectForFrameRect(row.frame, m), Rect(0, 0, 116, 35));
  EXPECT_EQ(NPToolTipAnchorPointForRect(origin0, m), row.anchor);
}

// Horizontal sides add d = 6 + 14 to the width (148 x 47), vertical ones to the height
// (128 x 67). The anchor is aH = 6 beyond the bubble, offset + margin = 20 inside the edge.
INSTANTIATE_TEST_SUITE_P(
    Table, ToolTipPositions,
    ::testing::Values(PositionRow{0, Rect(-6, -6, 148, 47), Rect(6, 6, 116, 35), Point{128, 23.5}},
                      PositionRow{1, Rect(-6, -6, 128, 67), Rect(6, 6, 116, 35), Point{64, 47}},
                      PositionRow{2, Rect(-26, -6, 148, 47), Rect(26, 6, 116, 35), Point{20, 23.5}},
                      PositionRow{3, Rect(-6, -26, 128, 67), Rect(6, 26, 116, 35), Point{64, 20}},
                      PositionRow{4, Rect(-6, -6, 148, 47), Rect(6, 6, 116, 35), Point{128, 33.5}},
                      PositionRow{5, Rect(-6, -6, 148, 47), Rect(6, 6, 116, 35), Point{128, 33.5}},
                      PositionRow{6, Rect(-26, -6, 148, 47), Rect(26, 6, 116, 35), Point{20, 33.5}},
                      PositionRow{7, Rect(-26, -6, 148, 47), Rect(26, 6, 116, 35), Point{20, 33.5}},
                      PositionRow{8, Rect(-6, -26, 128, 67), Rect(6, 26, 116, 35), Point{74, 20}},
                      PositionRow{9, Rect(-6, -26, 128, 67), Rect(6, 26, 116, 35), Point{74, 20}},
                      PositionRow{10, Rect(-6, -6, 128, 67), Rect(6, 6, 116, 35), Point{74, 47}},
                      PositionRow{11, Rect(-6, -6, 128, 67), Rect(6, 6, 116, 35), Point{74, 47}},
                      // No arrow: only the margin, and the anchor at the origin.
                      PositionRow{12, Rect(-6, -6, 128, 47), Rect(6, 6, 116, 35), Point{0, 0}}),
    [](const auto& info) { return "position" + std::to_string(info.param.position); });

TEST(ToolTipGeometry, BorderWidthAddsOnEverySide) {
  NPToolTipMetrics m = at(1);
  m.borderWidth = 1;
  EXPECT_EQ(NPToolTipFrameRectForContentRect(Rect(0, 0, 116, 35), m), Rect(-7, -7, 130, 55));
  EXPECT_EQ(NPToolTipContentRectForFrameRect(Rect(0, 0, 130, 55), m), Rect(7, 7, 116, 35));
}

TEST(ToolTipGeometry, AnchorOfAShiftedArrowAtTheCornerStepsPastIt) {
  // midY + ao landing exactly on minY + r + b moves the tip half an arrow further in.
  NPToolTipMetrics m = at(4);
  const Rect frame(0, 0, 134, 47);  // content (6, 6, 116, 35): minY 6, midY 23.5
  m.arrowOffset = (6 + 4) - 23.5;
  EXPECT_EQ(NPToolTipAnchorPointForRect(frame, m), (Point{128, 16}));
  m.arrowOffset = 0;
  EXPECT_EQ(NPToolTipAnchorPointForRect(frame, m).y, 23.5);
  NPToolTipMetrics top = at(10);  // maxX - r - b exactly: x steps back by aw / 2
  top.arrowOffset = (122 - 4) - 64;
  EXPECT_EQ(NPToolTipAnchorPointForRect(Rect(0, 0, 128, 53), top), (Point{112, 47}));
}

// Where the arrow's base starts on a 116 x 35 content at (6, 6): straight part of the top and
// bottom from x 10 to 118, of the sides from y 10 to 37.
struct BaseRow {
  unsigned long position;
  double arrowOffset;
  double start;
};

class ArrowBase : public ::testing::TestWithParam<BaseRow> {};

TEST_P(ArrowBase, StaysOnTheStraightPartOfItsSide) {
  const BaseRow& row = GetParam();
  EXPECT_DOUBLE_EQ(NPToolTipArrowBaseStart(Rect(6, 6, 116, 35), at(row.position, row.arrowOffset)),
                   row.start);
}

INSTANTIATE_TEST_SUITE_P(Table, ArrowBase,
                         ::testing::Values(
                             // Top runs rightwards: the base is [start, start + 12].
                             BaseRow{1, 0, 58}, BaseRow{10, 40, 98}, BaseRow{10, 50, 106},
                             BaseRow{10, 500, 106}, BaseRow{11, -50, 10}, BaseRow{11, -500, 10},
                             // Bottom runs leftwards: the base is [start - 12, start].
                             BaseRow{3, 0, 70}, BaseRow{8, 500, 118}, BaseRow{9, -500, 22},
                             // The right side runs downwards, the left side upwards.
                             BaseRow{0, 0, 29.5}, BaseRow{5, 500, 37}, BaseRow{4, -500, 22},
                             BaseRow{2, 0, 17.5}, BaseRow{7, 500, 25}, BaseRow{6, -500, 10}),
                         [](const auto& info) {
                           return "position" + std::to_string(info.param.position) + "_" +
                                  std::to_string(static_cast<int>(info.param.arrowOffset + 1000));
                         });

TEST(ToolTipLayout, OffsetGrowsAwayFromTheArrowSide) {
  // The button tooltip: 128 x 53 at (100, 200), position 1, then a gap of 14.
  const Rect frame(100, 200, 128, 53);
  const auto top = NPToolTipLayoutForArrowSpaceChange(frame, at(1), 14);
  EXPECT_EQ(top.frame, Rect(100, 186, 128, 67));  // the top edge stays at 253
  EXPECT_EQ(top.content, Rect(6, 6, 116, 35));
  const auto bottom = NPToolTipLayoutForArrowSpaceChange(frame, at(3), 14);
  EXPECT_EQ(bottom.frame, Rect(100, 200, 128, 67));  // the bottom edge stays
  EXPECT_EQ(bottom.content, Rect(6, 26, 116, 35));
  const Rect side(100, 200, 134, 47);
  EXPECT_EQ(NPToolTipLayoutForArrowSpaceChange(side, at(0), 14).frame, Rect(86, 200, 148, 47));
  const auto left = NPToolTipLayoutForArrowSpaceChange(side, at(2), 14);
  EXPECT_EQ(left.frame, Rect(100, 200, 148, 47));
  EXPECT_EQ(left.content.x(), 12 + 14);
}

TEST(ToolTipLayout, MarginGrowsEverySideButTheArrowSide) {
  const Rect frame(100, 200, 128, 53);
  NPToolTipMetrics m = at(1);
  m.viewMargin = 8;  // from 6
  const auto grown = NPToolTipLayoutForInsetChange(frame, m, 2);
  EXPECT_EQ(grown.frame, Rect(98, 196, 132, 57));
  EXPECT_EQ(grown.frame.maxY(), frame.maxY()) << "the arrow side stays in place";
  EXPECT_EQ(grown.content, Rect(8, 8, 116, 35));
  m.toolTipPosition = 0;
  EXPECT_EQ(NPToolTipLayoutForInsetChange(frame, m, 2).frame.maxX(), frame.maxX());
  m.toolTipPosition = 2;
  EXPECT_EQ(NPToolTipLayoutForInsetChange(frame, m, 2).frame.minX(), frame.minX());
  m.toolTipPosition = 3;
  EXPECT_EQ(NPToolTipLayoutForInsetChange(frame, m, 2).frame.minY(), frame.minY());
}

TEST(ToolTipLayout, NewPositionKeepsTheTipOnTheScreen) {
  // 128 x 67 below a button (position 1, gap 14), tip at (64, 47) in the window.
  const Rect frame(100, 200, 128, 67);
  const NPToolTipMetrics m = at(1, 0, 14);
  const Point tipBefore = frame.origin + NPToolTipAnchorPointForRect(Rect(0, 0, 128, 67), m);
  struct Row {
    unsigned long position;
    kit::Size size;
    Rect content;
  };
  for (const Row& row :
       {Row{3, {128, 67}, Rect(6, 26, 116, 35)}, Row{0, {148, 47}, Rect(6, 6, 116, 35)},
        Row{2, {148, 47}, Rect(26, 6, 116, 35)}, Row{11, {128, 67}, Rect(6, 6, 116, 35)}}) {
    SCOPED_TRACE(row.position);
    const auto layout = NPToolTipLayoutForPositionChange(frame, m, row.position);
    EXPECT_EQ(layout.frame.size, row.size);
    EXPECT_EQ(layout.content, row.content);
    NPToolTipMetrics after = m;
    after.toolTipPosition = row.position;
    const Point tipAfter =
        layout.frame.origin + NPToolTipAnchorPointForRect(Rect({0, 0}, layout.frame.size), after);
    EXPECT_EQ(tipAfter, tipBefore);
  }
}

}  // namespace
