// Coordinate conversion between views, their window and the screen, all bottom-up.
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Point;
using kit::Rect;
using kit::View;

// Builds a small tree of nested views in a window placed away from the screen's origin, then
// converts points and rectangles through it in both directions. Each step up adds the frame's
// origin and subtracts the superview's bounds origin, and the screen adds the window's origin. The
// offsets differ between x and y and from level to level, so a skipped or doubled step changes the
// result. Visible parts and autoresizing are checked on the same tree.
class GeometryTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = makeWindow(Rect(100, 200, 400, 300));
    View& content = *window->contentView();
    a = addView<View>(content, Rect(10, 20, 200, 150));
    b = addView<View>(*a, Rect(30, 40, 100, 50));
    scrolled = addView<View>(content, Rect(250, 0, 100, 100));
    // Moves what lies inside down by 25: d's frame starts at y 60, which appears in the window at
    // 0 + 60 - 25 = 35, with x at 250 + 5 = 255.
    scrolled->setBoundsOrigin({0, 25});
    d = addView<View>(*scrolled, Rect(5, 60, 20, 20));
  }

  std::shared_ptr<KeyWindow> window;
  std::shared_ptr<View> a, b, scrolled, d;
};

TEST_F(GeometryTest, PointsConvertUpToTheWindowAndTheScreen) {
  struct Case {
    const char* name;
    View* view;
    Point local;
    Point inWindow;
    Point onScreen;
  };
  // For the grandchild, (1, 2) plus b's (30, 40) plus a's (10, 20) gives (41, 62) in the window,
  // and the window's (100, 200) makes that (141, 262) on the screen.
  const Case cases[] = {
      {"content origin", window->contentView().get(), {0, 0}, {0, 0}, {100, 200}},
      {"child origin", a.get(), {0, 0}, {10, 20}, {110, 220}},
      {"grandchild", b.get(), {1, 2}, {41, 62}, {141, 262}},
      {"top right of grandchild", b.get(), {100, 50}, {140, 110}, {240, 310}},
      {"inside moved bounds", d.get(), {0, 0}, {255, 35}, {355, 235}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null view stands for the window. The four checks go out to the screen and back again, so
    // each conversion is also tested against its inverse.
    EXPECT_EQ(c.view->convertPointToView(c.local, nullptr), c.inWindow);
    EXPECT_EQ(window->convertPointToScreen(c.inWindow), c.onScreen);
    EXPECT_EQ(c.view->convertPointFromView(c.inWindow, nullptr), c.local);
    EXPECT_EQ(window->convertPointFromScreen(c.onScreen), c.inWindow);
  }
}

TEST_F(GeometryTest, ViewsConvertToEachOtherThroughTheirCommonWindow) {
  // b's origin is (40, 60) in the window; d's is (255, 35).
  EXPECT_EQ(b->convertPointToView({0, 0}, d.get()), Point(-215, 25));
  // Asks the same question from the receiving side, so the answer must match: 40 - 255 = -215 and
  // 60 - 35 = 25.
  EXPECT_EQ(d->convertPointFromView({0, 0}, b.get()), Point(-215, 25));
  // As a's bounds start at zero, b's bounds seen from a are simply b's frame.
  EXPECT_EQ(b->convertRectToView(b->bounds(), a.get()), Rect(30, 40, 100, 50));
  EXPECT_EQ(a->convertRectFromView(Rect(0, 0, 10, 10), b.get()), Rect(30, 40, 10, 10));
}

TEST_F(GeometryTest, ViewsInDifferentWindowsConvertThroughTheScreen) {
  auto other = makeWindow(Rect(600, 50, 200, 200));
  auto target = addView<View>(*other->contentView(), Rect(20, 30, 50, 50));
  // b (1, 2) is (141, 262) on the screen; target's origin is (620, 80) there.
  EXPECT_EQ(b->convertPointToView({1, 2}, target.get()), Point(141 - 620, 262 - 80));
}

TEST_F(GeometryTest, VisibleRectIsCutByEverySuperview) {
  auto wide = addView<View>(*a, Rect(150, -10, 100, 40));  // sticks out right and below a
  // Of x 150 to 250, a's width of 200 leaves the first 50; of y -10 to 30, the part from 0 up
  // remains. The result is in the view's own coordinates, where that part starts at y 10.
  EXPECT_EQ(wide->visibleRect(), Rect(0, 10, 50, 30));
  // Now wholly outside a, so nothing is left to see and the rectangle is zero.
  wide->setFrameOrigin({300, 300});
  EXPECT_TRUE(wide->visibleRect().isZero());
}

TEST_F(GeometryTest, MovingTheWindowMovesScreenPositionsOnly) {
  // With its origin at zero, window and screen coordinates coincide, while b's place in the window
  // stays as it was.
  window->setFrameOrigin({0, 0});
  EXPECT_EQ(b->convertPointToView({1, 2}, nullptr), Point(41, 62));
  EXPECT_EQ(window->convertPointToScreen({41, 62}), Point(41, 62));
}

TEST_F(GeometryTest, AutoresizingSharesAGrowthAmongTheFlexibleParts) {
  auto pinnedTop = addView<View>(*a, Rect(10, 100, 50, 20));
  pinnedTop->setAutoresizingMask(kit::AutoresizingMask::minYMargin |
                                 kit::AutoresizingMask::widthSizable);
  // The width goes from 50 to 150 and the bottom margin from 100 to 200. The height and left
  // margin are not flexible and keep 20 and 10.
  a->setFrameSize({300, 250});  // 100 wider, 100 taller
  // The width takes all of the horizontal growth; the bottom margin all of the vertical.
  EXPECT_EQ(pinnedTop->frame(), Rect(10, 200, 150, 20));
}

}  // namespace
}  // namespace kittest
