// Child windows on a real X server without a compositing manager, read back from the screen:
// a translucent child inside its parent blends with the parent (it is drawn into the parent's
// surface, where the blur of a layer sees the parent too), takes the pointer and the keyboard
// as a window; a child reaching beyond its parent is a shaped window whose transparent corners
// show what lies beneath, not black.
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Layer.h"
#include "tests/support/PixelMatch.h"
#include "tests/ui/kit/X11Support.h"

namespace kittest {
namespace {

using kit::Color;
using kit::Point;
using kit::Rect;

class Swatch : public RecordingView {
 public:
  Swatch(const Rect& frame, Color color) : RecordingView(frame), color_(color) {}
  void draw(const Rect&, kit::GraphicsContext& context) override {
    context.setFillColor(color_);
    context.fillRect(bounds());
  }

 private:
  Color color_;
};

::testing::AssertionResult near(std::optional<Color> actual, Color expected,
                                double tolerance = 0.08) {
  return testsupport::pixelNear(actual, expected, tolerance);
}

class ChildWindowX11Test : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped()) return;
    parent = makeWindow(Rect(200, 300, 320, 200));
    parent->setBackgroundColor(Color::whiteColor());
    red = addView<Swatch>(*parent->contentView(), Rect(0, 0, 160, 200), Color::redColor());
  }
  // The colour the screen shows at a point of the parent window.
  std::optional<Color> shownAt(Point inParent) {
    const Point p = parent->convertPointToScreen(inParent);
    auto image = screenCapture(Rect(p.x, p.y, 1, 1));
    if (!image) return std::nullopt;
    return image->colorAt({0.5, 0.5});
  }
  std::shared_ptr<KeyWindow> makeChild(const Rect& frame) {
    auto child = std::make_shared<KeyWindow>(frame, kit::WindowStyleMask::borderless);
    windows_.push_back(child);
    child->setBackgroundColor(Color::clearColor());
    child->setOpaque(false);
    parent->addChildWindow(child, kit::WindowOrderingMode::above);
    return child;
  }

  std::shared_ptr<KeyWindow> parent;
  std::shared_ptr<Swatch> red;
};

TEST_F(ChildWindowX11Test, TranslucentChildInsideItsParentBlendsWithIt) {
  auto child = makeChild(parent->convertRectToScreen(Rect(0, 0, 320, 200)));
  auto veil = addView<kit::View>(*child->contentView(), Rect(0, 0, 320, 200));
  veil->setWantsLayer(true);
  veil->layer()->setBackgroundColor(Color{0, 0, 1, 0.5});
  child->orderFront();
  EXPECT_TRUE(child->isCompositedIntoParent());
  settle(0.3);
  EXPECT_EQ(viewableWindowCount(), 1) << "the child has no native window of its own";
  EXPECT_TRUE(near(shownAt({80, 100}), Color{0.5, 0, 0.5, 1}));   // over the red half
  EXPECT_TRUE(near(shownAt({240, 100}), Color{0.5, 0.5, 1, 1}));  // over the white half

  // Its layer's blur sees the parent: across the red/white edge the colours run together.
  veil->layer()->setBackgroundColor(std::nullopt);
  veil->layer()->setBackgroundBlurRadius(6);
  settle(0.3);
  auto edge = shownAt({160, 100});
  ASSERT_TRUE(edge);
  EXPECT_GT(edge->green, 0.25);
  EXPECT_LT(edge->green, 0.75);
  EXPECT_TRUE(near(shownAt({40, 100}), Color::redColor()));  // far from the edge: unchanged

  // A card with a shadow in the clear child: the shadow darkens the parent beneath a little.
  auto card = addView<kit::View>(*child->contentView(), Rect(200, 60, 80, 80));
  card->setWantsLayer(true);
  card->layer()->setBackgroundColor(Color::whiteColor());
  card->layer()->setShadowOpacity(1);
  card->layer()->setShadowColor(Color{0, 0, 0, 0.5});
  card->layer()->setShadowRadius(6);
  settle(0.3);
  auto shadow = shownAt({240, 56});
  ASSERT_TRUE(shadow);
  EXPECT_GT(shadow->red, 0.4);
  EXPECT_LT(shadow->red, 0.95);

  child->orderOut();
  settle(0.3);
  EXPECT_TRUE(near(shownAt({240, 100}), Color::whiteColor())) << "the parent shows again";
}

