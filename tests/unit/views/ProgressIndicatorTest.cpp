// The progress bar: what it draws for a value, and the sweep of its indeterminate mode.
#include <gtest/gtest.h>

#include "Core/View/NPProgressIndicator.h"
#include "Platform/Kit/Application.h"
#include "Platform/Kit/Image.h"
#include "Platform/Kit/Layer.h"
#include "Platform/Kit/Window.h"
#include "tests/support/Sandbox.h"

namespace {

using kit::Color;
using kit::Point;
using kit::Rect;

const Color kTrack{232 / 255.0, 231 / 255.0, 231 / 255.0, 1};
const Color kWhite = Color::whiteColor();

::testing::AssertionResult looksLike(std::optional<Color> actual, Color expected) {
  if (!actual) return ::testing::AssertionFailure() << "no pixel there";
  const double d =
      std::max({std::abs(actual->red - expected.red), std::abs(actual->green - expected.green),
                std::abs(actual->blue - expected.blue)});
  // 0.08 is about 20 of 255 steps. The track and white differ by up to 24 steps, or 0.094, so the
  // limit still tells them apart; a slightly wider one would not.
  if (d <= 0.08) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << actual->description() << " instead of " << expected.description();
}

bool isBlue(std::optional<Color> c) {
  // Accepts a range of blues instead of one exact colour. The track and white both fail on their
  // high red, and a missing pixel counts as not blue.
  return c && c->blue > 0.7 && c->red < 0.35;
}

TEST(ProgressAccessibility, ReadAsAWholePercentageWhileDeterminate) {
  auto bar = std::make_shared<NPProgressIndicator>(Rect(0, 0, 440, 6));
  EXPECT_EQ(bar->accessibilityRole(), kit::AccessibilityRole::progressIndicator);
  // The value is rounded to a whole percent, so 0.456 reads as 46 and 0.999 as 100. A value of 1.7
  // is limited to 1 first and reads as 100, not 170.
  for (const auto& [value, percent] :
       std::vector<std::pair<double, double>>{{0, 0}, {0.456, 46}, {0.999, 100}, {1.7, 100}}) {
    bar->setDoubleValue(value);
    auto range = bar->accessibilityRangeValue();
    ASSERT_TRUE(range) << value;
    EXPECT_EQ(range->value, percent) << value;
    EXPECT_EQ(range->minimum, 0);
    EXPECT_EQ(range->maximum, 100);
  }
  EXPECT_FALSE(bar->isAccessibilityBusy());
  // Without a known value there is no range to read out, so the bar reports itself as busy
  // instead.
  bar->setIndeterminate(true);
  EXPECT_FALSE(bar->accessibilityRangeValue());
  EXPECT_TRUE(bar->isAccessibilityBusy());
}

TEST(ProgressGeometry, FillWidthIsTheValuesShare) {
  EXPECT_EQ(NPProgressIndicator::fillWidth(0.5, 300), 150);
  EXPECT_EQ(NPProgressIndicator::fillWidth(1, 300), 300);
  EXPECT_EQ(NPProgressIndicator::fillWidth(0, 300), 0);
  // Kept at single precision, as drawn.
  EXPECT_EQ(NPProgressIndicator::fillWidth(1.0 / 3, 440), static_cast<float>(440.0 / 3));
}

TEST(ProgressGeometry, SweepDurationFromTheBarsWidth) {
  // The expected times are twice the distance from start to end, divided by the bar's width less
  // the block's 100 points. For 300 points that is 2 * 400 / 200 = 4 seconds, for 500 it is 2 *
  // 600 / 400 = 3. In the shifted case below, the distance is 450 and the width 350 - 50 = 300,
  // which gives 4.5.
  const auto duration = [](double width) {
    return NPProgressIndicator::sweepDuration(NPProgressIndicator::kSweepStart, {0, 0}, {width, 0});
  };
  EXPECT_DOUBLE_EQ(duration(300), 4);
  EXPECT_DOUBLE_EQ(duration(500), 3);
  EXPECT_DOUBLE_EQ(duration(440), 2 * 540.0 / 340);
  // A bar whose bounds start elsewhere measures its room from there.
  EXPECT_DOUBLE_EQ(NPProgressIndicator::sweepDuration({-100, 0}, {50, 0}, {350, 0}),
                   2 * 450.0 / 200);
}

// Puts a 300 by 10 bar into a white window with 20 points free on either side, so that pixels
// beside the bar and at its rounded corners show a known colour.
class ProgressBar : public ::testing::Test {
 protected:
  void SetUp() override {
    kit::Application::shared();
    window = std::make_shared<kit::Window>(Rect(0, 0, 340, 40), kit::WindowStyleMask::borderless);
    window->setBackgroundColor(kWhite);
    bar = std::make_shared<NPProgressIndicator>(Rect(20, 15, 300, 10));
    window->contentView()->addSubview(bar);
  }
  // The name becomes part of the file name in the results folder, so two renders with the same
  // name share one path.
  std::shared_ptr<kit::Image> render(const std::string& name) {
    auto image = window->renderToImage();
    image->writePNG(testsupport::resultsDir() + "/progress-" + name + ".png");
    return image;
  }
  // A point of the bar in window coordinates, on its middle line.
  Point at(double x) const { return {20 + x, 20}; }

