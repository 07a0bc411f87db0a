// NPMaskView: the backdrop behind a popup. It blurs whatever is drawn behind it with a Gaussian
// of blurRadius points (3 by default) through its layer's background filter (computed once per
// backdrop, not per frame), lays its tint (when set) over the blurred backdrop, and swallows the
// mouse: presses, drags and releases over it go no further, and a press on it never drags the
// window. A click (press and release on the mask) is reported to the delegate, which the window
// uses to ignore clicks beside a popup.
//
// saturationFactor is kept and rebuilds the filters like the radius does, but no saturation
// adjustment is made. Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Core/View/NPCoder.h"
#include "Platform/Kit/Color.h"
#include "Platform/Kit/View.h"

namespace kit {
class Filter;
}

class NPMaskView;

class NPMaskViewDelegate {
 public:
  virtual ~NPMaskViewDelegate() = default;
  virtual void maskViewDidClick(NPMaskView& maskView) = 0;
};

class NPMaskView : public kit::View {
 public:
  static constexpr float kDefaultBlurRadius = 3.0f;
  static constexpr float kDefaultSaturationFactor = 2.0f;

  explicit NPMaskView(const kit::Rect& frame = {});
  explicit NPMaskView(const NPCoder& coder);
  void awakeFromNib() {}

  void setUp();
  // Rebuilds the blur from blurRadius and redraws.
  void resetFilters();

  float blurRadius() const { return blurRadius_; }
  void setBlurRadius(float radius);
  void setBlurRadiusNumber(double radius) { setBlurRadius(static_cast<float>(radius)); }
  float saturationFactor() const { return saturationFactor_; }
  void setSaturationFactor(float factor);
  void setSaturationFactorNumber(double factor) { setSaturationFactor(static_cast<float>(factor)); }
  const std::optional<kit::Color>& tintColor() const { return tintColor_; }
  // Lays the colour over the blurred backdrop; none keeps the colour set before.
  void setTintColor(std::optional<kit::Color> color);
  // Not owned.
  std::shared_ptr<NPMaskViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<NPMaskViewDelegate> delegate) { delegate_ = std::move(delegate); }
  // The Gaussian blur applied to what lies behind the view.
  const std::shared_ptr<kit::Filter>& blurFilter() const { return blurFilter_; }

  void mouseDown(const kit::Event& event) override;
  void mouseUp(const kit::Event& event) override;
  void mouseDragged(const kit::Event& event) override;
  bool mouseDownCanMoveWindow() const override { return false; }

 private:
  std::shared_ptr<kit::Filter> blurFilter_;
  float saturationFactor_ = kDefaultSaturationFactor;
  float blurRadius_ = kDefaultBlurRadius;
  std::weak_ptr<NPMaskViewDelegate> delegate_;
  std::optional<kit::Color> tintColor_;
  bool pressed_ = false;
};