TEST_F(ChildWindowX11Test, ChildInsideItsParentTakesPointerAndKeyboardAsAWindow) {
  auto child = makeChild(parent->convertRectToScreen(Rect(100, 50, 200, 100)));
  auto first = addView<Swatch>(*child->contentView(), Rect(10, 10, 80, 80), Color::blueColor());
  auto second = addView<Swatch>(*child->contentView(), Rect(110, 10, 80, 80), Color{0, 1, 0, 1});
  first->focusable = second->focusable = true;
  child->makeKeyAndOrderFront();
  settle(0.3);

  // A press over the child reaches the child's view, not the parent's beneath it.
  ASSERT_TRUE(movePointerTo(child->convertPointToScreen({50, 50})));
  ASSERT_TRUE(xdotool("click 1"));
  ASSERT_TRUE(runUntil([&] { return first->log.size() >= 2; }));
  EXPECT_EQ(first->log.back(), "up");
  EXPECT_TRUE(std::find(red->log.begin(), red->log.end(), "down") == red->log.end());
  EXPECT_TRUE(child->isKeyWindow());

  // Tab runs through the child's key-view loop.
  ASSERT_TRUE(xdotool("key Tab"));
  ASSERT_TRUE(runUntil(
      [&] { return child->firstResponder() == static_cast<kit::Responder*>(first.get()); }));
  ASSERT_TRUE(xdotool("key Tab"));
  EXPECT_TRUE(runUntil(
      [&] { return child->firstResponder() == static_cast<kit::Responder*>(second.get()); }));

  // Beside the child, the parent's view takes the press.
  ASSERT_TRUE(movePointerTo(parent->convertPointToScreen({50, 20})));
  ASSERT_TRUE(xdotool("click 1"));
  EXPECT_TRUE(runUntil([&] { return !red->log.empty() && red->log.back() == "up"; }));

  // A child that ignores the mouse lets presses through to its parent.
  child->setIgnoresMouseEvents(true);
  red->log.clear();
  first->log.clear();
  ASSERT_TRUE(movePointerTo(child->convertPointToScreen({30, 50})));
  ASSERT_TRUE(xdotool("click 1"));
  EXPECT_TRUE(runUntil([&] { return !red->log.empty() && red->log.back() == "up"; }));
  EXPECT_TRUE(first->log.empty());
}

TEST_F(ChildWindowX11Test, ChildReachingBeyondItsParentIsShapedToWhatItDraws) {
  // Over the top-right corner of the parent: partly over it, partly over the bare screen.
  const Rect frame(parent->frame().maxX() - 60, parent->frame().maxY() - 60, 120, 120);
  const auto before = screenCapture(frame);
  ASSERT_NE(before, nullptr);
  auto child = makeChild(frame);
  auto bubble = addView<kit::View>(*child->contentView(), Rect(20, 20, 80, 80));
  bubble->setWantsLayer(true);
  bubble->layer()->setBackgroundColor(Color{1, 1, 0, 1});
  bubble->layer()->setCornerRadius(40);
  bubble->layer()->setShadowOpacity(1);
  bubble->layer()->setShadowColor(Color{0, 0, 0, 0.4});
  bubble->layer()->setShadowRadius(6);
  child->orderFront();
  EXPECT_FALSE(child->isCompositedIntoParent());
  settle(0.4);
  EXPECT_EQ(viewableWindowCount(), 2);
  const auto after = screenCapture(frame);
  ASSERT_NE(after, nullptr);

  EXPECT_TRUE(near(after->colorAt({60, 60}), Color{1, 1, 0, 1})) << "the bubble";
  // The corners of the child's rectangle: over the parent they show the parent, beyond it
  // what the screen showed before.
  EXPECT_TRUE(near(after->colorAt({3, 3}), Color::whiteColor())) << "over the parent";
  EXPECT_TRUE(near(after->colorAt({116, 116}), *before->colorAt({116, 116})))
      << "beyond the parent";
  EXPECT_TRUE(near(after->colorAt({116, 3}), *before->colorAt({116, 3})));
  // The shadow inside the shape darkens the parent a little; it is no black sheet.
  auto shadow = after->colorAt({55, 16});
  ASSERT_TRUE(shadow);
  EXPECT_GT(shadow->red, 0.45);
  EXPECT_LT(shadow->red, 0.99);
}

TEST_F(ChildWindowX11Test, ChildMovedBeyondItsParentLeavesItsSurface) {
  auto child = makeChild(parent->convertRectToScreen(Rect(100, 50, 100, 100)));
  child->orderFront();
  EXPECT_TRUE(child->isCompositedIntoParent());
  child->setFrameOrigin(parent->convertPointToScreen({280, 50}));
  EXPECT_FALSE(child->isCompositedIntoParent());
  settle(0.3);
  EXPECT_EQ(viewableWindowCount(), 2);
  child->setFrameOrigin(parent->convertPointToScreen({100, 50}));
  EXPECT_TRUE(child->isCompositedIntoParent());
  settle(0.3);
  EXPECT_EQ(viewableWindowCount(), 1);
}

}  // namespace
}  // namespace kittest
