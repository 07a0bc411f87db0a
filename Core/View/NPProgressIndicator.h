// NPProgressIndicator: the installer window's progress bar, drawn entirely by itself.
//
// Determinate (the default): a flat rounded track in the background colour and a rounded fill
// from the left edge, value x width wide, painted with a horizontal gradient. Indeterminate: a
// gradient block 100 points wide sweeps over the track from just left of it to just right of
// it, again and again, until stopped; a stopped block rests, greyed, near the left end. The
// block is clipped to the bar's rounded outline.
//
// The value is a fraction from 0 to 1 (values outside are clamped). Colours: progressColors
// (gradient stops) win over progressColor (one colour, a uniform fill), which wins over the
// default blue gradient (grey for a stopped block). Bars of 100 points or less have no sweep
// duration that makes sense; the caller keeps indeterminate bars wider than that.
//
// Make it with std::make_shared (the sweep's completion refers to the view weakly). Main thread
// only: values are set there and the sweep's callback arrives there.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Kit/Color.h"
#include "Platform/Kit/GradientLayer.h"
#include "Platform/Kit/View.h"

class NPProgressIndicator : public kit::View {
 public:
  static constexpr double kBlockWidth = 100;
  static constexpr kit::Point kSweepStart{-kBlockWidth, 0};
  static constexpr kit::Point kStopPoint{40, 0};
  static constexpr const char* kAnimationKey = "position";

  explicit NPProgressIndicator(const kit::Rect& frame = {});
  ~NPProgressIndicator() override;

  double doubleValue() const { return value_; }
  void setDoubleValue(double value);
  double minValue() const { return 0; }
  double maxValue() const { return 1; }

  const std::optional<kit::Color>& progressColor() const { return progressColor_; }
  void setProgressColor(std::optional<kit::Color> color);
  const std::vector<kit::Color>& progressColors() const { return progressColors_; }
  void setProgressColors(std::vector<kit::Color> colors);
  const kit::Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const kit::Color& color);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);

  bool isIndeterminate() const { return indeterminate_; }
  // On: the value drops to 0 and the block is made (once the bar has a size). Off: the block
  // and its sweep are removed.
  void setIndeterminate(bool indeterminate);
  // Start or stop the sweep; they only move the block while indeterminate.
  void startAnimation();
  void stopAnimation();
  bool isPaused() const { return paused_; }
  // The sweeping block while there is one, else null.
  const std::shared_ptr<kit::GradientLayer>& animationLayer() const { return animationLayer_; }

  // The width of the fill for a value on a bar of that width, as drawn (single precision).
  static double fillWidth(double value, double barWidth);
  // Seconds one sweep takes from current to end, for a bar whose bounds start at origin: the
  // block covers 2 points of distance per point of travel room left beside it.
  static double sweepDuration(kit::Point current, kit::Point origin, kit::Point end);

  // Assistive technology reads the value as a whole percentage, and is told of it each time it
  // passes a step of this many percent.
  static constexpr double kAccessibilityStep = 10;
  static double accessibilityPercent(double value);
  std::optional<kit::AccessibilityRangeValue> accessibilityRangeValue() const override;
  bool isAccessibilityBusy() const override { return indeterminate_; }

  void setFrame(const kit::Rect& frame) override;
  void draw(const kit::Rect& dirtyRect, kit::GraphicsContext& context) override;

 protected:
  kit::AccessibilityRole defaultAccessibilityRole() const override {
    return kit::AccessibilityRole::progressIndicator;
  }

 private:
  void applyTrack();
  void initializeAnimationLayer();
  void refreshAnimationLayer();
  void animationDidStop(bool finished);
  void resetSweepGeometry();
  // The colours of the fill, or of the block (grey while paused, unless custom).
  std::vector<kit::Color> gradientColors(bool forStoppedBlock) const;

  std::shared_ptr<kit::PositionAnimation> animation_;
  std::shared_ptr<kit::GradientLayer> animationLayer_;
  kit::Point currentPoint_ = kSweepStart;
  kit::Point originPoint_;
  kit::Point endPoint_;
  kit::Point stopPoint_;
  bool paused_ = false;
  std::optional<kit::Color> progressColor_;
  std::vector<kit::Color> progressColors_;
  kit::Color backgroundColor_ = kit::Color{232 / 255.0, 231 / 255.0, 231 / 255.0, 1};
  double cornerRadius_ = 3.0;
  double value_ = 0;
  bool indeterminate_ = false;
};
