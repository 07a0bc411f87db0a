/*
 * Runs a bar in two modes that share one view: draw paints a fill while the value is above 0, and
 * in indeterminate mode a separate gradient layer sweeps across instead. setIndeterminate makes or
 * removes that layer, startAnimation sends it across, and each finished lap calls startAnimation
 * again through animationDidStop until paused_ is set. setFrame recomputes the sweep's end points,
 * which the next lap picks up. animation_ doubles as the sign that a sweep is wanted, since draw
 * puts it back on the layer if it has dropped off.
 */
#include "Core/View/NPProgressIndicator.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/Log.h"
#include "Platform/Kit/BezierPath.h"
#include "Platform/Kit/Gradient.h"
#include "Platform/Kit/GraphicsContext.h"
#include "Platform/Kit/Layer.h"

namespace {

const std::vector<kit::Color> kRunningColors{kit::Color::fromRGB255(0, 120, 214),
                                             kit::Color::fromRGB255(60, 151, 239)};
const std::vector<kit::Color> kStoppedColors{kit::Color::fromRGB255(109, 109, 109),
                                             kit::Color::fromRGB255(155, 155, 155)};

}  // namespace

NPProgressIndicator::NPProgressIndicator(const kit::Rect& frame) : View(frame) {
  setWantsLayer(true);
  // The block sweeps in from outside the bar and leaves it again; only the part over the track
  // shows.
  layer()->setMasksToBounds(true);
  applyTrack();
  resetSweepGeometry();
}

NPProgressIndicator::~NPProgressIndicator() {
  NPLogInfo("%s", NP_FUNCTION);
  if (animationLayer_) {
    animationLayer_->removeAllAnimations();
    animationLayer_->removeFromSuperlayer();
  }
}

// Compares the 10% step before and after the change: 0.19 to 0.21 goes from step 1 to step 2 and
// notifies, while 0.21 to 0.29 stays in step 2 and only redraws.
void NPProgressIndicator::setDoubleValue(double value) {
  const int oldStep = int(accessibilityPercent(value_) / kAccessibilityStep);
  value_ = std::clamp(value, minValue(), maxValue());
  setNeedsDisplay(true);
  // Assistive technology hears the bar in steps, not at every byte.
  if (int(accessibilityPercent(value_) / kAccessibilityStep) != oldStep)
    accessibilityPostNotification(*this, kit::AccessibilityNotification::valueChanged);
}

double NPProgressIndicator::accessibilityPercent(double value) {
  return std::round(std::clamp(value, 0.0, 1.0) * 100);
}

std::optional<kit::AccessibilityRangeValue> NPProgressIndicator::accessibilityRangeValue() const {
  if (indeterminate_) return std::nullopt;
  return kit::AccessibilityRangeValue{accessibilityPercent(value_), 0, 100};
}

void NPProgressIndicator::setProgressColor(std::optional<kit::Color> color) {
  progressColor_ = color;
  setNeedsDisplay(true);
}

void NPProgressIndicator::setProgressColors(std::vector<kit::Color> colors) {
  progressColors_ = std::move(colors);
  setNeedsDisplay(true);
}

void NPProgressIndicator::setBackgroundColor(const kit::Color& color) {
  backgroundColor_ = color;
  applyTrack();
}

void NPProgressIndicator::setCornerRadius(double radius) {
  cornerRadius_ = radius;
  applyTrack();
}

// The track is the backing layer itself, which paints before the view draws: it has to be up
// to date before a drawing pass begins, not only from inside one.
void NPProgressIndicator::applyTrack() {
  layer()->setBounds(bounds());
  layer()->setCornerRadius(cornerRadius_);
  layer()->setBackgroundColor(backgroundColor_);
}

double NPProgressIndicator::fillWidth(double value, double barWidth) {
  return static_cast<float>(value * barWidth);
}

// For a 300-point bar from x = 0, a lap from -100 to 300 takes 2 * 400 / (300 - 100) = 4 seconds;
// a 500-point bar takes 3. At exactly 100 points the divisor is 0.
double NPProgressIndicator::sweepDuration(kit::Point current, kit::Point origin, kit::Point end) {
  return 2 * (end.x - current.x) / (end.x - origin.x - kBlockWidth);
}

std::vector<kit::Color> NPProgressIndicator::gradientColors(bool forStoppedBlock) const {
  if (!progressColors_.empty()) return progressColors_;
  if (progressColor_) return {*progressColor_};
  return forStoppedBlock ? kStoppedColors : kRunningColors;
}

// ---- Drawing ---------------------------------------------------------------------------------