  std::shared_ptr<kit::Window> window;
  std::shared_ptr<NPProgressIndicator> bar;
};

TEST_F(ProgressBar, DrawsTrackAndFillForTheValue) {
  auto empty = render("0");
  EXPECT_TRUE(looksLike(empty->colorAt(at(5)), kTrack));
  EXPECT_TRUE(looksLike(empty->colorAt(at(295)), kTrack));
  EXPECT_TRUE(looksLike(empty->colorAt({20.5, 15.5}), kWhite)) << "the track's corners are round";

  // Half of 300 points ends the fill at 150, so the samples at 145 and 155 lie just on either side
  // of its end.
  bar->setDoubleValue(0.5);
  auto half = render("50");
  EXPECT_TRUE(isBlue(half->colorAt(at(5))));
  EXPECT_TRUE(isBlue(half->colorAt(at(145))));
  EXPECT_TRUE(looksLike(half->colorAt(at(155)), kTrack));
  // The fill's right end is rounded too: its corner shows the track.
  EXPECT_TRUE(looksLike(half->colorAt({20 + 149.6, 15.4}), kTrack));

  bar->setDoubleValue(1);
  EXPECT_TRUE(isBlue(render("100")->colorAt(at(298))));

  // Values outside 0 to 1 are limited when they are set, so reading them back gives the nearest
  // bound.
  bar->setDoubleValue(7);
  EXPECT_EQ(bar->doubleValue(), 1);
  bar->setDoubleValue(-1);
  EXPECT_EQ(bar->doubleValue(), 0);
}

TEST_F(ProgressBar, CustomColoursReplaceTheBlue) {
  bar->setProgressColor(Color{0.1, 0.7, 0.2, 1});
  bar->setDoubleValue(1);
  EXPECT_TRUE(looksLike(render("green")->colorAt(at(150)), Color{0.1, 0.7, 0.2, 1}));
  // Two equal colours make the gradient uniform, so the sample in the middle has a known value.
  bar->setProgressColors({Color::redColor(), Color::redColor()});
  EXPECT_TRUE(looksLike(render("red")->colorAt(at(150)), Color::redColor()));
}

TEST_F(ProgressBar, IndeterminateSweepStartsStopsAndRests) {
  // A value other than zero is set first, so that the reset to 0 on entering the indeterminate
  // mode can be seen.
  bar->setDoubleValue(0.7);
  bar->setIndeterminate(true);
  EXPECT_EQ(bar->doubleValue(), 0);
  auto block = bar->animationLayer();
  ASSERT_TRUE(block);
  // The block is 100 points wide and waits directly left of the bar, fully outside its bounds.
  EXPECT_EQ(block->frame(), Rect(-100, 0, 100, 10));

  bar->startAnimation();
  auto sweep = block->animationForKey(NPProgressIndicator::kAnimationKey);
  ASSERT_TRUE(sweep);
  // The sweep runs from just outside the left edge to just past the right one, 400 points in all
  // for this 300-point bar.
  EXPECT_EQ(sweep->fromValue(), (Point{-100, 0}));
  EXPECT_EQ(sweep->toValue(), (Point{300, 0}));
  EXPECT_DOUBLE_EQ(sweep->duration(), 4);
  EXPECT_EQ(block->position(), (Point{300, 0})) << "the block rests at the end of a sweep";
  EXPECT_EQ(block->colors().front(), Color::fromRGB255(0, 120, 214));

  // Stopping does three things at once: it removes the animation, moves the block to its stop
  // point and swaps the default blue for grey.
  bar->stopAnimation();
  EXPECT_TRUE(bar->isPaused());
  EXPECT_FALSE(block->animationForKey(NPProgressIndicator::kAnimationKey));
  EXPECT_EQ(block->position(), NPProgressIndicator::kStopPoint);
  EXPECT_EQ(block->colors().front(), Color::fromRGB255(109, 109, 109));
  // A stopped sweep does not come back with the next drawing.
  render("stopped");
  // Lets the loop run between two renders, so that a sweep restarted by drawing would have time to
  // show up.
  kit::Application::shared().runFor(0.05);
  EXPECT_FALSE(block->animationForKey(NPProgressIndicator::kAnimationKey));
  auto stopped = render("stopped");
  EXPECT_TRUE(looksLike(stopped->colorAt(at(42)), Color::fromRGB255(109, 109, 109)))
      << "the grey block lies over the track from x 40";
  // The block now spans 40 to 140, so 90 is its middle. The grey there is lighter than near the
  // left end, which shows that the gradient is kept.
  EXPECT_TRUE(looksLike(stopped->colorAt(at(90)), Color::fromRGB255(132, 132, 132)));
  EXPECT_TRUE(looksLike(stopped->colorAt(at(30)), kTrack));

  bar->setIndeterminate(false);
  EXPECT_FALSE(bar->animationLayer());
  // The test still holds the old block, so it can check that the block has left the layer tree and
  // not merely been forgotten by the bar.
  EXPECT_TRUE(block->superlayer() == nullptr);
}

TEST_F(ProgressBar, CustomColoursStayOnAStoppedBlock) {
  // Only the default colours turn grey on a stop; colours set by the owner must survive it.
  bar->setProgressColors({Color::redColor(), Color::blueColor()});
  bar->setIndeterminate(true);
  bar->startAnimation();
  bar->stopAnimation();
  EXPECT_EQ(bar->animationLayer()->colors(),
            (std::vector<Color>{Color::redColor(), Color::blueColor()}));
}

TEST_F(ProgressBar, AZeroSizedBarGetsItsBlockWithItsFirstSize) {
  auto sized = std::make_shared<NPProgressIndicator>();
  window->contentView()->addSubview(sized);
  // The mode is set while the bar has no size, so the block cannot be made yet. The later setFrame
  // has to create it without a second call to setIndeterminate.
  sized->setIndeterminate(true);
  EXPECT_FALSE(sized->animationLayer());
  sized->setFrame(Rect(0, 0, 500, 6));
  ASSERT_TRUE(sized->animationLayer());
  sized->startAnimation();
  EXPECT_DOUBLE_EQ(
      sized->animationLayer()->animationForKey(NPProgressIndicator::kAnimationKey)->duration(), 3);
}

// A finished sweep starts the next one; once stopped, none follows.
TEST_F(ProgressBar, SweepsRepeatUntilStopped) {
  bar->setFrame(Rect(0, 0, 1100, 6));  // 2.4 s per sweep, the shortest a sweep gets
  bar->setIndeterminate(true);
  bar->startAnimation();
  auto& app = kit::Application::shared();
  auto block = bar->animationLayer();
  // Past the first sweep's end, a new one runs from the start again.
  app.runFor(2.6);
  ASSERT_TRUE(block->animationForKey(NPProgressIndicator::kAnimationKey));
  // About 0.2 seconds into the second sweep, an even speed of 1200 points in 2.4 seconds puts the
  // block near x 0. A block resting after its sweep would be at 1100.
  EXPECT_LT(block->presentationPosition().x, 200);
  bar->stopAnimation();
  // Leaves time for the end of the removed sweep to be handled, which must not start another one.
  app.runFor(0.1);
  EXPECT_FALSE(block->animationForKey(NPProgressIndicator::kAnimationKey));
}

}  // namespace
