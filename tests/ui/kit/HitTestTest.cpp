// Hit testing: the deepest visible view under a point, the topmost of overlapping siblings.
#include "tests/ui/kit/KitFixture.h"

namespace kittest {
namespace {

using kit::Point;
using kit::Rect;
using kit::View;

// Lays out two overlapping siblings in a panel, one of them with a child, and asks the content
// view which view lies under a window point. Later siblings are on top, so the search has to
// prefer them and then go as deep as it can. The last test sends real mouse events to show that a
// press picks its target in this way and keeps it until the release.
class HitTestTest : public KitTest {
 protected:
  void SetUp() override {
    KitTest::SetUp();
    window = makeWindow(Rect(0, 0, 300, 200));
    View& content = *window->contentView();
    panel = addView<View>(content, Rect(10, 10, 200, 100));
    lower = addView<View>(*panel, Rect(0, 0, 100, 50));
    upper = addView<View>(*panel, Rect(50, 25, 100, 50));  // overlaps lower, added later
    inner = addView<View>(*upper, Rect(10, 10, 20, 20));
  }

  // The content view starts at the window's (0, 0), so a window point can be passed on unchanged.
  View* hit(Point inWindow) { return window->contentView()->hitTest(inWindow); }

  std::shared_ptr<KeyWindow> window;
  std::shared_ptr<View> panel, lower, upper, inner;
};

TEST_F(HitTestTest, FindsTheDeepestTopmostView) {
  struct Case {
    const char* name;
    Point inWindow;
    View* expected;
  };
  // In the window, lower covers x 10 to 110 and y 10 to 60, upper x 60 to 160 and y 35 to 85, and
  // inner x 70 to 90 and y 45 to 65. So (70, 40) misses inner by its y alone. Left edges count as
  // inside and right edges do not: x 110 is already past lower.
  const Case cases[] = {
      {"only the lower sibling", {15, 15}, lower.get()},
      {"overlap goes to the later sibling", {70, 40}, upper.get()},
      {"grandchild inside upper", {75, 50}, inner.get()},
      {"panel outside both children", {200, 100}, panel.get()},
      {"content outside the panel", {250, 150}, window->contentView().get()},
      {"left edge belongs to the view", {10, 10}, lower.get()},
      {"right edge belongs to the neighbour", {110, 15}, panel.get()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hit(c.inWindow), c.expected);
  }
}

TEST_F(HitTestTest, HiddenViewsAndTheirSubviewsAreSkipped) {
  upper->setHidden(true);
  // The point is also inside lower, which is found once upper no longer covers it.
  EXPECT_EQ(hit({75, 50}), lower.get());  // inner lies inside hidden upper
  EXPECT_EQ(hit({70, 40}), lower.get());
  upper->setHidden(false);
  panel->setHidden(true);
  EXPECT_EQ(hit({75, 50}), window->contentView().get());
}

TEST_F(HitTestTest, SubviewsOutsideTheirSuperviewAreNotHit) {
  auto outside = addView<View>(*lower, Rect(150, 0, 20, 20));  // right of lower's frame
  // The point lies in the view's own frame, x 160 to 180 in the window, but lower ends at 110, so
  // the search must not go down into it.
  EXPECT_NE(hit({165, 15}), outside.get());
}

TEST_F(HitTestTest, PressesGoToTheHitViewAndItsDragsAndReleaseFollowIt) {
  // Placed to the right of the panel, which ends at x 210, so nothing else competes for the press.
  auto target = addView<RecordingView>(*window->contentView(), Rect(220, 10, 50, 50));
  window->sendEvent(kit::Event::mouseDown({230, 20}));
  window->sendEvent(kit::Event::mouseDragged({10, 190}));  // far outside the view
  window->sendEvent(kit::Event::mouseUp({10, 190}));
  EXPECT_EQ(target->log, (std::vector<std::string>{"down", "dragged", "up"}));
}

}  // namespace
}  // namespace kittest
