// The vertically centring text field cell.
#include <gtest/gtest.h>

#include "Core/View/NPVAlignTextFieldCell.h"

namespace {

TEST(AlignTextFieldCell, InsetsTopAndBottomAlike) {
  struct Case {
    kit::Rect frame;
    double ascender, descender;
    kit::Rect expected;
  } cases[] = {
      // L = 14: d = floor(3) - 1 = 2.
      {{10, 20, 200, 20}, 11, -3, {10, 22, 200, 16}},
      // floor(3.5) - 1 = 2: an odd remainder stays at the top.
      {{0, 0, 50, 21}, 11, -3, {0, 2, 50, 17}},
      // Lower than the line: d = floor(-2) - 1 = -3, the frame grows.
      {{0, 10, 80, 10}, 11, -3, {0, 7, 80, 16}},
      // Fractional metrics: floor((24 - 15.5) / 2) - 1 = 3.
      {{5, 5, 100, 24}, 12.25, -3.25, {5, 8, 100, 18}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NPVAlignTextFieldCell::adjustedFrame(c.frame, c.ascender, c.descender), c.expected)
        << kit::toString(c.frame);
  }
}

TEST(AlignTextFieldCell, UsesTheCellFont) {
  NPVAlignTextFieldCell cell;
  auto font = kit::Font::systemFontOfSize(24);
  cell.setFont(font);
  const kit::Rect frame(0, 0, 300, 60);
  EXPECT_EQ(cell.adjustedFrameToVerticallyCenterText(frame),
            NPVAlignTextFieldCell::adjustedFrame(frame, font->ascender(), font->descender()));
}

}  // namespace