void NPProgressIndicator::draw(const kit::Rect&, kit::GraphicsContext& context) {
  applyTrack();

  if (value_ > 0) {
    const kit::Rect fill(bounds().origin, {fillWidth(value_, bounds().width()), bounds().height()});
    const auto outline = kit::BezierPath::roundedRect(fill, cornerRadius_, cornerRadius_);
    context.drawLinearGradient(kit::Gradient(gradientColors(false)), outline, 0);
    return;
  }
  // A sweep that was dropped from the block (not stopped) resumes with the next drawing.
  if (indeterminate_ && animationLayer_ && animation_ &&
      !animationLayer_->animationForKey(kAnimationKey))
    animationLayer_->addAnimation(animation_, kAnimationKey);
}

// ---- Indeterminate mode ----------------------------------------------------------------------

void NPProgressIndicator::setIndeterminate(bool indeterminate) {
  indeterminate_ = indeterminate;
  if (indeterminate) {
    // Needed for the sweep too: draw returns before resuming it while the value is above 0.
    setDoubleValue(minValue());
    initializeAnimationLayer();
    return;
  }
  if (animationLayer_) {
    animationLayer_->removeAllAnimations();
    animationLayer_->removeFromSuperlayer();
    animationLayer_.reset();
  }
  // A sweep left behind would otherwise start on the next block without being asked to.
  animation_.reset();
}

void NPProgressIndicator::initializeAnimationLayer() {
  // A bar without a size gets no block yet; setFrame calls this again once it has one. The second
  // test keeps it to a single block.
  if (bounds().isZero() || animationLayer_) return;
  animationLayer_ = std::make_shared<kit::GradientLayer>();
  animationLayer_->setCornerRadius(cornerRadius_);
  // With the anchor in the corner, the position is that corner of the block, so x = -100 hides the
  // 100-point block just left of the track.
  animationLayer_->setAnchorPoint({0, 0});
  animationLayer_->setFrame({0, 0, kBlockWidth, bounds().height()});
  animationLayer_->setPosition(currentPoint_);
  animationLayer_->setStartPoint({0, 0});
  animationLayer_->setEndPoint({1, 0});
  refreshAnimationLayer();
  layer()->addSublayer(animationLayer_);
}

void NPProgressIndicator::refreshAnimationLayer() {
  if (animationLayer_) animationLayer_->setColors(gradientColors(paused_));
}

void NPProgressIndicator::startAnimation() {
  paused_ = false;
  if (!indeterminate_) return;
  refreshAnimationLayer();
  if (!animation_) {
    animation_ = std::make_shared<kit::PositionAnimation>(currentPoint_, endPoint_, 0);
    // The view owns the animation and the animation owns this callback, so a strong pointer here
    // would keep the view alive for good.
    std::weak_ptr<kit::Responder> weak = weak_from_this();
    animation_->setCompletion([weak](bool finished) {
      if (auto self = std::static_pointer_cast<NPProgressIndicator>(weak.lock()))
        self->animationDidStop(finished);
    });
  }
  animation_->setFromValue(currentPoint_);
  animation_->setToValue(endPoint_);
  animation_->setDuration(sweepDuration(currentPoint_, originPoint_, endPoint_));
  if (!animationLayer_) return;
  // The layer's own position moves to the end first, so the block rests out of sight once the
  // animation is gone instead of jumping back to its start.
  animationLayer_->setPosition(endPoint_);
  animationLayer_->removeAllAnimations();
  animationLayer_->addAnimation(animation_, kAnimationKey);
}

// A lap cut short, or one that ends after stopAnimation, starts no other.
void NPProgressIndicator::animationDidStop(bool finished) {
  if (finished && !paused_) startAnimation();
}

void NPProgressIndicator::stopAnimation() {
  // Set before refreshAnimationLayer, which reads it to choose the stopped colours.
  paused_ = true;
  if (!indeterminate_) return;
  stopPoint_ = kStopPoint;
  refreshAnimationLayer();
  // Without this, the next draw would put the sweep back on the stopped block.
  animation_.reset();
  if (!animationLayer_) return;
  animationLayer_->removeAllAnimations();
  animationLayer_->setPosition(stopPoint_);
}

// ---- Geometry --------------------------------------------------------------------------------

void NPProgressIndicator::setFrame(const kit::Rect& frame) {
  // First, because everything below works from the new bounds.
  View::setFrame(frame);
  applyTrack();
  if (indeterminate_) {
    setDoubleValue(minValue());
    initializeAnimationLayer();
  }
  resetSweepGeometry();
}

void NPProgressIndicator::resetSweepGeometry() {
  currentPoint_ = kSweepStart;
  originPoint_ = bounds().origin;
  endPoint_ = {bounds().x() + bounds().width(), bounds().y()};
}
